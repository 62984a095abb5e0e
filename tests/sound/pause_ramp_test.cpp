// Pauses, volume ramps, the focus rule and the request ring, pass by pass on
// the virtual clock.
#include <atomic>
#include <thread>

#include "include/game_window.h"
#include "sound_fixture.h"

namespace {

using PauseRamp = SoundTest;

// A 16-bit mono file of counting samples at 8000 Hz, seconds long.
void WriteCounting(SoundTest*, const char* name, int32_t seconds)
{
    // The name is relative, so the file lands in the temporary folder that SetUp made current.
    std::ofstream f(name, std::ios::binary);
    std::vector<int16_t> s(static_cast<size_t>(8000 * seconds));
    // Counting from 1 keeps 0 free to mean silence. The longest file here is 4 seconds, 32000
    // samples, which still fits int16_t; 5 seconds would need 40000 and wrap.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i + 1);
    const std::vector<uint8_t> w = WritePcmWav(Pcm16Bytes(s), 1, 8000, 16);
    f.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
}

int32_t CurrentVolume(SoundChannel* ch) { return ch->mVolume; }

}  // namespace

TEST_F(PauseRamp, TwoSecondFadeInIsDelayedByAFiveSecondPause)
{
    WriteCounting(this, "long.wav", 4);
    ObjectNode* node = Add("music");
    SoundChannel* ch = ChannelOf(node);
    Post(node, SOUND_REQ_LOAD, 0, "long.wav");
    // Requests run in posting order, so the target has to stand before the play that takes its
    // slope from it: 256 x 1024 / 2000 = 131, rounded down.
    Post(node, SOUND_REQ_SET_FADE_TARGET, 256);
    Post(node, SOUND_REQ_PLAY, 2000);
    RunSoundThreadPass();
    EXPECT_EQ(ch->mRampRate, 131);
    EXPECT_EQ(ch->mState, SOUND_RAMPING);
    // Read before the pause, so the wait further down measures the full 7000 ms from the play
    // pass.
    const uint32_t start = ch->mRampStartTime;
    Run(10);  // one second
    // Level = elapsed ms x rate / 1024, so 1000 ms at 131 gives 127, the fraction dropped.
    EXPECT_EQ(CurrentVolume(ch), 131000 / 1024);
    Post(node, SOUND_REQ_PAUSE, 1);
    RunSoundThreadPass();
    EXPECT_NE(ch->mPauseTime, 0u);
    // A pause gives the platform buffer back instead of only stopping it; the resume has to make a
    // new one, which the buffer count shows going 1, 0, 1.
    EXPECT_EQ(ch->mBuffer, nullptr);
    EXPECT_EQ(PlatAudioBufferCount(), 0);
    Run(50);  // five seconds paused: the ramp stands still
    EXPECT_EQ(CurrentVolume(ch), 131000 / 1024);
    Post(node, SOUND_REQ_PAUSE, 0);
    RunSoundThreadPass();
    EXPECT_EQ(ch->mPauseTime, 0u);
    EXPECT_EQ(PlatAudioBufferCount(), 1);
    // 256 x 1024 / 131 ms after the ramp began, plus the pause.
    while (PlatTimeGetTime() - start < 7000) Run(1, 8);
    // At 7000 ms the ramp itself has run for 2000 ms, and 2000 x 131 / 1024 = 255, one short of
    // the target. The 1 ms steps above are what let the test stop this close to the end.
    EXPECT_EQ(ch->mState, SOUND_RAMPING);
    // 80 frames at 8000 Hz. The slope now gives 2010 x 131 / 1024 = 257, past the target, so the
    // ramp ends and the volume is held at 256.
    Run(1, 80);  // 10 ms later
    EXPECT_EQ(ch->mState, SOUND_PLAYING);
    EXPECT_EQ(CurrentVolume(ch), 256);
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
}

