#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/clock.h"
#include "platform/thread.h"
#include "platform_fixture.h"

namespace {

using PlatformClock = PlatformTest;

TEST_F(PlatformClock, VirtualClockAdvancesBySleepAndWraps)
{
    PlatUseVirtualClock(true, 0xFFFFFFF0u);
    EXPECT_TRUE(PlatVirtualClockOn());
    uint32_t t0 = PlatTimeGetTime();
    PlatSleep(32);
    uint32_t t1 = PlatTimeGetTime();
    EXPECT_EQ(t1, 0x10u);                   // wrapped modulo 2^32
    EXPECT_EQ(static_cast<uint32_t>(t1 - t0), 32u);
    PlatAdvanceVirtualClock(5);
    EXPECT_EQ(PlatTimeGetTime(), 0x15u);
    PlatUseVirtualClock(false);
    EXPECT_FALSE(PlatVirtualClockOn());
    EXPECT_EQ(PlatTimeBeginPeriod(1), 0u);
    EXPECT_EQ(PlatTimeEndPeriod(1), 0u);
    EXPECT_EQ(PlatTimerMinPeriod(), 1u);
}

TEST_F(PlatformClock, RealSleepLastsAtLeastItsTime)
{
    uint32_t t0 = PlatTimeGetTime();
    PlatSleep(20);
    EXPECT_GE(static_cast<uint32_t>(PlatTimeGetTime() - t0), 20u);
}

using PlatformEvents = PlatformTest;

TEST_F(PlatformEvents, AutoResetReleasesOneWaiter)
{
    PlatEvent* ev = PlatCreateEvent(true);
    EXPECT_EQ(PlatWaitEvent(ev, 0), kPlatWaitObject0);
    EXPECT_EQ(PlatWaitEvent(ev, 0), kPlatWaitTimeout);  // reset by the first wait
    EXPECT_EQ(PlatWaitEvent(ev, 10), kPlatWaitTimeout);
    PlatSetEvent(ev);
    PlatResetEvent(ev);
    EXPECT_EQ(PlatWaitEvent(ev, 0), kPlatWaitTimeout);

    struct Shared {
        PlatEvent* mEv;
        std::atomic<int> mReleased{0};
    } sh;
    sh.mEv = ev;
    auto waiter = [](void* p) -> uint32_t {
        Shared* s = static_cast<Shared*>(p);
        if (PlatWaitEvent(s->mEv, kEventWaitMs) == kPlatWaitObject0) s->mReleased++;
        return 7;
    };
    PlatThread* a = PlatCreateThread(waiter, &sh);
    PlatThread* b = PlatCreateThread(waiter, &sh);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PlatSetEvent(ev);
    WaitUntil([&] { return sh.mReleased.load() >= 1; }, kEventWaitMs, 1);
    PlatSleep(30);
    EXPECT_EQ(sh.mReleased.load(), 1);  // one set, one waiter released
    PlatSetEvent(ev);
    EXPECT_EQ(PlatJoinThread(a), 7u);
    EXPECT_EQ(PlatJoinThread(b), 7u);
    EXPECT_EQ(sh.mReleased.load(), 2);
    PlatDeleteEvent(ev);
}

TEST_F(PlatformEvents, EngineLockIsRecursiveAndExcludesOtherThreads)
{
    struct Shared {
        PlatLock* mLock;
        std::atomic<bool> mGot{false};
    } sh;
    sh.mLock = PlatCreateLock();
    PlatEnterLock(sh.mLock);
    PlatEnterLock(sh.mLock);
    PlatThread* th = PlatCreateThread(
        [](void* p) -> uint32_t {
            Shared* s = static_cast<Shared*>(p);
            PlatEnterLock(s->mLock);
            s->mGot = true;
            PlatLeaveLock(s->mLock);
            return 0;
        },
        &sh);
    PlatSleep(20);
    EXPECT_FALSE(sh.mGot.load());
    PlatLeaveLock(sh.mLock);
    PlatSleep(20);
    EXPECT_FALSE(sh.mGot.load());  // still held once
    PlatLeaveLock(sh.mLock);
    PlatJoinThread(th);
    EXPECT_TRUE(sh.mGot.load());
    PlatDeleteLock(sh.mLock);
}

TEST_F(PlatformEvents, DetachedThreadRunsToItsEnd)
{
    PlatEvent* done = PlatCreateEvent();
    PlatThread* th = PlatCreateThread(
        [](void* p) -> uint32_t {
            PlatSetEvent(static_cast<PlatEvent*>(p));
            return 0;
        },
        done);
    PlatDetachThread(th);
    EXPECT_EQ(PlatWaitEvent(done, kEventWaitMs), kPlatWaitObject0);
    PlatDeleteEvent(done);
    PlatSetProcessorCount(3);
    EXPECT_EQ(PlatProcessorCount(), 3);
    PlatSetProcessorCount(0);
    EXPECT_GE(PlatProcessorCount(), 1);
}

class PlatformNamedLocks : public PlatformTest {
protected:
    std::string Name(const std::string& tail) { return "kvtest:" + std::to_string(getpid()) + ":" + tail; }
};

TEST_F(PlatformNamedLocks, SecondTakeReportsExistsUntilReleased)
{
    const std::string names[] = {
        Name("kavren1"),
        Name("c::games:\x95\x5C:kavren.exe"),  // ":" and a CP932 trail byte "\"
        Name(std::string(400, 'x')),             // longer than a file name may be
        Name("../../etc/passwd"),
    };
    for (const std::string& n : names) {
        PlatNamedLock* a = nullptr;
        PlatNamedLock* b = nullptr;
        ASSERT_EQ(PlatTakeNamedLock(n.c_str(), &a), PlatNamedLockResult::Taken) << n;
        EXPECT_EQ(PlatTakeNamedLock(n.c_str(), &b), PlatNamedLockResult::Exists) << n;
        EXPECT_EQ(b, nullptr);
        PlatReleaseNamedLock(a);
        ASSERT_EQ(PlatTakeNamedLock(n.c_str(), &b), PlatNamedLockResult::Taken) << n;
        PlatReleaseNamedLock(b);
    }
    PlatNamedLock* a = nullptr;
    PlatNamedLock* b = nullptr;
    ASSERT_EQ(PlatTakeNamedLock(Name("one").c_str(), &a), PlatNamedLockResult::Taken);
    EXPECT_EQ(PlatTakeNamedLock(Name("two").c_str(), &b), PlatNamedLockResult::Taken);  // names are apart
    PlatReleaseNamedLock(a);
    PlatReleaseNamedLock(b);
}

TEST_F(PlatformNamedLocks, LockOfADeadProcessIsFreeAgain)
{
    const std::string name = Name("folder:lock");
    for (int mode = 0; mode < 2; ++mode) {  // 0: the holder exits, 1: it is killed
        int up[2], down[2];
        ASSERT_EQ(pipe(up), 0);
        ASSERT_EQ(pipe(down), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(up[0]);
            close(down[1]);
            PlatNamedLock* l = nullptr;
            char c = PlatTakeNamedLock(name.c_str(), &l) == PlatNamedLockResult::Taken ? 'T' : 'F';
            if (write(up[1], &c, 1) != 1) _exit(2);
            if (mode == 0) {
                char go = 0;
                if (read(down[0], &go, 1) != 1) _exit(3);
                _exit(0);  // ends without releasing
            }
            for (;;) pause();
        }
        close(up[1]);
        close(down[0]);
        char c = 0;
        ASSERT_EQ(read(up[0], &c, 1), 1);
        close(up[0]);
        ASSERT_EQ(c, 'T');
        PlatNamedLock* l = nullptr;
        EXPECT_EQ(PlatTakeNamedLock(name.c_str(), &l), PlatNamedLockResult::Exists);
        if (mode == 1) kill(pid, SIGKILL);
        else ASSERT_EQ(write(down[1], "g", 1), 1);
        close(down[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_EQ(PlatTakeNamedLock(name.c_str(), &l), PlatNamedLockResult::Taken) << "mode " << mode;
        PlatReleaseNamedLock(l);
    }
}

}  // namespace
