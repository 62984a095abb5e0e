// The menu sets, the menu bar (in fullscreen a strip along the top edge),
// popup menus and the tray icon.
#pragma once

#include <cstdint>

#include "platform/menus.h"
#include "platform/window.h"

struct ObjectNode;

constexpr int32_t kMenuSetCount = 3;        // 0 the menu bar, 1 the script popup, 2 the tray popup
constexpr int32_t kMenuSetHandles = 128;
extern PlatMenu g_ahMenuSet[kMenuSetCount][kMenuSetHandles];
extern int32_t g_nMenuBuildIndex;
extern uint8_t g_bMenuBarShown;   // the fullscreen menu-bar window is shown
extern PlatWnd g_hMenuBarWnd;     // the fullscreen menu-bar window
extern int32_t g_nMenuBarHeight;
extern uint8_t g_bTrayIconShown;
extern char g_szTrayTip[64];

// Fills native menu g_nMenuBuildIndex of a set from a node's children: 0, or
// -1 when the set's handles run out.
int32_t BuildMenuFromNode(int32_t set, ObjectNode* node);
// Builds set 1 or 2 as a popup: "MENUSET" leading to what the node holds.
void BuildPopupMenuSet(int32_t set, ObjectNode* node);
// Makes the menu node at path the window's menu bar: 0, or -1 after 101250.
int32_t SetWindowMenuBar(const char* menuPath, PlatWnd hwnd);
void AttachMenuBar(PlatWnd hwnd, PlatMenu menu);
// Destroys the native menus of one menu set, and of all three.
void DestroyMenuSet(int32_t set);
void DestroyMenuSets();
// The fullscreen menu-bar window (start-up).
void CreateMenuBarPopup();
// Follows the cursor with the fullscreen menu bar once per frame; outside
// fullscreen it hides the bar.
void UpdateMenuBarWindow();
// Shows (or updates) the tray icon with the layer's 16 x 16 pixels (null:
// the program icon).
struct LayerRecord;
void ShowTrayIcon(const LayerRecord* icon);
void RemoveTrayIcon();
// The tray icon's callback message: 1 when it was handled.
int32_t OnTrayMessage(PlatWnd hwnd, uint64_t wParam, int64_t lParam);
// Tracks the popup of a menu set at a screen point, owned by the main window;
// returns the chosen command id (0 when nothing was chosen).
uint64_t TrackMenuSetPopup(int32_t menuSet, int32_t x, int32_t y);
// Back to the start-up state (tests; a new run).
void ResetMenuState();
