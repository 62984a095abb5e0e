#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "cg/glyphs.h"
#include "include/game_window.h"
#include "include/task_record.h"
#include "shell/messages.h"
#include "shell_fixture.h"
#include "support/frame_watch.h"
#include "support/wait_until.h"

using Entry = ShellTest;

TEST_F(Entry, QuitMessageCodeIsTheExitCode)
{
    PlatPostQuitMessage(7);
    EXPECT_EQ(RunEntry(), 7);
    // Everything the run held is released.
    EXPECT_EQ(g_ahLockMutex[0], nullptr);
    EXPECT_EQ(g_ahLockMutex[1], nullptr);
    EXPECT_EQ(g_ahLockMutex[2], nullptr);
    EXPECT_EQ(g_csEngine, nullptr);
}

TEST_F(Entry, QuitRaisedWhileNoFrameRunsStillEnds)
{
    // A fatal report during start-up raises the request before any frame
    // runs; the game was stopped by an error.
    ReportErrorText(100010, 1);
    EXPECT_EQ(RunEntry(), kExitStoppedByError);
    EXPECT_EQ(g_bRunning.load(), 0);
    ASSERT_NE(g_apWindows[0], nullptr);
    EXPECT_EQ(g_apWindows[0]->mHwnd, kNullWnd);  // closed through WM_CLOSE and destroyed
}

TEST_F(Entry, CloseFromOutsideTakesTheSystemsCloseRoad)
{
    RequestOutsideClose();
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(g_apWindows[0]->mHwnd, kNullWnd);
}

TEST_F(Entry, EndProgramCommandWithoutParametersOnlyQuits)
{
    g_bRelaunch = 1;  // an earlier request stays when parameter 0 is absent
    EXPECT_EQ(CmdEndProgram(), 0);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(g_bRelaunch.load(), 1);
}

