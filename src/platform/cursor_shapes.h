// Cursor shapes: the system's shapes, cursors made from pixels, the class
// cursor of a window (shown over its client area while the ShowCursor count
// is at least 0) and the current cursor.
#pragma once

#include <cstdint>

#include "platform/window.h"

enum class PlatCursorShape : int32_t {
    Arrow = 0, IBeam, Wait, Cross, UpArrow, SizeNWSE, SizeNESW, SizeWE, SizeNS, SizeAll, No, Hand, AppStarting, Help,
};
constexpr int32_t kPlatCursorShapes = 14;

using PlatCursor = uint64_t;
// LoadCursor of a system shape (shared: never destroyed).
PlatCursor PlatLoadCursor(PlatCursorShape shape);
// A cursor from width x height B, G, R, A pixels (top-down); the hot spot is
// kept inside the image. 0 on failure.
PlatCursor PlatCreateCursorFromPixels(const uint8_t* bgra, int32_t width, int32_t height, int32_t hotX, int32_t hotY);
bool PlatDestroyCursor(PlatCursor cursor);
// SetClassLongA(GCL_HCURSOR) of a window's class: every window of that class
// shows it. Returns the previous one.
PlatCursor PlatSetClassCursor(PlatWnd hwnd, PlatCursor cursor);
// SetCursor: the current cursor (over the window under the pointer).
PlatCursor PlatSetCursor(PlatCursor cursor);

// Testing: the cursor shown over a window's client area (0: the default
// arrow), the shape of a system cursor (-1 for a made one), and a made
// cursor's size and hot spot.
PlatCursor PlatTestWindowCursor(PlatWnd hwnd);
int32_t PlatTestCursorShape(PlatCursor cursor);
bool PlatTestCursorInfo(PlatCursor cursor, int32_t* width, int32_t* height, int32_t* hotX, int32_t* hotY);
