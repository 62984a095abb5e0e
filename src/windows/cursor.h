// The system cursor as the engine keeps it: one ShowCursor count held by the
// engine, show and hide requests carried out once per frame, auto-hide.
#pragma once

#include <cstdint>

extern uint8_t g_nCursorMode;       // 0 hidden, 1 shown with auto-hide, 2 always shown
extern uint8_t g_bCursorAutoHide;   // the idle timer hides the cursor
extern int32_t g_nCursorIdleMs;     // idle time before it hides
extern uint8_t g_bCursorShown;      // the engine holds the cursor shown
extern uint8_t g_nCursorRequest;    // pending: 1 show, 2 hide, 0 none
extern uint64_t g_hCustomCursor;    // the cursor made from a layer (0: none)

// Asks for the cursor to be shown (nothing when it is): the main window's
// idle timer stops.
void RequestCursorVisible();
// Ask for the cursor to be shown or hidden, nothing when it already is. A
// request that meets the opposite one not carried out yet cancels it, so
// the engine's one count on the system's counter stays balanced.
void RequestCursorShow();
void RequestCursorHide();
// Carries out a pending show or hide.
void ApplyCursorRequest();
// ShowCursor: moves the system's display count; returns it.
int32_t ShowCursor(bool show);
// Back to the start-up state (tests; a new run).
void ResetCursorState();