TEST_F(PauseRamp, ZeroLengthFadeOutEndsAtTheFirstPassThatSeesTimePass)
{
    WriteCounting(this, "one.wav", 1);
    ObjectNode* node = Add("fx");
    SoundChannel* ch = ChannelOf(node);
    LoadAndPlay(node, "one.wav");
    ASSERT_EQ(ch->mState, SOUND_PLAYING);
    Post(node, SOUND_REQ_FADEOUT, 0);
    RunSoundThreadPass();
    EXPECT_EQ(ch->mState, SOUND_FADING_OUT);
    // A fade time of 0 cannot divide the slope, so the whole drop from 256 to 0 is laid on a
    // single millisecond.
    EXPECT_EQ(ch->mRampRate, -256 * 1024);
    // Elapsed time 0 times any slope is 0, so the level has not moved and the fade cannot end yet.
    RunSoundThreadPass();  // no time has passed
    EXPECT_EQ(ch->mState, SOUND_FADING_OUT);
    // 1 ms x -256 x 1024 / 1024 = -256, which takes the level from 256 to 0.
    PlatAdvanceVirtualClock(1);
    RunSoundThreadPass();
    EXPECT_EQ(ch->mState, SOUND_IDLE);
    // The fade leaves no trace in the settings: volume and targets return to the level from before
    // it, so a later play is not silent. The file image and the buffer are released.
    EXPECT_EQ(ch->mVolume, 256);
    EXPECT_EQ(ch->mRampTarget, 256);
    EXPECT_EQ(ch->mPrevTarget, 256);
    EXPECT_EQ(ch->mRampFrom, 0);
    EXPECT_EQ(ch->mFileImage, nullptr);
    EXPECT_EQ(PlatAudioBufferCount(), 0);
}

TEST_F(PauseRamp, ShallowSlopeStillArrivesWhenItsTimeIsUp)
{
    WriteCounting(this, "one.wav", 1);
    ObjectNode* node = Add("fx");
    SoundChannel* ch = ChannelOf(node);
    Post(node, SOUND_REQ_LOAD, 0, "one.wav");
    Post(node, SOUND_REQ_SET_FADE_TARGET, 1);
    Post(node, SOUND_REQ_PLAY, 2000);
    RunSoundThreadPass();
    // The division drops to 0, so the slope alone would leave the level at 0 for good. The ramp
    // has to end by its elapsed time instead.
    EXPECT_EQ(ch->mRampRate, 0);  // 1 x 1024 / 2000
    // 1900 ms, one step short of the fade time; the next step reaches 2000 ms exactly.
    Run(19);
    EXPECT_EQ(ch->mState, SOUND_RAMPING);
    EXPECT_EQ(ch->mVolume, 0);
    Run(1);
    EXPECT_EQ(ch->mState, SOUND_PLAYING);
    EXPECT_EQ(ch->mVolume, 1);
}

TEST_F(PauseRamp, PlayedAgainWhileFadingInGoesOnFromWhereItStands)
{
    // Halfway through a 2-second fade-in the sound is played again with the
    // same target: the slope of the new request is 0, and the level moves
    // from where it stands to the target over the new fade time.
    struct Case {
        int32_t mFadeMs;
        std::vector<int32_t> mLevels;  // after each 100 ms
    } cases[] = {
        {1000, {139, 152, 165, 178, 191, 204, 217, 230, 243, 256}},
        {0, {}},  // at the target in the pass that takes the request
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mFadeMs);
        // Each case needs a new tree, ring and clock. The framework's own SetUp and TearDown
        // enclose the loop, so tearing down first keeps the calls paired.
        TearDown();
        SetUp();
        WriteCounting(this, "long.wav", 4);
        ObjectNode* node = Add("music");
        SoundChannel* ch = ChannelOf(node);
        Post(node, SOUND_REQ_LOAD, 0, "long.wav");
        Post(node, SOUND_REQ_PLAY, 2000);
        RunSoundThreadPass();
        Run(10);
        ASSERT_EQ(CurrentVolume(ch), 127);  // 1000 x 131 / 1024
        Post(node, SOUND_REQ_PLAY, c.mFadeMs);
        RunSoundThreadPass();
        EXPECT_EQ(ch->mRampRate, 0);
        std::vector<int32_t> levels;
        // The limit of 20 steps keeps a ramp that never ends from hanging the test. With a fade
        // time of 0 the state has already left SOUND_RAMPING, so the list stays empty.
        while (ch->mState == SOUND_RAMPING && levels.size() < 20) {
            Run(1);
            levels.push_back(CurrentVolume(ch));
        }
        EXPECT_EQ(levels, c.mLevels);
        EXPECT_EQ(ch->mState, SOUND_PLAYING);
        EXPECT_EQ(CurrentVolume(ch), 256);
    }
}

