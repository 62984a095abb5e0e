// A window inside a window of another program (the screen-saver preview).
//
// The foreign window is named by a number: an X11 window id with the desktop
// back end, a window handle of this process with the headless back end.
#pragma once

#include <cstdint>

#include "platform/window.h"

// The size of the foreign window's rectangle (GetWindowRect). False when no
// such window exists.
bool PlatGetForeignWindowSize(uint64_t foreignId, int32_t* width, int32_t* height);
// Creates a child window at 0, 0 inside the foreign window, with desc's
// class, title, style, procedure and client size (desc.mParent is ignored).
// It belongs to the calling thread and behaves like any window: WM_CREATE
// when made, WM_PAINT when the desktop shows it again, PlatPresentImage draws
// into it. When the foreign window goes, the child is asked to close
// (WM_CLOSE, whose default destroys it). kNullWnd when the foreign window
// does not exist or the child cannot be made.
PlatWnd PlatCreateForeignChildWindow(uint64_t foreignId, const PlatWindowDesc& desc);
