// Start-up of the shell: the command line, the user settings, the locks and
// the main window.
#pragma once

#include <cstdint>

struct PlatLibrary;

// The companion libraries bound at start-up (null when not loaded).
extern PlatLibrary* g_hZlbDll;
extern PlatLibrary* g_hPngDll;
extern PlatLibrary* g_hSnpDll;
extern PlatLibrary* g_hTouchDll;

// The main window's title before the project settings name one.
constexpr const char kDefaultTitle[] = "KAVREN";
// The main window's game size before the project settings name one.
constexpr int32_t kDefaultGameWidth = 800;
constexpr int32_t kDefaultGameHeight = 600;

// Fills g_nArgCount and g_apszArgs from the process command line.
void CopyCommandLineArgs();
// The shell's start: command line, user settings, folder lock, the main
// window (hidden until the first frame), the instance channel, the game
// thread in game-thread mode. 0 ready; -1
// failed (the reason has been shown or another copy was brought forward).
int32_t StartShellAndMainWindow();
