// Termination and interrupt signals as close requests: recorded while
// installed, a message loop that waits ends on one, and so do the platform's
// waits that can last; the last resort (a second signal, or a process still
// running 5 s after the first) ends the process at once with one line on
// standard error, and a SIGALRM it did not arm for does nothing; the first
// signal sent twice at once is still one request.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/common/internal.h"
#include "platform/file.h"
#include "platform/gtk/sound_devices.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "platform_fixture.h"

namespace {

using CloseSignals = PlatformTest;

TEST_F(CloseSignals, ASignalIsRecordedOnceAndTheRemoveForgetsItWithItsClock)
{
    PlatInstallCloseSignals();
    EXPECT_FALSE(PlatClosingFromOutside());
    ASSERT_EQ(raise(SIGTERM), 0);  // the process goes on
    EXPECT_TRUE(PlatClosingFromOutside());
    EXPECT_TRUE(PlatTakeCloseSignal());
    EXPECT_FALSE(PlatTakeCloseSignal());
    EXPECT_TRUE(PlatClosingFromOutside());  // stays until the remove
    PlatRemoveCloseSignals();
    EXPECT_FALSE(PlatClosingFromOutside());
    // The last resort's clock stopped with the remove (alarm(0) gives what was left).
    EXPECT_EQ(alarm(0), 0u);
}

TEST_F(CloseSignals, AWaitingMessageLoopEndsAsOnTheQuitMessage)
{
    PlatInstallCloseSignals();
    std::thread sender([] { kill(getpid(), SIGINT); });
    PlatMsg m;
    EXPECT_FALSE(PlatGetMessage(&m));
    sender.join();
    EXPECT_EQ(m.mMessage, WM_QUIT);
    EXPECT_EQ(m.mWParam, 0u);
    PlatRemoveCloseSignals();
}

// The platform's own waits that can last end on a close request: the write
// of a registry root whose lock another process holds (the write is then not
// made), a helper program that never answers on its pipe (it is ended). A
// named pipe in place of a file is not waited on at all.
TEST_F(CloseSignals, WaitsThatCanLastEndOnACloseRequest)
{
    PlatTestSetRegistryFolder(mRoot);
    const std::string fifo = mRoot + "/pipe.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string enginePipe = PlatToEnginePath(fifo.c_str());
    struct Case {
        const char* mName;
        std::function<bool()> mWait;  // true: it ended as a close ends it
        bool mWaitsForTheClose;
    };
    int held = -1;
    const Case kCases[] = {
        {"a registry root locked by another process",
         [] {
             const char data[] = "v";
             return PlatRegSetValue(HKEY_CURRENT_USER, "Software\\Kv", "a", REG_SZ, data, 1) != ERROR_SUCCESS;
         },
         true},
        {"a helper that never answers",
         [] {
             std::string out;
             return !PlatRunCapture({"sleep", "30"}, out, 60000);
         },
         true},
        {"a named pipe opened to be read", [&] { return PlatFileOpen(enginePipe.c_str(), PlatOpenMode::Read) == nullptr; },
         false},
        {"a named pipe opened to be written",
         [&] { return PlatFileOpen(enginePipe.c_str(), PlatOpenMode::Write) == nullptr; }, false},
        {"a named pipe copied", [&] { return !PlatCopyFile(enginePipe.c_str(), (EngineRoot() + "\\c").c_str(), false); },
         false},
    };
    for (const Case& c : kCases) {
        PlatInstallCloseSignals();
        // Another open of the lock file is another holder, as another process is.
        held = open((mRoot + "/HKEY_CURRENT_USER.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        std::atomic<int> result{-1};
        std::thread waiter([&] { result = c.mWait() ? 1 : 0; });
        if (c.mWaitsForTheClose) PlatNoteOutsideClose();
        const bool ended = WaitUntil([&] { return result.load() >= 0; }, kEventWaitMs, 1);
        EXPECT_TRUE(ended) << c.mName << ": still waiting after the close request";
        close(held);  // a wait that did not end ends now
        if (!ended) PlatNoteOutsideClose();
        waiter.join();
        EXPECT_EQ(result.load(), 1) << c.mName;
        PlatRemoveCloseSignals();
    }
    PlatTestSetRegistryFolder("");
    PlatTestClearRegistry();
}

using CloseSignalsDeathTest = PlatformTest;

// In the child of a death test: waits (a minute at most) for the process to
// be ended; a process still running then ends with status 0.
void WaitForTheEnd()
{
    for (int i = 0; i < 600; ++i) usleep(100000);
    _exit(0);
}

// `timeout` signals the process, then its group: the same request twice,
// moments apart. Someone asking again half a second later is a second one.
TEST_F(CloseSignalsDeathTest, ASecondSignalEndsAtOnceWithTheFirstSignalsStatusButARepeatAtOnceDoesNot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PlatInstallCloseSignals();
            raise(SIGTERM);
            raise(SIGTERM);
            if (PlatTakeCloseSignal()) fprintf(stderr, "still here after the repeat\n");
            usleep(600000);  // the time between the two is what is tried
            raise(SIGINT);
            WaitForTheEnd();
        },
        ::testing::ExitedWithCode(128 + SIGTERM),
        "still here after the repeat\n.*kavren: ended at once.*a second termination or interrupt signal");
}

// The last resort is armed by the first close request only: a SIGALRM sent
// before it does nothing, nor does one sent soon after it; the armed one
// still ends the process when the time is up.
TEST_F(CloseSignalsDeathTest, AStrayAlarmSignalDoesNothingAndTheArmedOneStillEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PlatInstallCloseSignals();
            raise(SIGALRM);
            fprintf(stderr, "still here after a stray alarm\n");
            raise(SIGTERM);
            raise(SIGALRM);
            fprintf(stderr, "still here after an early alarm\n");
            WaitForTheEnd();
        },
        ::testing::ExitedWithCode(128 + SIGTERM),
        "still here after a stray alarm\nstill here after an early alarm\n.*kavren: ended at once.*still running 5 s "
        "after");
}

TEST_F(CloseSignalsDeathTest, AProcessStillRunningFiveSecondsAfterTheSignalEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PlatInstallCloseSignals();
            raise(SIGINT);
            WaitForTheEnd();
        },
        ::testing::ExitedWithCode(128 + SIGINT), "kavren: ended at once.*still running 5 s after");
}

// A library being probed has descriptor 2 quiet; the last resort's line
// still reaches standard error.
TEST_F(CloseSignalsDeathTest, TheLineOfTheLastResortReachesStandardErrorWhileALibraryIsProbed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PlatInstallCloseSignals();
            const QuietStandardError quiet;
            raise(SIGTERM);
            usleep(600000);
            raise(SIGTERM);
            WaitForTheEnd();
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "kavren: ended at once.*a second termination or interrupt signal");
}

}  // namespace
