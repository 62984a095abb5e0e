/*
 * Show and hide requests flip g_bCursorShown at once but leave at most one pending step in
 * g_nCursorRequest, which ApplyCursorRequest later turns into a single ShowCursor call, so
 * opposite requests made in between cancel out.
 */
#include "windows/cursor.h"

#include "include/game_window.h"
#include "platform/input.h"

uint8_t g_nCursorMode = 1;
uint8_t g_bCursorAutoHide = 1;
int32_t g_nCursorIdleMs = 2500;
uint8_t g_bCursorShown = 1;
uint8_t g_nCursorRequest = 0;
uint64_t g_hCustomCursor = 0;

void RequestCursorShow()
{
    if (g_bCursorShown != 0) return;
    g_nCursorRequest = g_nCursorRequest == 2 ? 0 : 1;
    g_bCursorShown = 1;
}

void RequestCursorHide()
{
    if (g_bCursorShown == 0) return;
    g_nCursorRequest = g_nCursorRequest == 1 ? 0 : 2;
    g_bCursorShown = 0;
}

void RequestCursorVisible()
{
    if (g_bCursorShown != 0) return;
    // Reached only when the cursor was hidden; otherwise the idle timer is left running.
    if (g_apWindows[0] != nullptr) g_apWindows[0]->mIdleTimerOn = 0;
    RequestCursorShow();
}

void ApplyCursorRequest()
{
    if (g_nCursorRequest == 1) ShowCursor(true);
    else if (g_nCursorRequest == 2) ShowCursor(false);
    g_nCursorRequest = 0;
}

int32_t ShowCursor(bool show) { return PlatShowCursor(show); }

void ResetCursorState()
{
    g_nCursorMode = 1;
    g_bCursorAutoHide = 1;
    g_nCursorIdleMs = 2500;
    g_bCursorShown = 1;
    g_nCursorRequest = 0;
    g_hCustomCursor = 0;
}
