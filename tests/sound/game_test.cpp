// Whole games with sound, run headless through the process entry on the
// virtual clock: the sound commands, start-up with and without a device, the
// thread's failures, and the sample game's music.
#include <cmath>
#include <thread>

#include "audio/ogg_writer.h"
#include "audio/sample_sounds.h"
#include "support/sample_sequence.h"
#include "support/sound_output_lines.h"
#include "audio/wav_writer.h"
#include "include/script_variable.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "shell/shell_fixture.h"

namespace {

class SoundGame : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        PlatAudioResetControls();
        PlatAudioSetOutputRate(8000);
        PlatUseVirtualClock(true, 1000);
        // Two seconds of 8000 Hz stereo: left -32768, right 1000.
        std::vector<int16_t> tone;
        for (int i = 0; i < 16000; ++i) {
            tone.push_back(-32768);
            tone.push_back(1000);
        }
        WriteFile("tone.wav", WritePcmWav(Pcm16Bytes(tone), 2, 8000, 16));
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        PlatAudioResetControls();
    }
    static std::string Project(int sound) { return std::string(kDefaultProject) + "sound = " + std::to_string(sound) + "\n"; }
    static int64_t Var(int32_t index) { return GetVarInt(1000 + index, 0); }
};

}  // namespace

TEST_F(SoundGame, SoundCommandPostsItsRequestsInOrderAndStatusReadsThem)
{
    ASSERT_TRUE(WriteGame(
        "int loaded = 0\n"
        "int playing = 0\n"
        "int volume = 0\n"
        "int pan = 0\n"
        "int frequency = 0\n"
        "int loops = 0\n"
        "int start = 0\n"
        "int length = 0\n"
        "int peak_left = 0\n"
        "int peak_right = 0\n"
        "int other_loaded = 0\n"
        "int other_volume = 0\n"
        "int stopped_playing = 0\n"
        "int stopped_volume = 0\n"
        "int missing = 7\n"
        "string file = \"\"\n"
        "*SYSTEM_START\n"
        "    sound path = \"a\", file = \"tone.wav\", start_ms = 100, loop_start = 200, loop_end = 1500, loops = 2, "
        "pan = 100, frequency = 300, volume = 128, play = 1, fade_ms = 0\n"
        "    wait ms = 100\n"
        "    sound_status path = \"a\", out = loaded, q_loaded = 1, q_playing = 1\n"
        "    sound_status path = \"a\", out = playing, q_playing = 1\n"
        "    sound_status path = \"a\", out = volume, q_volume = 1\n"
        "    sound_status path = \"a\", out = pan, q_pan = 1\n"
        "    sound_status path = \"a\", out = frequency, q_frequency = 1\n"
        "    sound_status path = \"a\", out = loops, q_loops = 1\n"
        "    sound_status path = \"a\", out = start, q_start = 1\n"
        "    sound_status path = \"a\", out = length, q_loop_end = 1, q_length = 1\n"
        "    sound_status path = \"a\", out = peak_left, q_peak_left = 1\n"
        "    sound_status path = \"a\", out = peak_right, q_peak_right = 1\n"
        "    sound_status path = \"a\", out = file, q_file = 1\n"
        "    sound path = \"b\", file = \"missing.wav\", volume = 10, play = 1\n"
        "    sound_status path = \"b\", out = other_loaded, q_loaded = 1\n"
        "    sound_status path = \"b\", out = other_volume, q_volume = 1\n"
        "    sound path = \"a\", file = \"missing.wav\", volume = 10\n"
        "    sound_status path = \"a\", out = stopped_playing, q_playing = 1\n"
        "    sound_status path = \"a\", out = stopped_volume, q_volume = 1\n"
        "    sound_status path = \"nothing\", out = missing, q_volume = 1\n"
        "    end_program\n",
        Project(1)));
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(LogCount("ErrorDialog("), 0);
    EXPECT_EQ(LogCount("MessageBox("), 0);
    EXPECT_EQ(Var(0), 1);       // loaded (the first of ids 1 to 7 answers)
    EXPECT_EQ(Var(1), 1);       // playing
    EXPECT_EQ(Var(2), 128);     // ramped to the volume given with the play
    EXPECT_EQ(Var(3), 100);
    EXPECT_EQ(Var(4), 300);
    EXPECT_EQ(Var(5), 2);
    EXPECT_EQ(Var(6), 100);     // the start reached the loaded channel before the play
    EXPECT_EQ(Var(7), 2000);    // the length written after the loop end
    EXPECT_EQ(Var(8), 32768);   // left sample -32768
    EXPECT_EQ(Var(9), 1000);
    EXPECT_EQ(PlatSjisToUtf8(GetVarString(1015, 0)), "tone.wav");
    EXPECT_EQ(Var(10), 0);      // a missing file loads nothing ...
    EXPECT_EQ(Var(11), 256);    // ... and skips the volume
    EXPECT_EQ(Var(12), 0);      // a playing sound given a missing file is stopped
    EXPECT_EQ(Var(13), 128);
    EXPECT_EQ(Var(14), 0);      // no such object
}

