/*
 * Turns trees of menu nodes into native menus, shown as a window's bar, as a strip along the top
 * edge in fullscreen or as popups, and runs the tray icon. A build destroys the old set, creates
 * its root menu, points g_nMenuBuildIndex at it and lets BuildMenuFromNode recurse, with that
 * index shared by all levels. Results travel through globals: the strip's window procedure stores
 * the chosen command, and the tray stores a popup request with the cursor position.
 * CreateMenuBarPopup needs the main window to exist, and until it has run, bars go to the window
 * itself.
 */
#include "windows/menu_bar.h"

#include <cstring>
#include <vector>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/menu_item.h"
#include "include/object_node.h"
#include "include/sjis.h"
#include "compositor/present.h"
#include "objects/layer_records.h"
#include "vm/project_files.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/test_controls.h"
#include "shell/messages.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

PlatMenu g_ahMenuSet[kMenuSetCount][kMenuSetHandles] = {};
int32_t g_nMenuBuildIndex = 0;
uint8_t g_bMenuBarShown = 1;
PlatWnd g_hMenuBarWnd = kNullWnd;
int32_t g_nMenuBarHeight = 0;
uint8_t g_bTrayIconShown = 0;
char g_szTrayTip[64] = {};

namespace {

constexpr uint32_t kTrayId = 123;
constexpr uint32_t kTrayMessage = 0x40A;

// "ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"
constexpr const char kIconSizeBox[] =
    "ICON ERR.\r\n\x83\x8c\x83\x43\x83\x84\x83\x54\x83\x43\x83\x59\x82\xaa %dx%d \x82\xc5\x82\xcd\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\x81\x42";

MenuItemRecord* ItemOf(const ObjectNode* node)
{
    return node != nullptr ? static_cast<MenuItemRecord*>(node->mPayload) : nullptr;
}

// The whole shown set of the main window is drawn again.
void MakeMainSetDirty()
{
    GameWindow* main = g_apWindows[0];
    if (main == nullptr || main->mShownSet == nullptr) return;
    LayerRecord* r = static_cast<LayerRecord*>(main->mShownSet->mPayload);
    if (r == nullptr) return;
    r->mDirtyValid = 1;
    // The right and bottom edges are inclusive: a 640 x 480 set is marked from 0, 0 to 639, 479.
    r->mDirtyRect = Rect64{0, 0, static_cast<int64_t>(r->mWidth) - 1, static_cast<int64_t>(r->mHeight) - 1};
    MarkLayerSetDirty(main->mShownSet);
}

int64_t MenuBarWndProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_COMMAND) {
        g_llMenuCommand = static_cast<int64_t>(wParam & 0xFFFFu);
        return 0;
    }
    // The system uses the low four bits of this wParam itself, so they are masked off before the
    // comparison. Swallowing SC_CLOSE keeps Alt+F4 from closing the strip.
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0u) == SC_CLOSE) return 0;
    return PlatDefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

// The slot at g_nMenuBuildIndex must already hold a created menu. The call claims it and advances
// the index, so a submenu is stored in exactly the slot its nested call will claim. With the root
// in slot 0, a first submenu takes 1, one nested in it 2, and the root's next submenu 3.
int32_t BuildMenuFromNode(int32_t set, ObjectNode* node)
{
    const int32_t k = g_nMenuBuildIndex;
    g_nMenuBuildIndex = k + 1;
    // The test is on k + 1, so with 128 handles slots 0 to 126 can be filled and claiming 127
    // already fails.
    if (k + 1 >= kMenuSetHandles) return -1;
    uint32_t inserted = 0;
    for (int64_t n = 1; node != nullptr && n <= node->mChildCount; ++n) {
        ObjectNode* child = GetNthChild(node, n);
        const MenuItemRecord* item = ItemOf(child);
        if (child == nullptr || item == nullptr || item->mItemVisible == 0) continue;
        PlatMenuItem mi;
        mi.mGrayed = item->mItemEnabled == 0;
        // The check mark needs exactly 1, while any non-zero value makes an item visible or
        // enabled.
        mi.mChecked = item->mItemChecked == 1;
        mi.mId = static_cast<uint32_t>(item->mCommandId);
        const char* caption = item->mCaption != nullptr ? item->mCaption : "";
        ObjectNode* sub = nullptr;
        // An empty caption makes a separator, and children below such a node are not visited.
        if (caption[0] == '\0') {
            mi.mSeparator = true;
            mi.mGrayed = true;
        } else {
            mi.mText = caption;
            if (child->mIsGroup != 0 && child->mChildCount > 0) {
                sub = child;
                // Beyond the set's last handle the recursion below fails at once;
                // the menu still goes with its parent.
                mi.mSubmenu = PlatCreateMenu();
                if (g_nMenuBuildIndex < kMenuSetHandles) g_ahMenuSet[set][g_nMenuBuildIndex] = mi.mSubmenu;
            }
        }
        // The position advances just for items that are inserted, so hidden nodes leave no gaps.
        PlatInsertMenuItem(g_ahMenuSet[set][k], inserted++, mi);
        if (sub != nullptr && BuildMenuFromNode(set, sub) != 0) return -1;
    }
    return 0;
}

