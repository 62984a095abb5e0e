// The mixer behind the sound buffers, stepped by hand on the in-memory output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "support/sound_output_lines.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/mmio.h"
#include "platform_fixture.h"

namespace {

class AudioTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        PlatAudioResetControls();
        PlatAudioSetOutputRate(8000);
        PlatAudioSetManual(true);
        ASSERT_EQ(DirectSoundCreate(nullptr, &mDevice, nullptr), DS_OK);
        PlatAudioStartCapture();
    }
    void TearDown() override
    {
        for (IDirectSoundBuffer* b : mBuffers) b->Release();
        if (mDevice != nullptr) mDevice->Release();
        PlatAudioResetControls();
        PlatformTest::TearDown();
    }

    static WAVEFORMATEX Format(uint16_t channels, uint16_t bits, uint32_t rate)
    {
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = channels;
        f.wBitsPerSample = bits;
        f.nSamplesPerSec = rate;
        f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
        f.nAvgBytesPerSec = rate * f.nBlockAlign;
        return f;
    }

    HRESULT Create(const WAVEFORMATEX& f, uint32_t bytes, IDirectSoundBuffer** out)
    {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &f;
        HRESULT hr = mDevice->CreateSoundBuffer(&desc, out, nullptr);
        if (SUCCEEDED(hr)) mBuffers.push_back(*out);
        return hr;
    }

    // A buffer holding the given bytes, playing.
    IDirectSoundBuffer* Playing(const WAVEFORMATEX& f, const std::vector<uint8_t>& bytes)
    {
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(Create(f, static_cast<uint32_t>(bytes.size()), &b), DS_OK);
        if (b == nullptr) return nullptr;
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        EXPECT_EQ(b->Lock(0, static_cast<uint32_t>(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, bytes.data(), n1);
        EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        return b;
    }

    static std::vector<uint8_t> Le16(const std::vector<int16_t>& s)
    {
        std::vector<uint8_t> out;
        for (int16_t v : s) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
        return out;
    }

    IDirectSound* mDevice = nullptr;
    std::vector<IDirectSoundBuffer*> mBuffers;
};

}  // namespace

