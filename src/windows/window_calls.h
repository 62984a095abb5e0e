// What the shell asks of the engine windows: the window records and their
// creation, the main window's procedure, screen modes, menus and the cursor.
#pragma once

#include <cstdint>

#include "include/game_window.h"

// Allocates the four window records (slot states -1). 0, or -1 when out of memory.
int32_t CreateGameWindows();
// Fills a record before its window is created (opacity 256, close mode 1, ...).
int32_t InitGameWindow(GameWindow* window, const char* title);
// Creates the native window of a record, hidden, of its game size, with
// EngineWndProc. 1 on success, 0 on failure.
int32_t CreateEngineWindow(GameWindow* window, uint64_t instance, int32_t cmdShow, const char* className,
                           const char* title);
// The procedure of every engine window.
int64_t EngineWndProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);

// Screen modes.
extern uint8_t g_bFullscreen;
extern uint8_t g_bMaximized;
// Leaves fullscreen for a window; 0 on success.
int32_t LeaveFullscreen(GameWindow* window);

// Menus: destroys every native menu of the three menu sets.
void DestroyMenuSets();
// Refreshes the fullscreen menu bar window once per frame.
void UpdateMenuBarWindow();
// Tracks the popup of a menu set at a screen point, owned by the main window;
// returns the chosen command id (0 when nothing was chosen).
uint64_t TrackMenuSetPopup(int32_t menuSet, int32_t x, int32_t y);

// Cursor.
void RequestCursorVisible();
// ShowCursor: moves the cursor visibility count up (show) or down.
int32_t ShowCursor(bool show);