// Zeroing the handles lets a repeated call do nothing, and UpdateMenuBarWindow takes a zero in
// slot 0 of set 0 as no bar to show.
void DestroyMenuSet(int32_t set)
{
    if (set < 0 || set >= kMenuSetCount) return;
    for (PlatMenu& h : g_ahMenuSet[set]) {
        if (h != 0) PlatDestroyMenu(h);
        h = 0;
    }
}

void DestroyMenuSets()
{
    for (int32_t s = 0; s < kMenuSetCount; ++s) DestroyMenuSet(s);
}

void AttachMenuBar(PlatWnd hwnd, PlatMenu menu)
{
    // The target depends on g_bFullscreen at this moment, so a mode switch must change the flag
    // before it rebuilds the bar.
    const PlatWnd target = g_bFullscreen != 0 && g_hMenuBarWnd != kNullWnd ? g_hMenuBarWnd : hwnd;
    PlatSetMenu(target, menu);
    PlatDrawMenuBar(target);
}

// An empty path removes the bar and succeeds. An unknown path is reported before anything is
// destroyed, so the present bar stays.
int32_t SetWindowMenuBar(const char* menuPath, PlatWnd hwnd)
{
    if (menuPath == nullptr || menuPath[0] == '\0') {
        DestroyMenuSet(0);
        g_nMenuBuildIndex = 0;
        AttachMenuBar(hwnd, 0);
        return 0;
    }
    ObjectNode* node = FindObject(g_pMenuRoot, menuPath, FindAny);
    if (node == nullptr) {
        ReportScriptError(101250, 1, g_ppCmdNames[105] != nullptr ? g_ppCmdNames[105] : "", menuPath);
        return -1;
    }
    DestroyMenuSet(0);
    g_nMenuBuildIndex = 0;
    g_ahMenuSet[0][0] = PlatCreateMenu();
    if (BuildMenuFromNode(0, node) == 0) AttachMenuBar(hwnd, g_ahMenuSet[0][0]);
    return 0;
}

// Slot 0 is a wrapper with one item and slot 1 the popup proper. The index starts at 1 so that the
// node's children land there, where TrackMenuSetPopup looks.
void BuildPopupMenuSet(int32_t set, ObjectNode* node)
{
    DestroyMenuSet(set);
    g_ahMenuSet[set][0] = PlatCreateMenu();
    g_nMenuBuildIndex = 1;
    g_ahMenuSet[set][1] = PlatCreateMenu();
    PlatMenuItem head;
    head.mText = "MENUSET";
    head.mId = 1;
    head.mSubmenu = g_ahMenuSet[set][1];
    PlatInsertMenuItem(g_ahMenuSet[set][0], 0, head);
    BuildMenuFromNode(set, node);
}

void CreateMenuBarPopup()
{
    g_nMenuBarHeight = PlatMenuBarHeight();
    GameWindow* main = g_apWindows[0];
    if (main == nullptr || main->mHwnd == kNullWnd) return;
    g_hMenuBarWnd = PlatCreateMenuStrip(main->mHwnd, "kvMncl", MenuBarWndProc, main->mGameWidth, g_nMenuBarHeight);
}

void UpdateMenuBarWindow()
{
    if (g_hMenuBarWnd == kNullWnd) return;
    // 1. (The strip may also have come down for a menu opened by its mnemonic.)
    if (g_bFullscreen == 0) {
        // The flag drops only when the hide succeeds; otherwise a later call tries again.
        if ((g_bMenuBarShown == 1 || PlatIsMenuStripShown(g_hMenuBarWnd)) && PlatShowMenuStrip(g_hMenuBarWnd, false))
            g_bMenuBarShown = 0;
        return;
    }
    GameWindow* main = g_apWindows[0];
    if (main == nullptr) return;
    // 2. The strip spans the client width on the window's own monitor.
    int32_t y = main->mMouseY;
    if (y < g_nMenuBarHeight) {
        if (!PlatIsMenuStripShown(g_hMenuBarWnd) && g_ahMenuSet[0][0] != 0) {
            PlatMoveWindow(g_hMenuBarWnd, g_rcMonitor[0], g_rcMonitor[1], g_nClientWidth, g_nMenuBarHeight, false);
            PlatShowMenuStrip(g_hMenuBarWnd, true);
            g_bMenuBarShown = 1;
        }
        int32_t cx = 0, cy = 0;
        // The live cursor position replaces mMouseY for the hide test: with a 20-pixel bar, y = 19
        // keeps the strip and y = 20 hides it.
        PlatGetCursorPos(&cx, &cy);
        PlatScreenToClient(main->mHwnd, &cx, &cy);
        y = cy;
    }
    // 3. A row whose menu the user has open stays until the menu closes.
    if (y >= g_nMenuBarHeight && PlatIsMenuStripShown(g_hMenuBarWnd) && PlatShowMenuStrip(g_hMenuBarWnd, false)) {
        g_bMenuBarShown = 0;
        // The strip covered part of the picture, so the set is drawn again.
        MakeMainSetDirty();
    }
}

