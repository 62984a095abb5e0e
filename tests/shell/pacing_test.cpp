#include <atomic>
#include <chrono>
#include <thread>

#include "include/game_window.h"
#include "media/media_calls.h"
#include "shell/frame.h"
#include "shell_fixture.h"
#include "windows/window_calls.h"

class Pacing : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        PlatUseVirtualClock(true, 100000);
    }
    // The periods that PaceFrame sleeps when every frame's work takes no time.
    std::vector<uint32_t> Periods(int count)
    {
        std::vector<uint32_t> out;
        g_dwLastFrameTime = PlatTimeGetTime();
        for (int i = 0; i < count; ++i) {
            const uint32_t t0 = PlatTimeGetTime();
            EXPECT_EQ(PaceFrame(), 0);
            out.push_back(PlatTimeGetTime() - t0);
        }
        return out;
    }
    // One frame that ends `lateMs` after its period: the skip decision.
    uint8_t LateFrame(uint32_t lateMs)
    {
        g_dwFrameStepAccum = 0;  // period 16 at 60 frames per second
        const uint32_t now = PlatTimeGetTime();
        g_dwLastFrameTime = now - 16 - lateMs;
        return PaceFrame();
    }
};

TEST_F(Pacing, PeriodSequencesAt60And30)
{
    EXPECT_EQ(Periods(8), (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17}));
    SetFrameRate(30);
    g_dwFrameStepAccum = 0;
    EXPECT_EQ(Periods(7), (std::vector<uint32_t>{33, 33, 33, 34, 33, 33, 34}));
}

TEST_F(Pacing, ChangingTheRateKeepsTheFraction)
{
    Periods(3);  // accumulator fraction now 65534
    SetFrameRate(30);
    // (65534 + 2184533) >> 16 = 34, where a fresh accumulator gives 33
    EXPECT_EQ(Periods(1), std::vector<uint32_t>{34});
}

TEST_F(Pacing, SkipRule)
{
    struct Case {
        uint32_t mLate;
        uint32_t mAllow;
        uint8_t mSkip;
    } cases[] = {
        {100, 1, 1}, {48, 1, 1}, {47, 1, 0}, {249, 1, 1}, {250, 1, 0}, {300, 1, 0}, {100, 0, 0}, {100, 2, 0}, {100, 3, 1},
    };
    for (const Case& c : cases) {
        g_bAllowFrameSkip = c.mAllow;
        EXPECT_EQ(LateFrame(c.mLate), c.mSkip) << "late " << c.mLate << " allow " << c.mAllow;
    }
}

TEST_F(Pacing, LatenessMovesTheReferenceAheadAndALongFrameResetsIt)
{
    const uint32_t now = PlatTimeGetTime();
    LateFrame(100);
    EXPECT_EQ(PlatTimeGetTime(), now);  // no sleep when late
    EXPECT_EQ(g_dwLastFrameTime, now + 100);
    EXPECT_EQ(g_dwFrameTime, now + 100);
    // The next frame's elapsed time wraps: late by 250 or more, no skip, reference = now.
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(g_dwLastFrameTime, now);

    LateFrame(300);
    EXPECT_EQ(g_dwLastFrameTime, now);
    // The first frame of a run counts as very late and starts the reference at its own time.
    g_dwLastFrameTime = 0;
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(g_dwLastFrameTime, now);
}

TEST_F(Pacing, ResetFrameClockForgetsTheLoadTime)
{
    g_dwLastFrameTime = PlatTimeGetTime() - 500;
    ResetFrameClock();
    EXPECT_EQ(g_dwLastFrameTime, PlatTimeGetTime());
}

TEST_F(Pacing, RateBelowOneIsTakenAsOne)
{
    for (int32_t fps : {0, -5, INT32_MIN}) {
        SetFrameRate(fps);
        EXPECT_EQ(g_nFps, 1);
        g_dwFrameStepAccum = 0;
        EXPECT_EQ(Periods(1), std::vector<uint32_t>{1000});
    }
}

