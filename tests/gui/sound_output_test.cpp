// The desktop back end's sound output: SDL2 audio with its disk driver, which
// writes what the device plays to a file (float stereo).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <cstdlib>
#include <algorithm>
#include <thread>
#include <vector>

#include "gui_fixture.h"
#include "platform/audio.h"
#include "gui/no_sound_device.h"

using SoundOutput = GtkBackendTest;

TEST_F(SoundOutput, MusicPlayedThroughSdlReachesTheDiskDriversFile)
{
    char path[] = "/tmp/kvsdldisk-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    IDirectSound* device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    // One second of a 440 Hz tone at 44100 Hz, 16-bit stereo, looping.
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 44100 * 4;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = 44100 * 4;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    int16_t* s = static_cast<int16_t*>(p1);
    for (uint32_t i = 0; i < 44100; ++i) s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(i * 0.0627));
    buffer->Unlock(p1, n1, p2, n2);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The disk driver plays in real time: a few periods reach the file.
    uint32_t play = 0, write = 0;
    HRESULT got = DS_OK;
    WaitUntil([&] { return (got = buffer->GetCurrentPosition(&play, &write)) != DS_OK || write > 0; }, kEventWaitMs, 20);
    ASSERT_EQ(got, DS_OK);
    EXPECT_GT(write, 0u);
    EXPECT_LE(play, write);
    buffer->Release();
    device->Release();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    ASSERT_GE(bytes.size(), 512u * 8u);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 10000.0f / 32768.0f, 0.01f);
}

TEST_F(SoundOutput, NoDriverGivesNoDriverResult)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    IDirectSound* device = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    unsetenv("SDL_AUDIODRIVER");
}

// Without SDL_AUDIODRIVER only the drivers whose sound server or device is
// there are tried, so a machine without either gets no sound output and
// nothing on standard error (opening ALSA with no card prints its
// complaints there).
TEST_F(SoundOutput, WithoutAChosenDriverNothingAbsentIsOpened)
{
    const NoSoundServer none;
    ASSERT_FALSE(none.Root().empty());
    HRESULT hr = DS_OK;
    const std::string printed = StandardErrorOf(none.Root(), [&] {
        IDirectSound* device = nullptr;
        hr = DirectSoundCreate(nullptr, &device, nullptr);
        if (device != nullptr) device->Release();
    });
    EXPECT_EQ(printed, "");
    if (!MachineHasSoundCard()) {
        EXPECT_EQ(hr, DSERR_NODRIVER);
    }
}
