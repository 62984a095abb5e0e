// The menu bar, the menu sets and the tray icon, as far as the windows and
// the frame tick reach them.
#pragma once

#include <cstdint>

#include "platform/window.h"

extern uint8_t g_bMenuBarShown;   // the fullscreen menu-bar window is shown
extern PlatWnd g_hMenuBarWnd;     // the fullscreen menu-bar window (none yet)

// Follows the cursor with the fullscreen menu bar once per frame; outside
// fullscreen it hides the bar.
void UpdateMenuBarWindow();
// Makes the menu node at path the window's menu bar: 0, or -1 on failure.
int32_t SetWindowMenuBar(const char* menuPath, PlatWnd hwnd);
// Destroys the native menus of one menu set (0 menu bar, 1 script popup, 2 tray popup).
void DestroyMenuSet(int32_t set);
// Destroys every native menu of the three sets.
void DestroyMenuSets();
// Removes the notification-area icon.
void RemoveTrayIcon();
// The tray icon's callback message: 1 when it was handled.
int32_t OnTrayMessage(PlatWnd hwnd, uint64_t wParam, int64_t lParam);
// Tracks the popup of a menu set at a screen point, owned by the main window;
// returns the chosen command id (0 when nothing was chosen).
uint64_t TrackMenuSetPopup(int32_t menuSet, int32_t x, int32_t y);