TEST_F(SoundGame, DeletingAGroupDeletesEveryDescendant)
{
    ASSERT_TRUE(WriteGame(
        "int child = 5\n"
        "int inner = 5\n"
        "int group = 5\n"
        "int kept = 0\n"
        "*SYSTEM_START\n"
        "    sound path = \"g/\"\n"
        "    sound path = \"g/h/\"\n"
        "    sound path = \"g/x\", file = \"tone.wav\", play = 1\n"
        "    sound path = \"g/h/y\", file = \"tone.wav\", play = 1\n"
        "    sound path = \"k\", file = \"tone.wav\", play = 1\n"
        "    wait frames = 2\n"
        "    sound_delete path = \"g/\"\n"
        "    sound_status path = \"g/x\", out = child, q_on = 1\n"
        "    sound_status path = \"g/h/y\", out = inner, q_on = 1\n"
        "    sound_status path = \"g/\", out = group, q_on = 1\n"
        "    sound_status path = \"k\", out = kept, q_playing = 1\n"
        "    end_program\n",
        Project(1)));
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(Var(0), 0);
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), 1);
    EXPECT_EQ(PlatAudioBufferCount(), 0);
    EXPECT_EQ(LogCount("MessageBox("), 0);
}

TEST_F(SoundGame, SoundOffEvaluatesTheCommandAndDoesNothingElse)
{
    ASSERT_TRUE(WriteGame(
        "int made = 5\n"
        "*SYSTEM_START\n"
        "    sound path = \"a\", file = \"tone.wav\", play = 1\n"
        "    sound_status path = \"a\", out = made, q_on = 1\n"
        "    end_program\n",
        Project(0)));
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(Var(0), 0);
    EXPECT_EQ(LogCount("MessageBox("), 0);
}

