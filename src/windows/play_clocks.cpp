/*
 * Reads a play clock by unsigned subtraction of its base from the current or stop time, so a timer
 * wrap in between still gives the right difference.
 */
#include "windows/play_clocks.h"

#include "platform/clock.h"

uint32_t g_adwPlayClockBase[kPlayClockCount] = {};
uint8_t g_abPlayClockOn[kPlayClockCount] = {1, 1, 1, 1};
uint32_t g_allPlayClockStop[kPlayClockCount] = {};

int64_t PlayClockElapsed(int32_t clock)
{
    if (clock < 0 || clock >= kPlayClockCount) return 0;
    uint32_t now = g_abPlayClockOn[clock] ? PlatTimeGetTime() : g_allPlayClockStop[clock];
    return static_cast<int64_t>(static_cast<uint32_t>(now - g_adwPlayClockBase[clock]));
}
