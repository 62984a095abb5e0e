// The millisecond clock, Sleep and the virtual clock.
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/common/internal.h"
#include "platform/thread.h"

namespace {
std::atomic<bool> g_bVirtualClock{false};
std::atomic<uint32_t> g_nVirtualMs{0};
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
    if (main) PlatServePending(false);
    if (g_bVirtualClock.load()) {
        g_nVirtualMs.fetch_add(ms);
        if (ms == 0) sched_yield();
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
    // On the main thread the wait is cut into pieces so marshalled toolkit
    // calls from other threads are served while it sleeps.
    std::shared_ptr<PlatThreadQueue> q = PlatCurrentQueue();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(g_platMsgMutex);
            bool pending = false;
            for (auto& c : q->mCalls)
                if (c->mKind == PlatPendingCall::MainCall) pending = true;
            if (!pending) q->mCv.wait_until(lk, deadline);
        }
        PlatServePending(false);
        if (std::chrono::steady_clock::now() >= deadline) return;
    }
}

void PlatSleepPassive(uint32_t ms, const std::atomic<uint8_t>* stop)
{
    if (!g_bVirtualClock.load()) {
        PlatSleep(ms);
        return;
    }
    const uint32_t start = g_nVirtualMs.load();
    while (g_bVirtualClock.load() && g_nVirtualMs.load() - start < ms && (stop == nullptr || stop->load() == 0)) {
        struct timespec ts = {0, 100000};
        nanosleep(&ts, nullptr);
    }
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

void PlatAdvanceVirtualClock(uint32_t ms) { g_nVirtualMs.fetch_add(ms); }