TEST_F(SoundGame, DeviceFailuresAtStartUpShowTheirBoxes)
{
    struct Case {
        HRESULT mResult;
        const char* mText;  // null: no box
    };
    const Case cases[] = {
        {DSERR_ALLOCATED, "サウンドリソースが使用中でした。"},
        {DSERR_NODRIVER, "利用可能なサウンドドライバが存在しませんでした。"},
        {E_OUTOFMEMORY, "メモリ不足です。"},
        {E_INVALIDARG, "無効なパラメータです。"},
        {CLASS_E_NOAGGREGATION, "このオブジェクトは集合体をサポートしません。"},
        {DSERR_GENERIC, nullptr},
    };
    ASSERT_TRUE(WriteGame("int ran = 0\n*SYSTEM_START\n    ran = 1\n    end_program\n", Project(1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mResult);
        ResetShellState();
        PlatClearCallLog();
        PlatAudioSetCreateResult(c.mResult);
        EXPECT_EQ(RunEntry(), 0);
        EXPECT_EQ(LogHas("MessageBox(caption=\"サウンド初期化エラー\""), c.mText != nullptr);
        if (c.mText != nullptr) { EXPECT_TRUE(LogHas(c.mText)); }
        EXPECT_EQ(Var(0), 1);  // the game runs without sound
    }
    // A game that requires sound does not start without it.
    ASSERT_TRUE(WriteGame("int ran = 0\n*SYSTEM_START\n    ran = 1\n    end_program\n", Project(2)));
    ResetShellState();
    PlatAudioSetCreateResult(DSERR_NODRIVER);
    RunEntry();
    EXPECT_EQ(Var(0), 0);
}

TEST_F(SoundGame, BufferThatCannotBeWrittenEndsTheGameWithItsBox)
{
    PlatAudioFailNextCall("Lock");
    // The frame loop ends instead of waiting for a close; the box stopped the
    // game: status 1.
    EXPECT_EQ(RunEntry(), kExitStoppedByError);
    EXPECT_TRUE(LogHas("MessageBox(caption=\"DEBUG Message\", text=\"エラー番号：3030"));
    EXPECT_EQ(g_nSoundThreadState.load(), 1);
}

TEST_F(SoundGame, SampleGameMusicFadesInAndTheClickLandsInTheWaveFile)
{
    // The sample game's own scripts with its sounds, made as the build makes them.
    const std::filesystem::path sounds = MakeTempDir("sounds");
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(EncodeOggVorbis(RenderSampleMusic(), 2, kSampleMusicRate, 0.4f, 1, ogg));
    ASSERT_TRUE(SaveBytes((sounds / "bgm.ogg").string(), ogg));
    ASSERT_TRUE(SaveBytes((sounds / "click.wav").string(), WritePcmWav(Pcm16Bytes(RenderSampleClick()), 1, 44100, 16)));
    GameBuildOptions options;
    options.mExtraFileDirs.push_back(sounds.string());
    std::vector<AsmDiagnostic> diags;
    ASSERT_TRUE(BuildGameFolder(KAVREN_SAMPLE_GAME_DIR, mGameDir.string(), options, diags));
    ASSERT_TRUE(WriteSampleSequence(KAVREN_SAMPLE_GAME_DIR, mGameDir));
    const std::string wav = (mGameDir / "out.wav").string();
    setenv("KAVREN_AUDIO_WAV", wav.c_str(), 1);
    PlatAudioSetOutputRate(22050);
    // The game runs until closed: closed once 2.5 seconds have passed on its clock.
    std::thread closer([] {
        WaitUntil([] { return PlatTimeGetTime() - 1000u >= 2500u; }, kRunLimitMs, 1);
        RequestOutsideClose();
    });
    EXPECT_EQ(RunEntry(), 0);
    closer.join();
    unsetenv("KAVREN_AUDIO_WAV");
    std::error_code ec;
    std::filesystem::remove_all(sounds, ec);
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u + 22050u * 4u * 2u);
    // Loudness over a window of the output: side 0 left, 1 right, 2 left minus right.
    auto rms = [&](double fromSec, double toSec, int side) {
        const size_t frames = (bytes.size() - 44) / 4;
        const size_t a = static_cast<size_t>(fromSec * 22050);
        const size_t b = std::min(frames, static_cast<size_t>(toSec * 22050));
        if (b <= a) return 0.0;
        double sum = 0;
        for (size_t i = a; i < b; ++i) {
            const double l = static_cast<int16_t>(bytes[44 + i * 4] | bytes[45 + i * 4] << 8);
            const double r = static_cast<int16_t>(bytes[46 + i * 4] | bytes[47 + i * 4] << 8);
            const double v = side == 0 ? l : (side == 1 ? r : l - r);
            sum += v * v;
        }
        return std::sqrt(sum / static_cast<double>(b - a));
    };
    const double early = rms(0.1, 0.4, 0);
    const double later = rms(1.5, 1.95, 0);
    EXPECT_GT(later, 4 * early + 50);  // the music fades in
    // The first click, two seconds in and panned left, lifts the left side
    // above the right for a moment; then it has played out.
    auto loudestDifference = [&](double from, double to) {
        double most = 0;
        for (double t = from; t < to; t += 0.01) most = std::max(most, rms(t, t + 0.02, 2));
        return most;
    };
    const double before = loudestDifference(1.8, 1.95);
    EXPECT_GT(loudestDifference(1.98, 2.2), 4 * before + 500);
    EXPECT_LT(loudestDifference(2.3, 2.45), 4 * before + 500);
    EXPECT_EQ(LogCount("MessageBox(caption=\"DEBUG Message\""), 0);
}