TEST_F(PauseRamp, ResumeGoesOnAtTheNextSample)
{
    WriteCounting(this, "long.wav", 2);
    ObjectNode* node = Add("voice");
    LoadAndPlay(node, "long.wav");
    // LoadAndPlay steps the clock but not the output, so the first frame captured here is sample
    // 1.
    std::vector<int16_t> got = Run(5);  // 4000 frames
    Post(node, SOUND_REQ_PAUSE, 1);
    RunSoundThreadPass();
    const std::vector<int16_t> paused = Run(3);
    EXPECT_EQ(paused, std::vector<int16_t>(paused.size(), 0));
    Post(node, SOUND_REQ_PAUSE, 0);
    RunSoundThreadPass();
    const std::vector<int16_t> after = Run(5);
    got.insert(got.end(), after.begin(), after.end());
    // The two halves must join as 4000, 4001. One sample lost or repeated at the resume would
    // shift all that follow. File and output share the 8000 Hz rate, so samples arrive unchanged
    // at full volume.
    EXPECT_EQ(got, Counting(8000));
}

TEST_F(PauseRamp, ConvertedWaveResumesFromItsKeptData)
{
    // Mu-law: converted once at load, resumed without its RIFF form.
    std::vector<uint8_t> law(8000, 0xFF);
    // Format tag 7 is mu-law, and 0xFF is its code for zero. The 18-byte format body is 2 longer
    // than the plain 16, so the header takes 46 bytes before the 8000 of data. The temporary
    // stream closes at the end of the statement, before the load reads the file.
    std::ofstream("law.wav", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(BuildRiffWave({{"fmt ", MakeFormatBody(7, 1, 8000, 1, 8, 18)},
                                                                     {"data", law}})
                                                         .data()),
                       44 + 2 + 8000);
    ObjectNode* node = Add("law");
    SoundChannel* ch = ChannelOf(node);
    LoadAndPlay(node, "law.wav");
    EXPECT_EQ(ch->mDataKind, 2);
    Run(2);
    Post(node, SOUND_REQ_PAUSE, 1);
    RunSoundThreadPass();
    Post(node, SOUND_REQ_PAUSE, 0);
    RunSoundThreadPass();
    Run(2);
    EXPECT_EQ(ch->mState, SOUND_PLAYING);
    EXPECT_EQ(ch->mDataKind, 2);
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
}