TEST_F(AudioTest, MixesEachFormatWithItsVolumePanAndFrequency)
{
    struct Case {
        const char* mName;
        uint16_t mChannels, mBits;
        std::vector<uint8_t> mData;
        int32_t mVolume, mPan;
        uint32_t mFrequency;
        uint32_t mFrames;
        std::vector<int16_t> mExpect;  // interleaved stereo output
    };
    const std::vector<uint8_t> stereo = Le16({1000, -2000, 3000, -4000, 5000, -6000, 7000, -8000});
    const std::vector<uint8_t> ramp = Le16({0, 1000, 2000, 3000, 4000, 5000, 6000, 7000});
    const Case cases[] = {
        {"full volume, centre", 2, 16, stereo, 0, 0, 0, 4, {1000, -2000, 3000, -4000, 5000, -6000, 7000, -8000}},
        {"-1204 is a quarter", 2, 16, Le16({20000, -20000}), -1204, 0, 0, 1, {5001, -5001}},
        {"-10000 is silent", 2, 16, Le16({20000, -20000}), -10000, 0, 0, 1, {0, 0}},
        {"pan left quietens the right", 2, 16, Le16({10000, 10000}), 0, -2000, 0, 1, {10000, 1000}},
        {"pan right quietens the left", 2, 16, Le16({10000, 10000}), 0, 2000, 0, 1, {1000, 10000}},
        {"pan -10000 silences the right", 2, 16, Le16({10000, 10000}), 0, -10000, 0, 1, {10000, 0}},
        {"mono 8-bit feeds both sides", 1, 8, {192, 64, 128, 255}, 0, 0, 0, 4, {16384, 16384, -16384, -16384, 0, 0, 32512, 32512}},
        {"twice the rate skips every other frame", 1, 16, ramp, 0, 0, 16000, 4, {0, 0, 2000, 2000, 4000, 4000, 6000, 6000}},
        {"half the rate interpolates", 1, 16, ramp, 0, 0, 4000, 4, {0, 0, 500, 500, 1000, 1000, 1500, 1500}},
        {"the position wraps to the start", 1, 16, Le16({100, 200}), 0, 0, 0, 5, {100, 100, 200, 200, 100, 100, 200, 200, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        IDirectSoundBuffer* b = Playing(Format(c.mChannels, c.mBits, 8000), c.mData);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->SetVolume(c.mVolume), DS_OK);
        ASSERT_EQ(b->SetPan(c.mPan), DS_OK);
        ASSERT_EQ(b->SetFrequency(c.mFrequency), DS_OK);
        PlatAudioTakeCapture();
        PlatAudioStep(c.mFrames);
        EXPECT_EQ(PlatAudioTakeCapture(), c.mExpect);
        b->Stop();
    }
}

TEST_F(AudioTest, SumsAreClampedAndSettingsApplyFromTheNextPeriod)
{
    const WAVEFORMATEX f = Format(1, 16, 8000);
    IDirectSoundBuffer* a = Playing(f, Le16({30000, -30000}));
    IDirectSoundBuffer* b = Playing(f, Le16({30000, -30000}));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PlatAudioStep(2);
    EXPECT_EQ(PlatAudioTakeCapture(), (std::vector<int16_t>{32767, 32767, -32768, -32768}));
    ASSERT_EQ(b->SetVolume(-10000), DS_OK);
    PlatAudioStep(1);
    EXPECT_EQ(PlatAudioTakeCapture(), (std::vector<int16_t>{30000, 30000}));
}

TEST_F(AudioTest, LockGivesTwoRegionsOverTheWrapIntoTheBufferItself)
{
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(Create(Format(1, 16, 8000), 200, &b), DS_OK);
    void* whole = nullptr;
    void* none = nullptr;
    uint32_t wholeBytes = 0, noneBytes = 0;
    ASSERT_EQ(b->Lock(0, 200, &whole, &wholeBytes, &none, &noneBytes, 0), DS_OK);
    EXPECT_EQ(wholeBytes, 200u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(noneBytes, 0u);
    // Zeroed at creation.
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(whole), static_cast<uint8_t*>(whole) + 200),
              std::vector<uint8_t>(200, 0));
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(150, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(p1, static_cast<uint8_t*>(whole) + 150);
    EXPECT_EQ(n1, 50u);
    EXPECT_EQ(p2, whole);
    EXPECT_EQ(n2, 50u);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // Out of range or empty requests are refused.
    EXPECT_EQ(b->Lock(200, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 202, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

TEST_F(AudioTest, TheMixerReadsNothingOfALockedRegion)
{
    // Four mono frames played at half the rate: each frame and the halfway
    // point to the next (frame 3's next is frame 0, over the wrap).
    const std::vector<uint8_t> frames = Le16({1000, 2000, 3000, 4000});
    const std::vector<int16_t> unchanged = {1000, 1500, 2000, 2500, 3000, 3500, 4000, 2500};
    auto stereo = [](const std::vector<int16_t>& mono) {
        std::vector<int16_t> out;
        for (int16_t v : mono) out.insert(out.end(), {v, v});
        return out;
    };
    struct Case {
        const char* mName;
        uint32_t mOffset, mBytes;
        std::vector<int16_t> mWritten;  // into the locked region, from its start
        std::vector<int16_t> mWhileLocked, mOnceUnlocked;
    };
    const Case cases[] = {
        {"frame 0: silent, and frame 3 is not drawn towards it", 0, 2, {}, {0, 0, 2000, 2500, 3000, 3500, 4000, 4000},
         unchanged},
        {"a region over the wrap", 6, 4, {}, {0, 0, 2000, 2500, 3000, 3000, 0, 0}, unchanged},
        {"a byte of a frame locks the whole frame", 3, 1, {}, {1000, 1000, 0, 0, 3000, 3500, 4000, 2500}, unchanged},
        {"what the writer put there is heard once unlocked", 0, 2, {8000}, {0, 0, 2000, 2500, 3000, 3500, 4000, 4000},
         {8000, 5000, 2000, 2500, 3000, 3500, 4000, 6000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        IDirectSoundBuffer* b = Playing(Format(1, 16, 8000), frames);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->SetFrequency(4000), DS_OK);
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(c.mOffset, c.mBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        const std::vector<uint8_t> written = Le16(c.mWritten);
        if (!written.empty()) std::memcpy(p1, written.data(), written.size());
        PlatAudioTakeCapture();
        PlatAudioStep(8);
        EXPECT_EQ(PlatAudioTakeCapture(), stereo(c.mWhileLocked));
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        PlatAudioStep(8);
        EXPECT_EQ(PlatAudioTakeCapture(), stereo(c.mOnceUnlocked));
        // Only a region that a lock gave can be unlocked, and only once.
        EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM);
        b->Stop();
    }
}

TEST_F(AudioTest, CursorsMoveOncePerPeriodAndStopKeepsThePosition)
{
    IDirectSoundBuffer* b = Playing(Format(2, 16, 8000), std::vector<uint8_t>(400, 0));  // 100 frames
    ASSERT_NE(b, nullptr);
    uint32_t play = 1, write = 1;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    PlatAudioStep(30);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(write, 120u);  // the first frame the next period reads
    EXPECT_EQ(play, write);
    ASSERT_EQ(b->Stop(), DS_OK);
    PlatAudioStep(30);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(write, 120u);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    PlatAudioStep(80);  // past the end: wraps to frame 10
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(write, 40u);
    // Only looping play exists.
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_INVALIDPARAM);
}

TEST_F(AudioTest, RefusesFormatsAndSizesNoBufferCanHave)
{
    struct Case {
        const char* mName;
        WAVEFORMATEX mFormat;
        uint32_t mBytes;
    };
    WAVEFORMATEX notPcm = Format(1, 16, 8000);
    notPcm.wFormatTag = 2;
    WAVEFORMATEX badAlign = Format(2, 16, 8000);
    badAlign.nBlockAlign = 2;
    const Case cases[] = {
        {"three channels", Format(3, 16, 8000), 600},
        {"24-bit samples", Format(1, 24, 8000), 300},
        {"rate below 100", Format(1, 16, 99), 200},
        {"rate above 200000", Format(1, 16, 200001), 200},
        {"not PCM", notPcm, 200},
        {"block align unlike the samples", badAlign, 200},
        {"no bytes", Format(1, 16, 8000), 0},
        {"a part of a frame", Format(2, 16, 8000), 402},
        {"above the largest buffer", Format(1, 8, 8000), kPlatMaxSoundBufferBytes + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(&b);
        EXPECT_TRUE(FAILED(Create(c.mFormat, c.mBytes, &b)));
        EXPECT_EQ(b, nullptr);
    }
    EXPECT_EQ(PlatAudioBufferCount(), 0);
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(Create(Format(1, 16, 8000), 200, &b), DS_OK);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
}

TEST_F(AudioTest, InjectedFailuresAndCreateResults)
{
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(Create(Format(1, 16, 8000), 200, &b), DS_OK);
    PlatAudioFailNextCall("Lock");
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_GENERIC);
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DS_OK);  // once only
    // A second device while one is open is refused; a set result is given.
    IDirectSound* second = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DSERR_ALLOCATED);
    mDevice->Release();
    mDevice = nullptr;
    PlatAudioSetCreateResult(DSERR_NODRIVER);
    EXPECT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(second, nullptr);
    EXPECT_FALSE(PlatAudioDeviceOpen());
}

TEST_F(AudioTest, InMemoryOutputFollowsTheVirtualClockAndWritesAWavFile)
{
    mDevice->Release();
    mDevice = nullptr;
    const std::string wav = mRoot + "/out.wav";
    setenv("KAVREN_AUDIO_WAV", wav.c_str(), 1);
    PlatUseVirtualClock(true, 5000);
    PlatAudioSetManual(false);
    ASSERT_EQ(DirectSoundCreate(nullptr, &mDevice, nullptr), DS_OK);
    unsetenv("KAVREN_AUDIO_WAV");
    IDirectSoundBuffer* b = Playing(Format(1, 16, 8000), Le16(std::vector<int16_t>(800, 1234)));
    ASSERT_NE(b, nullptr);
    PlatAdvanceVirtualClock(10);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(write, 160u);  // 10 ms of 8000 frames per second
    mDevice->Release();
    mDevice = nullptr;
    PlatUseVirtualClock(false);
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 80u * 4u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(bytes[22], 2);                 // stereo
    EXPECT_EQ(bytes[24] | bytes[25] << 8, 8000);
    EXPECT_EQ(bytes[40] | bytes[41] << 8, 320);  // data bytes
    EXPECT_EQ(static_cast<int16_t>(bytes[44] | bytes[45] << 8), 1234);
}

// The stand-in sound server stops under a playing buffer: the output is
// silence and the buffer stands still; the platform finds the output lost,
// tries it again once a second, and the first try after the server is back
// opens it; the buffer plays on from the frame where it stood. One line says
// that the output was lost, one that it is back.
TEST_F(AudioTest, ALostOutputIsTriedAgainOnceASecondAndItsBuffersPlayOnFromWhereTheyStood)
{
    PlatUseVirtualClock(true, 5000);
    std::vector<int16_t> ramp;
    for (int i = 0; i < 800; ++i) ramp.push_back(static_cast<int16_t>(i * 10));
    IDirectSoundBuffer* b = Playing(Format(1, 16, 8000), Le16(ramp));
    ASSERT_NE(b, nullptr);
    testing::internal::CaptureStderr();
    PlatAudioKeepDevice();
    EXPECT_FALSE(PlatAudioDeviceLost());
    PlatAudioStep(100);
    PlatAudioSetServerDown(true);
    PlatAudioStep(50);
    PlatAudioKeepDevice();
    EXPECT_TRUE(PlatAudioDeviceLost());
    uint32_t play = 0, write = 0;
    PlatAudioStep(50);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(write, 200u);  // 100 frames of 2 bytes: where the output went
    PlatAdvanceVirtualClock(300);
    PlatAudioSetServerDown(false);
    // Up again, but the next try is one second after the last.
    for (int ms = 300; ms < 1000; ms += 100) {
        PlatAudioKeepDevice();
        EXPECT_TRUE(PlatAudioDeviceLost()) << ms;
        PlatAdvanceVirtualClock(100);
    }
    PlatAudioKeepDevice();
    EXPECT_FALSE(PlatAudioDeviceLost());
    PlatAudioStep(100);
    const std::string printed = testing::internal::GetCapturedStderr();
    PlatUseVirtualClock(false);
    const std::vector<int16_t> out = PlatAudioTakeCapture();
    ASSERT_EQ(out.size(), 300u * 2);
    for (size_t f = 0; f < 300; ++f) {
        const int16_t want = f < 100 ? static_cast<int16_t>(f * 10) : f < 200 ? 0 : static_cast<int16_t>((f - 100) * 10);
        ASSERT_EQ(out[2 * f], want) << f;
    }
    ExpectLostAndBackSaidOnce(printed);
}

TEST_F(AudioTest, ChunkSearchStaysInsideItsParent)
{
    // RIFF(WAVE: "abcd"(3 bytes, padded) "fmt "(2)) then a "data" chunk outside the RIFF form.
    const uint8_t file[] = {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'A', 'V', 'E', 'a', 'b', 'c', 'd', 3, 0, 0, 0,
                            1,   2,   3,   0,   'f', 'm', 't', ' ', 2,  0,  0,   0,   9,   9,   'd', 'a', 't', 'a',
                            0,   0,   0,   0};
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(const_cast<uint8_t*>(file));
    info.cchBuffer = sizeof file;
    HMMIO h = mmioOpenA(nullptr, &info, MMIO_READ);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{};
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), 0u);
    EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    ASSERT_EQ(mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK), 0u);  // past the odd chunk's pad byte
    EXPECT_EQ(fmt.cksize, 2u);
    EXPECT_EQ(fmt.dwDataOffset, 32u);
    char body[4] = {};
    EXPECT_EQ(mmioRead(h, body, 4), 4);  // reads run on past the chunk, as a file does
    ASSERT_EQ(mmioAscend(h, &fmt, 0), 0u);
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    EXPECT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    mmioClose(h, 0);
    // Only memory files open.
    MMIOINFO named{};
    EXPECT_EQ(mmioOpenA("x.wav", &named, MMIO_READ), nullptr);
    EXPECT_EQ(named.wErrorRet, MMIOERR_FILENOTFOUND);
}