// The sound server stops under a playing sound and comes back: the game runs
// on silent meanwhile, the output is opened again at the first try (one a
// second) after the server is back, and the sound plays on from the frame
// where it stood. The output's own recording shows it: a ramp on the left
// (one step a frame) and a constant on the right, a run of silence where the
// output was gone, and the ramp going on after it by one step.
TEST_F(SoundGame, AfterTheSoundServerStopsAndComesBackTheChannelsPlayOn)
{
    std::vector<int16_t> ramp;
    for (int i = 0; i < 16000; ++i) {
        ramp.push_back(static_cast<int16_t>(i * 2 - 16000));
        ramp.push_back(1000);
    }
    WriteFile("ramp.wav", WritePcmWav(Pcm16Bytes(ramp), 2, 8000, 16));
    ASSERT_TRUE(WriteGame("int playing = 0\n"
                          "*SYSTEM_START\n"
                          "    sound path = \"a\", file = \"ramp.wav\", loops = 0, play = 1\n"
                          "    loop\n"
                          "        wait frames = 1\n"
                          "        sound_status path = \"a\", out = playing, q_playing = 1\n"
                          "    endloop\n",
                          Project(1)));
    struct Case {
        const char* mName;
        uint32_t mDownMs;
    };
    const Case cases[] = {{"down for a fifth of a second", 200}, {"down for two and a half seconds", 2500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ResetShellState();
        PlatAudioResetControls();
        PlatAudioSetOutputRate(8000);
        PlatUseVirtualClock(true, 1000);
        const std::string wav = (mGameDir / "out.wav").string();
        setenv("KAVREN_AUDIO_WAV", wav.c_str(), 1);
        uint32_t downAt = 0;
        uint32_t upAt = 0;
        std::thread server([&] {
            WaitUntil([] { return PlatTimeGetTime() - 1000u >= 500u; }, kRunLimitMs, 1);
            downAt = PlatTimeGetTime();
            PlatAudioSetServerDown(true);
            WaitUntil([&] { return PlatTimeGetTime() - downAt >= c.mDownMs; }, kRunLimitMs, 1);
            upAt = PlatTimeGetTime();
            PlatAudioSetServerDown(false);
            WaitUntil([] { return !PlatAudioDeviceLost(); }, kRunLimitMs, 1);
            const uint32_t backAt = PlatTimeGetTime();
            WaitUntil([&] { return PlatTimeGetTime() - backAt >= 500u; }, kRunLimitMs, 1);
            RequestOutsideClose();
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunEntry(), 0);
        const std::string printed = testing::internal::GetCapturedStderr();
        server.join();
        unsetenv("KAVREN_AUDIO_WAV");
        EXPECT_EQ(Var(0), 1);  // still playing at the end
        EXPECT_EQ(LogCount("MessageBox("), 0);
        ExpectLostAndBackSaidOnce(printed);
        std::ifstream in(wav, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 44u);
        const size_t frames = (bytes.size() - 44) / 4;
        const auto left = [&](size_t f) { return static_cast<int16_t>(bytes[44 + f * 4] | bytes[45 + f * 4] << 8); };
        const auto right = [&](size_t f) { return static_cast<int16_t>(bytes[46 + f * 4] | bytes[47 + f * 4] << 8); };
        size_t f = 0;
        while (f < frames && right(f) != 1000) ++f;  // the sound begins
        while (f < frames && right(f) == 1000) ++f;  // the output goes
        const size_t gapStart = f;
        while (f < frames && right(f) == 0) ++f;     // and comes back
        const size_t gapEnd = f;
        ASSERT_LT(gapEnd, frames);
        for (; f < frames; ++f) ASSERT_EQ(right(f), 1000) << f;  // no second gap
        const int32_t step = left(gapEnd) - left(gapStart - 1);
        EXPECT_TRUE(step == 2 || step == -31998) << step;  // the next frame, or the loop's wrap
        const uint32_t gapMs = static_cast<uint32_t>(gapEnd - gapStart) / 8;
        EXPECT_GE(gapMs + 1, upAt - downAt);
        EXPECT_LE(gapMs, upAt - downAt + 1000 + 100);
    }
}

// The sample's music fades out and back in as its scripts do it: it keeps
// its loop start (after its intro) and loops for ever again. The sample's own
// sound script, driven by a script of the test's.
TEST_F(SoundGame, TheSampleMusicKeepsItsLoopStartAfterAFadeOutAndIn)
{
    const std::filesystem::path source = MakeTempDir("sample_sound_src");
    std::filesystem::copy_file(std::filesystem::path(KAVREN_SAMPLE_GAME_DIR) / "sound.kvs", source / "sound.kvs");
    std::ofstream(source / "project.kvp") << Project(1);
    std::ofstream(source / "main.kvs") << "int first_loop_start = -1\n"
                                          "int again_loop_start = -1\n"
                                          "int again_loops = -1\n"
                                          "int again_playing = -1\n"
                                          "*SYSTEM_START\n"
                                          "    gosub SOUND_MUSIC_IN\n"
                                          "    wait frames = 5\n"
                                          "    sound_status path = \"bgm\", out = first_loop_start, q_loop_start = 1\n"
                                          "    gosub SOUND_FADE_OUT\n"
                                          "    wait ms = 1500\n"
                                          "    gosub SOUND_CLICK\n"
                                          "    wait frames = 5\n"
                                          "    sound_status path = \"bgm\", out = again_loop_start, q_loop_start = 1\n"
                                          "    sound_status path = \"bgm\", out = again_loops, q_loops = 1\n"
                                          "    sound_status path = \"bgm\", out = again_playing, q_playing = 1\n"
                                          "    end_program\n";
    GameBuildOptions options;
    std::vector<AsmDiagnostic> diags;
    ASSERT_TRUE(BuildGameFolder(source.string(), mGameDir.string(), options, diags));
    std::error_code ec;
    std::filesystem::remove_all(source, ec);
    // Six seconds of quiet music at 8000 Hz, and a click.
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(EncodeOggVorbis(std::vector<int16_t>(8000 * 6, 0), 1, 8000, 0.1f, 1, ogg));
    WriteFile("bgm.ogg", ogg);
    WriteFile("click.wav", WritePcmWav(Pcm16Bytes(std::vector<int16_t>(800, 100)), 1, 8000, 16));
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(LogCount("MessageBox("), 0);
    EXPECT_EQ(Var(0), 4000);
    EXPECT_EQ(Var(1), 4000);
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), 1);
}
