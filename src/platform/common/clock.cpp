// The millisecond clock, Sleep and the virtual clock.
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/common/internal.h"
#include "platform/thread.h"

namespace {
std::atomic<bool> g_bVirtualClock{false};
std::atomic<uint32_t> g_nVirtualMs{0};

// Threads that follow the virtual clock (PlatSleepPassive). Whoever moves the
// clock waits for the followers it made due to run up to their next sleep, so
// a follower sees every moment it asked for however fast the clock is moved.
struct ClockFollower {
    bool mSleeping = false;
    uint32_t mDeadline = 0;
};
std::mutex g_mxFollowers;
std::condition_variable g_cvFollowers;
std::vector<ClockFollower*> g_apFollowers;

struct FollowerSlot {
    ClockFollower mRecord;
    bool mListed = false;
    ~FollowerSlot()
    {
        if (!mListed) return;
        std::lock_guard<std::mutex> lk(g_mxFollowers);
        for (size_t i = 0; i < g_apFollowers.size(); ++i) {
            if (g_apFollowers[i] == &mRecord) {
                g_apFollowers.erase(g_apFollowers.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        g_cvFollowers.notify_all();
    }
};
thread_local FollowerSlot t_follower;

// Moves the virtual clock on, then waits (2 s at most) until every other
// follower is asleep again with its moment still ahead, or has ended.
void AdvanceVirtualClock(uint32_t ms)
{
    std::unique_lock<std::mutex> lk(g_mxFollowers);
    const uint32_t now = g_nVirtualMs.fetch_add(ms) + ms;
    g_cvFollowers.notify_all();
    g_cvFollowers.wait_for(lk, std::chrono::seconds(2), [&] {
        for (ClockFollower* f : g_apFollowers) {
            if (f == &t_follower.mRecord) continue;
            if (!f->mSleeping || static_cast<int32_t>(f->mDeadline - now) <= 0) return false;
        }
        return true;
    });
}
}  // namespace

uint32_t PlatTimeGetTime()
{
    if (g_bVirtualClock.load()) return g_nVirtualMs.load();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void PlatSleep(uint32_t ms)
{
    bool main = PlatIsMainThread();
    if (main) PlatServePending(true);
    if (g_bVirtualClock.load()) {
        if (ms == 0) sched_yield();
        else AdvanceVirtualClock(ms);
        return;
    }
    if (ms == 0) {
        sched_yield();
        return;
    }
    if (!main) {
        struct timespec ts;
        ts.tv_sec = ms / 1000;
        ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        while (nanosleep(&ts, &ts) != 0) {
        }
        return;
    }
    // On the main thread the wait is cut into pieces so what other threads
    // wait for (marshalled toolkit calls, sends to its windows) is served
    // while it sleeps: a thread that waits for the main thread is never left
    // waiting behind a sleep that waits for that thread in turn.
    std::shared_ptr<PlatThreadQueue> q = PlatCurrentQueue();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(g_platMsgMutex);
            if (q->mCalls.empty()) q->mCv.wait_until(lk, deadline);
        }
        PlatServePending(true);
        if (std::chrono::steady_clock::now() >= deadline) return;
    }
}

void PlatSleepPassive(uint32_t ms, bool (*stop)())
{
    if (!g_bVirtualClock.load()) {
        PlatSleep(ms);
        return;
    }
    std::unique_lock<std::mutex> lk(g_mxFollowers);
    ClockFollower& me = t_follower.mRecord;
    if (!t_follower.mListed) {
        g_apFollowers.push_back(&me);
        t_follower.mListed = true;
    }
    if (ms == 0) return;
    const uint32_t start = g_nVirtualMs.load();
    me.mDeadline = start + ms;
    me.mSleeping = true;
    g_cvFollowers.notify_all();
    while (g_bVirtualClock.load() && g_nVirtualMs.load() - start < ms && (stop == nullptr || !stop()))
        g_cvFollowers.wait_for(lk, std::chrono::microseconds(200));
    me.mSleeping = false;
    g_cvFollowers.notify_all();
}

uint32_t PlatTimeBeginPeriod(uint32_t) { return 0; }
uint32_t PlatTimeEndPeriod(uint32_t) { return 0; }
uint32_t PlatTimerMinPeriod() { return 1; }

void PlatUseVirtualClock(bool on, uint32_t startMs)
{
    g_nVirtualMs.store(startMs);
    g_bVirtualClock.store(on);
}

bool PlatVirtualClockOn() { return g_bVirtualClock.load(); }

void PlatAdvanceVirtualClock(uint32_t ms) { AdvanceVirtualClock(ms); }
