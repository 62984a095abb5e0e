// Termination and interrupt signals as close requests: recorded while
// installed, a message loop that waits ends on one, and the last resort (a
// second signal, or a process still running 5 s after the first) ends the
// process at once with one line on standard error; the first signal sent
// twice at once is still one request.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/process.h"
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

}  // namespace
