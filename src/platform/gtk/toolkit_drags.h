// Resize drags that the toolkit carries out itself, where no window manager
// does them on the desktop.
#pragma once

#include <glib.h>

#include <cstdint>

// True when the desktop leaves resize drags to the toolkit (no window manager
// that does them), so the toolkit reads the drag's end from the display.
bool GtkToolkitSizesWindows();
// The number of pointer-button releases read from the display so far, and
// when the last was read (monotonic µs). Counting starts at the first call.
uint64_t GtkButtonReleasesRead(gint64* lastAt);