void ShowTrayIcon(const LayerRecord* icon)
{
    GameWindow* main = g_apWindows[0];
    if (main == nullptr || main->mHwnd == kNullWnd) return;
    std::vector<uint8_t> pixels;
    if (icon != nullptr) {
        // A wrong size or missing pixels brings up the box, but the call goes on with no pixels
        // and so shows the program icon.
        if (icon->mWidth != 16 || icon->mHeight != 16 || icon->mPixels == nullptr) {
            const MsgArg args[] = {MsgArg(16), MsgArg(16)};
            PlatMessageBox(0, nullptr, FormatMessageString(kIconSizeBox, args, 2).c_str(), MB_OK);
        } else {
            pixels.resize(16 * 16 * 4);
            const uint8_t* src = reinterpret_cast<const uint8_t*>(icon->mPixels);
            // A row is 16 pixels of 4 bytes, 64 bytes in all, so row 15 starts at byte 960.
            for (int32_t y = 0; y < 16; ++y) std::memcpy(&pixels[static_cast<size_t>(y) * 64], src + y * 64, 64);
        }
    }
    const PlatTrayOp op = g_bTrayIconShown == 0 ? PlatTrayOp::Add : PlatTrayOp::Modify;
    PlatTrayIcon(op, main->mHwnd, kTrayId, kTrayMessage, pixels.empty() ? nullptr : pixels.data(), g_szTrayTip);
    g_bTrayIconShown = 1;
}

void RemoveTrayIcon()
{
    if (g_bTrayIconShown == 0) return;
    g_bTrayIconShown = 0;
    GameWindow* main = g_apWindows[0];
    PlatTrayIcon(PlatTrayOp::Delete, main != nullptr ? main->mHwnd : kNullWnd, kTrayId, kTrayMessage, nullptr, nullptr);
}

int32_t OnTrayMessage(PlatWnd hwnd, uint64_t wParam, int64_t lParam)
{
    GameWindow* main = g_apWindows[0];
    if (main == nullptr || hwnd != main->mHwnd || wParam != kTrayId) return 0;
    if (lParam == WM_LBUTTONDOWN) {
        PlatSetForegroundWindow(hwnd);
        PresentWindow(main);
    } else if (lParam == WM_LBUTTONDBLCLK || lParam == WM_RBUTTONUP) {
        PlatSetForegroundWindow(main->mHwnd);
        MakeMainSetDirty();
        // The popup is not opened here: 2 is the set that CmdTrayIcon builds, and the cursor
        // position is kept with the request.
        g_nPopupMenuRequest = 2;
        PlatGetCursorPos(&g_ptPopupMenu[0], &g_ptPopupMenu[1]);
    }
    return 1;
}

uint64_t TrackMenuSetPopup(int32_t menuSet, int32_t x, int32_t y)
{
    // Set 0 is refused because it is the bar, whose slot 1 is an ordinary submenu if it is filled
    // at all.
    if (menuSet < 1 || menuSet >= kMenuSetCount) return 0;
    GameWindow* main = g_apWindows[0];
    return PlatTrackPopupMenu(g_ahMenuSet[menuSet][1], x, y, main != nullptr ? main->mHwnd : kNullWnd);
}

// Handles are forgotten, not destroyed, so DestroyMenuSets and RemoveTrayIcon have to come first
// if menus or the icon still exist.
void ResetMenuState()
{
    for (auto& set : g_ahMenuSet)
        for (PlatMenu& h : set) h = 0;
    g_nMenuBuildIndex = 0;
    g_bMenuBarShown = 1;
    g_hMenuBarWnd = kNullWnd;
    g_nMenuBarHeight = 0;
    g_bTrayIconShown = 0;
    g_szTrayTip[0] = '\0';
}
