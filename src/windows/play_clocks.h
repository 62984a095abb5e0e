// The four play-time clocks of the scripts.
#pragma once

#include <cstdint>

constexpr int32_t kPlayClockCount = 4;
extern uint32_t g_adwPlayClockBase[kPlayClockCount];   // timeGetTime at the clock's start, moved by pauses
extern uint8_t g_abPlayClockOn[kPlayClockCount];       // the clock runs
extern uint32_t g_allPlayClockStop[kPlayClockCount];   // timeGetTime when the clock was stopped

// Elapsed milliseconds of a clock (0 for a clock outside 0..3).
int64_t PlayClockElapsed(int32_t clock);
