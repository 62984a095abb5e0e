// Clock and sleep.
#pragma once

#include <cstdint>

// Milliseconds since boot, wrapping modulo 2^32 (timeGetTime). Differences are
// taken in unsigned 32-bit arithmetic.
uint32_t PlatTimeGetTime();
// Sleeps whole milliseconds; Sleep(0) yields. With the virtual clock (headless
// back end) the clock advances by ms instead and the call returns at once.
// On the main thread the sleep serves what other threads wait for meanwhile
// (marshalled calls and sends to its windows).
void PlatSleep(uint32_t ms);
// Sleeps whole milliseconds without ever moving the virtual clock: while the
// virtual clock is on, waits (in real time) until others have moved it ms on.
// For threads that must follow the clock rather than drive it: a thread that
// moves the clock past such a sleep's end waits until the
// sleeper has run on to its next sleep (two seconds at most), and so it waits
// too while such a thread runs between its sleeps. A call with 0 ms only
// makes the calling thread one of those followers. A wait for the virtual
// clock also ends as soon as stop (when given) returns true.
void PlatSleepPassive(uint32_t ms, bool (*stop)() = nullptr);
// The timer-resolution calls: accepted and without effect (the clock always
// has 1 ms resolution here). Return 0 (TIMERR_NOERROR).
uint32_t PlatTimeBeginPeriod(uint32_t ms);
uint32_t PlatTimeEndPeriod(uint32_t ms);
// The smallest period the timer supports (1).
uint32_t PlatTimerMinPeriod();

// Virtual clock control (any back end; meant for tests). While on, PlatTimeGetTime
// returns the virtual time and PlatSleep advances it (as PlatAdvanceVirtualClock
// does, waiting for the passive sleepers it wakes).
void PlatUseVirtualClock(bool on, uint32_t startMs = 0);
bool PlatVirtualClockOn();
void PlatAdvanceVirtualClock(uint32_t ms);
