// Menus as data, the menu bar of a window, popup menus and the
// notification-area icon.
//
// A menu is a handle with a generation: a stale or null handle fails
// quietly. Destroying a menu destroys its submenus; destroying a menu that
// is some window's bar detaches it first. The desktop shows a bar as a menu
// row above the window's client area (it counts as frame, so attaching one
// keeps the outer rectangle and makes the client smaller) and popups at a
// screen point. A chosen item of a bar is posted to its window as
// WM_COMMAND with the id's low 16 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/window.h"

using PlatMenu = uint64_t;

struct PlatMenuItem {
    std::string mText;          // CP932; ignored for a separator
    uint32_t mId = 0;
    PlatMenu mSubmenu = 0;
    bool mSeparator = false;
    bool mGrayed = false;
    bool mChecked = false;
};

PlatMenu PlatCreateMenu();
bool PlatDestroyMenu(PlatMenu menu);
// InsertMenuItemA by position (beyond the end: appended).
bool PlatInsertMenuItem(PlatMenu menu, uint32_t position, const PlatMenuItem& item);
int32_t PlatGetMenuItemCount(PlatMenu menu);  // -1 for a bad handle
bool PlatGetMenuItem(PlatMenu menu, int32_t position, PlatMenuItem* item);
bool PlatIsMenu(PlatMenu menu);
// SetMenu: menu 0 detaches the bar. DrawMenuBar shows changes made since.
bool PlatSetMenu(PlatWnd hwnd, PlatMenu menu);
PlatMenu PlatGetMenu(PlatWnd hwnd);
bool PlatDrawMenuBar(PlatWnd hwnd);
// TrackPopupMenu with TPM_RETURNCMD: modal; the id chosen, 0 for nothing
// (or a null menu).
uint32_t PlatTrackPopupMenu(PlatMenu menu, int32_t x, int32_t y, PlatWnd owner);
// The height of a menu row (SM_CYMENU).
int32_t PlatMenuBarHeight();

// Shell_NotifyIconA. Add, modify and delete of the one icon of a window and
// id. pixels: 16 x 16 B, G, R, A top-down, or null for the program icon.
// The callback message goes to the window with wParam the id and lParam
// WM_LBUTTONDOWN, WM_LBUTTONDBLCLK or WM_RBUTTONUP. Without a
// notification area nothing shows and the calls still succeed.
enum class PlatTrayOp : int32_t { Add = 0, Modify = 1, Delete = 2 };
bool PlatTrayIcon(PlatTrayOp op, PlatWnd hwnd, uint32_t id, uint32_t callbackMessage, const uint8_t* pixels,
                  const char* tip);
bool PlatTrayIconShown();

// ---- testing -------------------------------------------------------------
// Headless: the ids the next popups answer (0 nothing), consumed in order;
// with none queued a popup answers 0.
void PlatTestPushMenuChoice(uint32_t id);
// Headless: the notification-area icon is pressed (lParam as above): false
// when there is no icon.
bool PlatTestTrayEvent(uint32_t mouseMessage);
// The tooltip of the icon (UTF-8), "" without one.
std::string PlatTestTrayTip();
// The screen rectangle of the open drop-down of a menu strip (gtk; false
// headless or while none is open).
bool PlatTestMenuStripDropDown(PlatWnd strip, PlatRect* rect);
// Whether a menu of the process is on the screen: a popup, a drop-down of a
// bar, a title bar's menu (gtk; false headless).
bool PlatTestMenuShown();
// Either back end: activates the item of a window's bar with that caption
// (UTF-8, a path "Top/Item" for a nested one) as a click would; false when
// there is none.
bool PlatTestActivateMenuItem(PlatWnd hwnd, const char* utf8Path);

// The fullscreen menu strip: a window of its own (its messages go to proc;
// the items of its bar arrive there as WM_COMMAND) shown as a menu row along
// the top of the owner's client area, over the game image. Hidden at first.
// A hide is refused (false) while the user has one of the row's menus open.
PlatWnd PlatCreateMenuStrip(PlatWnd owner, const char* className, PlatWndProc proc, int32_t width, int32_t height);
bool PlatShowMenuStrip(PlatWnd strip, bool show);
bool PlatIsMenuStripShown(PlatWnd strip);

// The system menu of a window (the menu of its title bar; InsertMenuItemA on
// GetSystemMenu): choosing an item sends WM_SYSCOMMAND with its id. Items have
// no submenus; the desktop's own commands follow them.
bool PlatInsertSystemMenuItem(PlatWnd hwnd, uint32_t position, const PlatMenuItem& item);
std::vector<PlatMenuItem> PlatGetSystemMenuItems(PlatWnd hwnd);