TEST_F(PauseRamp, GroupPauseLeavesAPausedAndAMutedChildPausedAtItsResume)
{
    WriteCounting(this, "a.wav", 2);
    ObjectNode* group = Add("g/");
    ObjectNode* own = Add("g/own");
    ObjectNode* muted = Add("g/muted");
    ObjectNode* plain = Add("g/plain");
    for (ObjectNode* n : {own, muted, plain}) LoadAndPlay(n, "a.wav");
    // Posted ahead of the group's pause, so this child is already paused on its own account when
    // the group's request reaches it.
    Post(own, SOUND_REQ_PAUSE, 1);
    // Set straight on the channel, with no request, before the pass that walks the group.
    ChannelOf(muted)->mOn = 0;
    Post(group, SOUND_REQ_PAUSE, 1);
    RunSoundThreadPass();
    EXPECT_EQ(PlatAudioBufferCount(), 0);
    Run(3);
    Post(group, SOUND_REQ_PAUSE, 0);
    RunSoundThreadPass();
    // Only the plain child gets a buffer back. The group's resume must not undo a pause the child
    // was given itself, nor start one that is switched off.
    EXPECT_EQ(PlatAudioBufferCount(), 1);
    EXPECT_EQ(ChannelOf(plain)->mPauseTime, 0u);
    EXPECT_NE(ChannelOf(own)->mPauseTime, 0u);
    EXPECT_NE(ChannelOf(muted)->mPauseTime, 0u);
    // The walks leave the closed ones alone: no error ends the engine.
    Run(10);
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    // Played while paused: started, then paused, so its resume finds it as a pause leaves it.
    Post(own, SOUND_REQ_FADEOUT, 1000);
    Post(own, SOUND_REQ_PLAY, 500);
    Run(2);
    EXPECT_EQ(ChannelOf(own)->mState, SOUND_RAMPING);
    EXPECT_NE(ChannelOf(own)->mPauseTime, 0u);
    Post(own, SOUND_REQ_PAUSE, 0);
    Run(2);
    EXPECT_EQ(ChannelOf(own)->mPauseTime, 0u);
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
}

// The table amounts to: paused if the engine is paused, or if running in the background is off and
// the window is not active. The state before must not change the outcome, so both starting states
// appear for several settings.
TEST_F(PauseRamp, FocusRuleTable)
{
    WriteCounting(this, "a.wav", 2);
    GameWindow main{};
    g_apWindows[0] = &main;
    struct Case {
        uint8_t mBackground, mEnginePaused, mActive, mPausedBefore, mPausedAfter;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 1}, {0, 1, 1, 1, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 1, 1},
        {0, 0, 1, 1, 0}, {0, 0, 1, 0, 0}, {1, 1, 0, 0, 1}, {1, 0, 0, 1, 0},
        {1, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
    };
    ObjectNode* node = Add("a");
    LoadAndPlay(node, "a.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mBackground) << int(c.mEnginePaused) << int(c.mActive)
                                        << int(c.mPausedBefore));
        // Start from the state before: paused by the focus or playing.
        g_bRunInBackground = 1;
        g_bEnginePaused = c.mPausedBefore;
        // The flag starts as the opposite of the wanted state, so the rule has a change to carry
        // out. With background running on, the result follows g_bEnginePaused alone, whatever the
        // window's state.
        g_bSoundPausedByFocus = static_cast<uint8_t>(1 - c.mPausedBefore);
        ASSERT_EQ(ApplySoundFocusRule(), 0);
        ASSERT_EQ(g_bSoundPausedByFocus, c.mPausedBefore);
        g_bRunInBackground = c.mBackground;
        g_bEnginePaused = c.mEnginePaused;
        main.mActive = static_cast<int8_t>(c.mActive);
        {
            EngineLockGuard guard;
            ASSERT_EQ(ApplySoundFocusRule(), 0);
        }
        EXPECT_EQ(g_bSoundPausedByFocus, c.mPausedAfter);
        // The flag alone is not enough: the channel itself must have been paused or resumed with
        // it.
        EXPECT_EQ(ChannelOf(node)->mPauseTime != 0, c.mPausedAfter == 1);
    }
    // The window lives on this function's stack, so the global table must not keep its address
    // after the return.
    g_apWindows[0] = nullptr;
}

