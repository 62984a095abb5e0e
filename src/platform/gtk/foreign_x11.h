// The X11 side of a child window inside a foreign X11 window. Only
// src/platform/ includes this header.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct PlatX11Child;

// The size of an X11 window; false when it does not exist.
bool PlatX11WindowSize(uint64_t xid, int32_t* width, int32_t* height);
// Opens a connection of its own and maps a child window of the given size at
// 0, 0 inside the foreign window. Null when that window does not exist.
PlatX11Child* PlatX11CreateChild(uint64_t foreignXid, int32_t width, int32_t height);
// Starts the watcher thread: exposures invalidate hwnd, the end of the X
// window posts WM_CLOSE to hwnd; each present copies hwnd's framebuffer to
// the screen.
void PlatX11StartWatch(PlatX11Child* child, PlatWnd hwnd);
// hwnd presented a new image (any thread).
void PlatX11NotePresent(PlatX11Child* child);
// hwnd is gone: stops and waits for the watcher, destroys the X child and
// frees the record.
void PlatX11Release(PlatX11Child* child);