TEST_F(Entry, RelaunchStartsTheLowerCasedExecutableWithoutArguments)
{
    g_bRelaunch = 1;
    PlatPostQuitMessage(0);
    EXPECT_EQ(RunEntry({"kavren", "arg1"}), 0);
    bool found = false;
    for (const std::string& line : PlatGetCallLog()) {
        if (line.rfind("Spawn(", 0) == 0) {
            found = true;
            // The lower-cased path names the same program in the game folder.
            EXPECT_EQ(line.rfind("Spawn(" + mGameDir.string() + "/", 0), 0u) << line;
            EXPECT_EQ(line.find("arg1"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(Entry, NoRelaunchWithoutTheRequest)
{
    PlatPostQuitMessage(0);
    EXPECT_EQ(RunEntry(), 0);
    EXPECT_EQ(LogCount("Spawn("), 0);
}

// Waits until the frame loop has counted more than n frames, so a close sent
// afterwards finds it running.
static void WaitForFrames(int64_t n)
{
    WaitUntil([n] { return FramesRun() > n; });
}

TEST_F(Entry, ShowsTheMainWindowAtTheGameSizeAfterTheFirstFrame)
{
    // The frame loop runs until the outside close arrives.
    std::thread closer([] {
        WaitForFrames(2);
        RequestOutsideClose();
    });
    EXPECT_EQ(RunEntry(), 0);
    closer.join();
    EXPECT_GT(g_llFrameCount, 1);
    EXPECT_EQ(g_bFirstFrameDone, 1);
    EXPECT_EQ(g_apWindows[0]->mGameWidth, 800);
    EXPECT_EQ(g_apWindows[0]->mGameHeight, 600);
}

TEST_F(Entry, GameThreadModeEndsOnClose)
{
    ASSERT_TRUE(WriteGame(kRunUntilClosed, std::string(kDefaultProject) + "game_thread = 1\n"));
    std::thread closer([] {
        WaitForFrames(2);
        RequestOutsideClose();
    });
    EXPECT_EQ(RunEntry(), 0);
    closer.join();
    EXPECT_EQ(g_nGameThreadState.load(), 9);
    EXPECT_GT(g_llFrameCount, 1);
}

TEST_F(Entry, GameThreadModeLeavesTheInactivePauseWhenTheWindowIsActiveAgain)
{
    // The pause gate runs on the game thread; the activation that ends it is
    // handled by the main thread.
    ASSERT_TRUE(WriteGame(kRunUntilClosed, std::string(kDefaultProject) + "game_thread = 1\n"));
    std::atomic<bool> paused{false}, resumed{false};
    std::thread driver([&] {
        WaitForFrames(2);
        g_bRunInBackground = 0;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        PlatPostMessage(main, WM_ACTIVATE, 0, 0);
        paused = WaitUntil([] { return g_bEnginePaused.load() == 1; });
        const int64_t frames = FramesRun();
        PlatPostMessage(main, WM_ACTIVATE, 1, 0);
        resumed = WaitUntil([&] { return g_bEnginePaused.load() == 0 && FramesRun() > frames + 2; });
        RequestOutsideClose();
    });
    EXPECT_EQ(RunEntry(), 0);
    driver.join();
    g_bRunInBackground = 1;
    EXPECT_TRUE(paused);
    EXPECT_TRUE(resumed);
}

TEST_F(Entry, GameThreadModeEndsWhenTheQuitIsRaisedInAFrame)
{
    ASSERT_TRUE(WriteGame(kRunUntilClosed, std::string(kDefaultProject) + "game_thread = 1\n"));
    std::thread reporter([] {
        WaitForFrames(2);
        g_bQuitRequested = 1;
    });
    EXPECT_EQ(RunEntry(), 0);
    reporter.join();
    EXPECT_EQ(g_nGameThreadState.load(), 9);
}

TEST_F(Entry, ShutdownWaitsOnlyForWhatWasStarted)
{
    // Never-started threads: no wait, and it is safe to run twice.
    ShutdownEngine();
    ShutdownEngine();
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(Entry, ShutdownWaitsForTheSoundThreadAfterRaisingTheQuit)
{
    g_nSoundThreadState = 0;
    std::thread sound([] {
        while (g_bQuitRequested.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_nSoundThreadState = 1;
    });
    ShutdownEngine();
    sound.join();
    EXPECT_EQ(g_nSoundThreadState.load(), 1);
}

// Two real processes: the second start with the same instance key ends with
// exit code 0 while the first runs, and a lock left by a killed process is free.
class TwoProcesses : public ShellTest {
protected:
    void TearDown() override
    {
        // Whatever failed, the first copy does not outlive its test.
        const std::string pid = ReadText(mGameDir / "pid");
        if (!pid.empty() && ReadText(mGameDir / "rc").empty()) std::system(("kill -KILL " + pid + " 2>/dev/null").c_str());
        ShellTest::TearDown();
    }
    std::string Binary() const { return RuntimeBinary(); }
    std::string Env() const
    {
        return "KAVREN_PLATFORM=headless KAVREN_GAME_DIR='" + mGameDir.string() + "' XDG_RUNTIME_DIR='" +
               std::string(std::getenv("XDG_RUNTIME_DIR")) + "' ";
    }
    // Starts the first copy in the background; its pid and exit code land in files.
    void StartFirst()
    {
        const std::string cmd = "sh -c '(exec env " + Env() + "\"" + Binary() + "\") & echo $! > \"" + (mGameDir / "pid").string() +
                                "\"; wait $!; echo $? > \"" + (mGameDir / "rc").string() + "\"' >/dev/null 2>&1 &";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static std::string ReadText(const std::filesystem::path& p)
    {
        std::ifstream f(p);
        std::string s;
        std::getline(f, s);
        return s;
    }
    std::string WaitForFile(const char* name)
    {
        std::string s;
        WaitUntil([&] { return !(s = ReadText(mGameDir / name)).empty(); }, kEventWaitMs, 10);
        return s;
    }
    // The instance key that the running copy listens under.
    std::string InstanceKey() const
    {
        InitPathsFrom(PlatToEnginePath((mGameDir / "kavren").c_str()).c_str());
        return g_szInstanceKey;
    }
    std::string FolderKey() const
    {
        InitPathsFrom(PlatToEnginePath((mGameDir / "kavren").c_str()).c_str());
        return g_szFolderKey;
    }
    bool WaitUntilListening(const std::string& key)
    {
        return WaitUntil([&] { return PlatActivateInstance(key.c_str()); }, kEventWaitMs, 20);
    }
};

TEST_F(TwoProcesses, SecondStartEndsWithZeroAndTheFirstAnswers)
{
    if (Binary().empty()) GTEST_SKIP() << "KAVREN_TEST_BIN not set";
    StartFirst();
    const std::string pid = WaitForFile("pid");
    ASSERT_FALSE(pid.empty());
    const std::string key = InstanceKey();
    ASSERT_TRUE(WaitUntilListening(key));

    const std::string second = "env " + Env() + "\"" + Binary() + "\"; echo $? > \"" + (mGameDir / "rc2").string() + "\"";
    std::system(("sh -c '" + second + "' >/dev/null 2>&1").c_str());
    EXPECT_EQ(ReadText(mGameDir / "rc2"), "0");
    // The first copy still runs and still answers.
    EXPECT_TRUE(ReadText(mGameDir / "rc").empty());
    EXPECT_TRUE(PlatActivateInstance(key.c_str()));

    // A termination request closes it the system's way: exit code 0.
    std::system(("kill -TERM " + pid).c_str());
    const std::string rc = WaitForFile("rc");
    EXPECT_EQ(rc, "0");
}

TEST_F(TwoProcesses, LockOfAKilledProcessIsFree)
{
    if (Binary().empty()) GTEST_SKIP() << "KAVREN_TEST_BIN not set";
    StartFirst();
    const std::string pid = WaitForFile("pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_TRUE(WaitUntilListening(InstanceKey()));
    PlatNamedLock* lock = nullptr;
    EXPECT_EQ(PlatTakeNamedLock(FolderKey().c_str(), &lock), PlatNamedLockResult::Exists);
    std::system(("kill -KILL " + pid).c_str());
    WaitForFile("rc");
    ASSERT_EQ(PlatTakeNamedLock(FolderKey().c_str(), &lock), PlatNamedLockResult::Taken);
    PlatReleaseNamedLock(lock);
}

TEST_F(Entry, PumpGate)
{
    struct Case {
        uint8_t mGameThreadMode;
        uint32_t mWaiting;
        uint32_t mIdle;
        uint8_t mWorkersStarted;
        uint8_t mThreadState;
        uint8_t mQuit;
        bool mAllowed;
    } cases[] = {
        {0, 0, 0, 1, 0xFF, 0, true},   // outside game-thread mode: always
        {1, 1, 1, 1, 0, 0, true},      // the game thread waits in its pacing, a worker is idle
        {1, 1, 0, 1, 0, 0, false},     // a worker is busy
        {1, 0, 1, 1, 0, 0, false},     // a frame runs
        {1, 1, 0, 0, 0, 0, true},      // no worker was started: nothing to wait for
        {1, 0, 0, 1, 9, 0, true},      // the game thread has ended: the close must get through
        {1, 0, 0, 1, 0xFF, 0, true},   // it never started
        {1, 0, 0, 1, 0, 1, true},      // the quit is requested
    };
    for (const Case& c : cases) {
        g_bGameThreadMode = c.mGameThreadMode;
        g_bGameThreadWaiting = c.mWaiting;
        g_bWorkerIdle = c.mIdle;
        g_bWorkersStarted = c.mWorkersStarted;
        g_nGameThreadState = c.mThreadState;
        g_bQuitRequested = c.mQuit;
        EXPECT_EQ(MainLoopPumpAllowed(), c.mAllowed)
            << int(c.mGameThreadMode) << c.mWaiting << c.mIdle << int(c.mWorkersStarted) << int(c.mThreadState) << int(c.mQuit);
    }
}

// Shutdown releases the text styles' drawing records; a second run in the
// same process measures and draws text as the first did.
TEST_F(Entry, TextStylesServeASecondRunInTheSameProcess)
{
    ASSERT_TRUE(WriteGame("int a = 0\n*SYSTEM_START\n    text_query q_advance = 1, text = \"あ\", out = a\n"
                          "    end_program\n"));
    for (int run = 0; run < 2; ++run) {
        g_glyphCaches[0].mLastAdvance = -1;
        EXPECT_EQ(RunEntry(), 0) << run;
        // "ＭＳ ゴシック" is fixed-pitch: a two-byte character at size 20 advances 20.
        EXPECT_EQ(g_glyphCaches[0].mLastAdvance, 20) << run;
        ResetShellState();
    }
}
