// The desktop back end's sound output: SDL2 audio with its disk driver, which
// writes what the device plays to a file (float stereo), and with a real
// PulseAudio server that is restarted under it.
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
#include "gui/pulse_server.h"
#include "support/temp_folder.h"
#include "support/sound_output_lines.h"

using SoundOutput = GtkBackendTest;

namespace {

// A looping buffer of one second of a 440 Hz tone at 44100 Hz, 16-bit
// stereo, of the given peak level, playing; null when it cannot be made,
// filled or played.
IDirectSoundBuffer* PlayTone(IDirectSound* device, double level)
{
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
    if (device->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK) return nullptr;
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0) != DS_OK) {
        buffer->Release();
        return nullptr;
    }
    int16_t* s = static_cast<int16_t*>(p1);
    for (uint32_t i = 0; i < 44100; ++i) s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(level * std::sin(i * 0.0627));
    buffer->Unlock(p1, n1, p2, n2);
    if (buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

}  // namespace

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
    IDirectSoundBuffer* buffer = PlayTone(device, 10000);
    ASSERT_NE(buffer, nullptr);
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

namespace {

int32_t ThreadCount()
{
    int32_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

uint32_t WriteCursor(IDirectSoundBuffer* b)
{
    uint32_t play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    return write;
}

}  // namespace

// The game's sound goes to a PulseAudio server under the game's name; the
// server is killed and started again on the same socket, as a desktop's
// sound server is restarted. The output is found lost (one line), opened
// again once the server is back (one line), and the buffer plays on from
// where it stood, again under the game's name. Skipped where no PulseAudio
// server can be started.
TEST_F(SoundOutput, AfterARealSoundServerRestartsTheBufferPlaysOnUnderTheGamesName)
{
    OwnPulseServer server;
    if (!server.Available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
    if (!server.Start()) GTEST_SKIP() << "no PulseAudio server could be started here";
    const std::string folder = MakeTempFolder("kvpulsetest");
    ASSERT_FALSE(folder.empty());
    PlatAudioSetApplicationName("kvgui sound game");
    std::string before, after;
    bool lost = false, back = false, movedAfter = false, stoodStill = false;
    int32_t threadsAfterATry = 0, threadsAfterMoreTries = 0;
    HRESULT created = DS_OK;
    const std::string printed = StandardErrorOf(folder, [&] {
        IDirectSound* device = nullptr;
        created = DirectSoundCreate(nullptr, &device, nullptr);
        if (created != DS_OK) return;
        IDirectSoundBuffer* buffer = PlayTone(device, 2000);
        if (buffer != nullptr) {
            WaitUntil([&] { return WriteCursor(buffer) > 0; }, kEventWaitMs, 20);
            WaitUntil([&] { return server.SinkInputs().find("kvgui sound game") != std::string::npos; }, kEventWaitMs, 50);
            before = server.SinkInputs();
            server.Kill();
            lost = WaitUntil([] {
                PlatAudioKeepDevice();
                return PlatAudioDeviceLost();
            }, kEventWaitMs, 20);
            // While the output is gone the buffer stands still, and the
            // tries to open it again (one a second) leave no threads behind.
            const uint32_t stood = WriteCursor(buffer);
            const auto tries = [] {
                for (int i = 0; i < 60; ++i) {
                    PlatAudioKeepDevice();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            };
            tries();
            threadsAfterATry = ThreadCount();
            tries();
            tries();
            threadsAfterMoreTries = ThreadCount();
            stoodStill = WriteCursor(buffer) == stood && PlatAudioDeviceLost();
            if (server.Start()) {
                back = WaitUntil([] {
                    PlatAudioKeepDevice();
                    return !PlatAudioDeviceLost();
                }, kEventWaitMs, 50);
                movedAfter = WaitUntil([&] { return WriteCursor(buffer) != stood; }, kEventWaitMs, 20);
                WaitUntil([&] { return server.SinkInputs().find("kvgui sound game") != std::string::npos; },
                          kEventWaitMs, 50);
                after = server.SinkInputs();
            }
            buffer->Release();
        }
        device->Release();
    });
    PlatAudioSetApplicationName(nullptr);
    ASSERT_EQ(created, DS_OK) << printed;
    EXPECT_NE(before.find("application.name = \"kvgui sound game\""), std::string::npos) << before;
    EXPECT_NE(before.find("application.icon_name = \"kvgui sound game\""), std::string::npos) << before;
    EXPECT_TRUE(lost);
    EXPECT_TRUE(stoodStill);
    EXPECT_LE(threadsAfterMoreTries, threadsAfterATry);
    EXPECT_TRUE(back);
    EXPECT_TRUE(movedAfter);
    EXPECT_NE(after.find("application.name = \"kvgui sound game\""), std::string::npos) << after;
    ExpectLostAndBackSaidOnce(printed);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
