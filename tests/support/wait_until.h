// Waiting for an event that another thread or process brings about: polled
// until it has happened, within a limit generous enough for a slow, loaded
// machine (a test never waits for a fixed time).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// The limit of a wait for something that must happen.
constexpr int kEventWaitMs = 60000;
// The limit of a whole run of the runtime that ends by itself (it may wait
// for events within): a hang guard, below CTest's limit of 300 s.
constexpr int kRunLimitMs = 4 * kEventWaitMs;

// Polls done() every pollMs until it is true; false when limitMs of real
// time passed first.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = kEventWaitMs, int pollMs = 5)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}
