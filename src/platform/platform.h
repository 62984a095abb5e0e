// The platform layer: everything the engine expects of the operating system,
// the desktop and device libraries. Engine code includes these headers only;
// it never includes a toolkit, device-library or POSIX header itself.
//
// Two back ends stand behind the same calls: "gtk" (the desktop) and
// "headless" (tests and batch runs, everything in memory). The back end is
// chosen once by PlatInit: KAVREN_PLATFORM=headless, or no display, selects
// the headless one.
#pragma once

#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/window.h"

enum class PlatBackend : int32_t { Headless = 0, Gtk = 1 };

// Chooses and starts the back end. argv0 is the path the process was started
// by (see PlatGetModuleFileName). Safe to call more than once; later calls do
// nothing and return the back end already chosen.
PlatBackend PlatInit(const char* argv0);
PlatBackend PlatGetBackend();
bool PlatIsHeadless();
// Releases what the back end holds (windows, channels). The process may go on
// with the headless back end's state reset (used between tests).
void PlatShutdown();