TEST_F(PauseRamp, PlayDuringAFadeOutReloadsAndFadesBackToTheStartLevel)
{
    WriteCounting(this, "a.wav", 2);
    ObjectNode* node = Add("a");
    SoundChannel* ch = ChannelOf(node);
    Post(node, SOUND_REQ_SET_VOLUME, 200);
    LoadAndPlay(node, "a.wav");
    Post(node, SOUND_REQ_FADEOUT, 1000);
    // 500 of the 1000 ms, so the level is about halfway down from 200 when the play arrives.
    Run(5);
    ASSERT_EQ(ch->mState, SOUND_FADING_OUT);
    const int32_t slot = Post(node, SOUND_REQ_PLAY, 500);
    RunSoundThreadPass();  // releases, waits for the next pass
    // The request stays in the ring unfinished, so a caller waiting on its slot is not released
    // before the sound has really started.
    EXPECT_EQ(g_soundRing.mDone[slot].load(), 0);
    EXPECT_EQ(ch->mState, SOUND_IDLE);
    RunSoundThreadPass();
    EXPECT_EQ(g_soundRing.mDone[slot].load(), 1);
    EXPECT_EQ(ch->mState, SOUND_RAMPING);
    // The target is the 200 held before the fade-out, not the level the fade had reached.
    EXPECT_EQ(ch->mRampTarget, 200);
    Run(10);
    EXPECT_EQ(ch->mState, SOUND_PLAYING);
    EXPECT_EQ(ch->mVolume, 200);
}

TEST_F(PauseRamp, PassCountKeptFromAnEarlierRunStillEndsTheSound)
{
    WriteCounting(this, "a.wav", 1);
    ObjectNode* node = Add("a");
    SoundChannel* ch = ChannelOf(node);
    // The count is already past the total, so an end check that only looked for equality would
    // loop for ever.
    ch->mPassCount = 3;  // kept across a stop and a load
    ch->mLoopTotal = 2;
    LoadAndPlay(node, "a.wav");
    // 1200 ms, enough to pass the end of the 1-second file once but not twice. The sound must stop
    // at that first end and clear both counters.
    Run(12);
    EXPECT_EQ(ch->mState, SOUND_IDLE);
    EXPECT_EQ(ch->mPassCount, 0);
    EXPECT_EQ(ch->mLoopTotal, 0);
}

TEST_F(PauseRamp, QuitTurnsEverySoundDownAndIdle)
{
    WriteCounting(this, "a.wav", 2);
    ObjectNode* node = Add("a");
    SoundChannel* ch = ChannelOf(node);
    LoadAndPlay(node, "a.wav");
    g_bQuitRequested = 1;
    EXPECT_EQ(RunSoundThreadPass(), 0);
    EXPECT_EQ(ch->mState, SOUND_IDLE);
    EXPECT_NE(ch->mBuffer, nullptr);  // kept until the thread's end releases it
    ReleaseAllSoundChannels();
    EXPECT_EQ(ch->mBuffer, nullptr);
    EXPECT_EQ(PlatAudioBufferCount(), 0);
}

TEST_F(PauseRamp, LevelsVolumesAndPans)
{
    // -1204 is 4000 x log10(128 / 256), in hundredths of a decibel. Level 0 has no logarithm and
    // takes the floor of -10000; levels above 256 count as full.
    EXPECT_EQ(LevelToCentibels(128), -1204);
    EXPECT_EQ(LevelToCentibels(0), -10000);
    EXPECT_EQ(LevelToCentibels(256), 0);
    EXPECT_EQ(LevelToCentibels(300), 0);
    EXPECT_EQ(PanToCentibels(0), -10000);
    EXPECT_EQ(PanToCentibels(512), 10000);
    EXPECT_EQ(PanToCentibels(256), 0);
    // A pan beyond 512 falls back to the centre; it is not held at the right edge.
    EXPECT_EQ(PanToCentibels(600), 0);
    ObjectNode* group = Add("g/");
    ObjectNode* child = Add("g/c");
    ChannelOf(group)->mVolume = 128;
    ChannelOf(child)->mVolume = 128;
    // Levels multiply up the tree on a scale of 256: 128 x 128 / 256 = 64. A group switched off
    // brings the product to 0 whatever the child's own volume.
    EXPECT_EQ(GetGroupLevel(child), 64);
    ChannelOf(group)->mOn = 0;
    EXPECT_EQ(GetGroupLevel(child), 0);
    EXPECT_EQ(GetGroupLevel(g_pSoundRoot->mFirstChild), 256);  // "S0": the root ends the walk
}