TEST_F(Pacing, FirstFrameShowsTheMainWindowAfterComposition)
{
    ASSERT_EQ(CreateGameWindows(), 0);
    GameWindow* main = g_apWindows[0];
    main->mGameWidth = 320;
    main->mGameHeight = 240;
    InitGameWindow(main, "t");
    main->mVisible = 1;
    ASSERT_EQ(CreateEngineWindow(main, 1, SW_SHOWNORMAL, "pacing-test", "t"), 1);
    EXPECT_FALSE(PlatIsWindowVisible(main->mHwnd));

    // Suspended frames count but do nothing.
    g_bSuspendFrames = 1;
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_llFrameCount, 1);
    EXPECT_FALSE(PlatIsWindowVisible(main->mHwnd));
    g_bSuspendFrames = 0;

    EXPECT_EQ(RunFrame(), 0);
    EXPECT_TRUE(PlatIsWindowVisible(main->mHwnd));
    EXPECT_EQ(g_bFirstFrameDone, 1);
    EXPECT_EQ(g_taskPassCount, 1);

    // A late frame makes the next one skip drawing; the one after draws again.
    g_dwLastFrameTime = PlatTimeGetTime() - 120;
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_bSkipDraw, 1);
    EXPECT_FALSE(FrameDrawAllowed());
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_bSkipDraw, 0);

    g_bQuitRequested = 1;
    EXPECT_EQ(RunFrame(), 1);
}

TEST_F(Pacing, HiddenMainWindowStaysHidden)
{
    ASSERT_EQ(CreateGameWindows(), 0);
    GameWindow* main = g_apWindows[0];
    main->mGameWidth = 320;
    main->mGameHeight = 240;
    InitGameWindow(main, "t");
    main->mVisible = 0;
    ASSERT_EQ(CreateEngineWindow(main, 1, SW_SHOWNORMAL, "pacing-test2", "t"), 1);
    RunFrame();
    EXPECT_FALSE(PlatIsWindowVisible(main->mHwnd));
}

TEST_F(Pacing, TheoraMovieEndsAtItsFrameCount)
{
    g_bTheoraPlaying = 1;
    g_theoraMovie = TheoraPlayback();
    g_theoraMovie.mStartTime = PlatTimeGetTime() - 2000;
    g_theoraMovie.mFrameCount = 61;
    RunFrame();
    EXPECT_EQ(g_theoraMovie.mFrame, 60u);
    EXPECT_EQ(g_bTheoraPlaying, 1);
    g_theoraMovie.mStartTime = PlatTimeGetTime() - 2000;
    g_theoraMovie.mFrameCount = 60;
    RunFrame();
    EXPECT_EQ(g_bTheoraPlaying, 0);
    g_bTheoraPlaying = 0;
}

// While the main thread handles a message for long (a box opened by the
// close box), the game thread leaving its pacing waits in sleeps: only it
// moves the virtual clock here, so the clock moves on only if it sleeps.
TEST_F(Pacing, GameThreadWaitingForALongHandlerSleeps)
{
    g_bGameThreadMode = 1;
    g_bWndProcBusy = 1;
    g_bGameThreadWaiting = 1;
    std::atomic<bool> left{false};
    const uint32_t start = PlatTimeGetTime();
    std::thread th([&] {
        EndFrameWait();
        left = true;
    });
    for (int i = 0; i < 20000 && PlatTimeGetTime() - start < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(PlatTimeGetTime() - start, 20u);
    EXPECT_FALSE(left.load());  // not while the handler runs
    g_bWndProcBusy = 0;
    th.join();
    EXPECT_EQ(g_bGameThreadWaiting.load(), 0u);
    g_bGameThreadMode = 0;
}

TEST_F(Pacing, SuspendedGameThreadSleepsInsteadOfSpinning)
{
    g_bGameThreadMode = 1;
    g_bSuspendFrames = 1;
    const uint32_t start = PlatTimeGetTime();
    const int64_t framesBefore = g_llFrameCount;
    std::thread th([] { RunFramesUntilQuit(); });
    // Only the game thread moves the virtual clock: each suspended pass sleeps
    // 1 ms. Wait (in real time, without a bound on how fast the thread runs)
    // until it has slept at least 20 times.
    WaitUntil([start] { return PlatTimeGetTime() - start >= 20; }, kEventWaitMs, 1);
    g_bQuitRequested = 1;
    g_bSuspendFrames = 0;
    th.join();
    // Read after the join: every pass counted a frame, and every suspended
    // pass slept. A spinning thread counts frames without sleeping; the last
    // suspended pass and the quitting one may count without a sleep.
    const uint32_t slept = PlatTimeGetTime() - start;
    const int64_t frames = g_llFrameCount - framesBefore;
    EXPECT_GE(slept, 20u);
    EXPECT_GE(frames, static_cast<int64_t>(slept));
    EXPECT_LE(frames, static_cast<int64_t>(slept) + 2);
    EXPECT_EQ(g_bQuitPosted.load(), 1);
    g_bGameThreadMode = 0;
}
