// Menus as data with generations, the window bars, popups and the tray icon.
#include "platform/menus.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/common/internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/desktop.h"
#include "platform/headless.h"
#include "platform/test_controls.h"
#include "platform/text.h"

namespace {

struct MenuSlot {
    uint32_t mGen = 1;
    bool mUsed = false;
    std::vector<PlatMenuItem> mItems;
};

std::mutex g_mxMenus;
std::vector<MenuSlot> g_aMenus(1);  // slot 0 unused: a handle is never 0
std::map<PlatWnd, PlatMenu> g_mapBars;
std::deque<uint32_t> g_dqChoices;

struct StripState {
    PlatWnd mOwner = kNullWnd;
    bool mShown = false;
};
std::map<PlatWnd, StripState> g_mapStrips;

struct TrayState {
    bool mShown = false;
    PlatWnd mHwnd = kNullWnd;
    uint32_t mId = 0;
    uint32_t mCallback = 0;
    std::string mTip;  // UTF-8
} g_tray;

PlatMenu MakeHandle(size_t idx, uint32_t gen) { return (static_cast<uint64_t>(gen) << 32) | idx; }

MenuSlot* SlotLocked(PlatMenu menu)
{
    const size_t idx = static_cast<size_t>(menu & 0xFFFFFFFFu);
    const uint32_t gen = static_cast<uint32_t>(menu >> 32);
    if (idx == 0 || idx >= g_aMenus.size() || !g_aMenus[idx].mUsed || g_aMenus[idx].mGen != gen) return nullptr;
    return &g_aMenus[idx];
}

void DestroyLocked(PlatMenu menu, std::vector<PlatWnd>& detached)
{
    MenuSlot* s = SlotLocked(menu);
    if (s == nullptr) return;
    std::vector<PlatMenuItem> items = std::move(s->mItems);
    s->mItems.clear();
    s->mUsed = false;
    ++s->mGen;
    for (auto it = g_mapBars.begin(); it != g_mapBars.end();) {
        if (it->second == menu) {
            detached.push_back(it->first);
            it = g_mapBars.erase(it);
        } else {
            ++it;
        }
    }
    for (const PlatMenuItem& item : items)
        if (item.mSubmenu != 0) DestroyLocked(item.mSubmenu, detached);
}

std::string Hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof(b), "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

void ShowStrip(PlatWnd strip, const StripState& st, PlatMenu menu)
{
    if (PlatIsHeadless()) return;
    PlatRunOnMain([&]() -> int64_t {
        if (void* native = PlatNativeOf(st.mOwner)) PlatGtkShowStrip(native, strip, menu, st.mShown);
        return 0;
    });
}

void ShowBar(PlatWnd hwnd, PlatMenu menu)
{
    StripState strip;
    bool isStrip = false;
    {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        auto it = g_mapStrips.find(hwnd);
        if (it != g_mapStrips.end()) {
            isStrip = true;
            strip = it->second;
        }
    }
    if (isStrip) {
        ShowStrip(hwnd, strip, menu);
        return;
    }
    PlatNoteWindowMenu(hwnd, menu != 0);
    if (!PlatIsHeadless()) {
        PlatRunOnMain([&]() -> int64_t {
            if (void* native = PlatNativeOf(hwnd)) PlatGtkShowMenuBar(native, hwnd, menu);
            return 0;
        });
    }
    // The frame changed: the outer rectangle stays and the client follows.
    PlatSetWindowPosEx(hwnd, HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The mnemonic of a CP932 caption: the character after a single "&" ("&&"
// is an ampersand), upper-cased; 0 for none.
uint8_t MnemonicOf(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (IsSjisLead(b)) {
            ++i;
            continue;
        }
        if (b != '&' || i + 1 >= text.size()) continue;
        const uint8_t next = static_cast<uint8_t>(text[i + 1]);
        if (next == '&') {
            ++i;
            continue;
        }
        if (IsSjisLead(next)) return 0;
        return next >= 'a' && next <= 'z' ? static_cast<uint8_t>(next - 'a' + 'A') : next;
    }
    return 0;
}

}  // namespace

bool PlatOpenMenuByKey(PlatWnd hwnd, uint32_t ch)
{
    if (ch == ' ') {
        // The window menu, where the window has a title bar to hold it.
        const uint32_t style = PlatGetWindowStyle(hwnd);
        if ((style & WS_CAPTION) != WS_CAPTION || (style & WS_SYSMENU) == 0 || (style & WS_POPUP) != 0) return false;
        PlatLogCall("WindowMenuKey(" + Hex(hwnd) + ")");
        if (PlatIsHeadless()) return true;
        return PlatRunOnMain([&]() -> int64_t {
                   void* native = PlatNativeOf(hwnd);
                   return native != nullptr && PlatGtkOpenWindowMenu(native) ? 1 : 0;
               }) != 0;
    }
    if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
    if (ch == 0 || ch > 0xFF) return false;
    // The window's bar, or the fullscreen strip that stands for it.
    PlatWnd target = hwnd;
    bool isStrip = false;
    PlatMenu bar = PlatGetMenu(hwnd);
    if (bar == 0) {
        {
            std::lock_guard<std::mutex> lk(g_mxMenus);
            for (const auto& [strip, st] : g_mapStrips) {
                if (st.mOwner == hwnd) {
                    target = strip;
                    isStrip = true;
                    break;
                }
            }
        }
        if (isStrip) bar = PlatGetMenu(target);
    }
    if (bar == 0) return false;
    int32_t index = -1;
    PlatMenuItem found;
    for (int32_t i = 0, n = PlatGetMenuItemCount(bar); i < n && index < 0; ++i) {
        PlatMenuItem item;
        if (PlatGetMenuItem(bar, i, &item) && !item.mSeparator && MnemonicOf(item.mText) == ch) {
            index = i;
            found = item;
        }
    }
    if (index < 0 || found.mGrayed) return false;
    PlatLogCall("MenuKey(" + Hex(target) + ", item=" + std::to_string(index) + ")");
    // The strip comes down for its menu.
    if (isStrip) PlatShowMenuStrip(target, true);
    if (PlatIsHeadless()) {
        // Nothing drops down in memory; an item without a menu is chosen.
        if (found.mSubmenu == 0) PlatPostMessage(target, WM_COMMAND, found.mId & 0xFFFFu, 0);
        return true;
    }
    return PlatRunOnMain([&]() -> int64_t {
               void* native = PlatNativeOf(hwnd);
               return native != nullptr && PlatGtkOpenBarItem(native, isStrip, index) ? 1 : 0;
           }) != 0;
}

PlatMenu PlatCreateMenu()
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    for (size_t i = 1; i < g_aMenus.size(); ++i) {
        if (!g_aMenus[i].mUsed) {
            g_aMenus[i].mUsed = true;
            return MakeHandle(i, g_aMenus[i].mGen);
        }
    }
    g_aMenus.emplace_back();
    g_aMenus.back().mUsed = true;
    return MakeHandle(g_aMenus.size() - 1, g_aMenus.back().mGen);
}

bool PlatDestroyMenu(PlatMenu menu)
{
    std::vector<PlatWnd> detached;
    {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        if (SlotLocked(menu) == nullptr) return false;
        DestroyLocked(menu, detached);
    }
    for (PlatWnd hwnd : detached) ShowBar(hwnd, 0);
    return true;
}

bool PlatIsMenu(PlatMenu menu)
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    return SlotLocked(menu) != nullptr;
}

bool PlatInsertMenuItem(PlatMenu menu, uint32_t position, const PlatMenuItem& item)
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    MenuSlot* s = SlotLocked(menu);
    if (s == nullptr) return false;
    // A menu never holds itself or a dead submenu.
    if (item.mSubmenu != 0 && (item.mSubmenu == menu || SlotLocked(item.mSubmenu) == nullptr)) return false;
    const size_t at = position < s->mItems.size() ? position : s->mItems.size();
    s->mItems.insert(s->mItems.begin() + static_cast<std::ptrdiff_t>(at), item);
    return true;
}

int32_t PlatGetMenuItemCount(PlatMenu menu)
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    MenuSlot* s = SlotLocked(menu);
    return s != nullptr ? static_cast<int32_t>(s->mItems.size()) : -1;
}

bool PlatGetMenuItem(PlatMenu menu, int32_t position, PlatMenuItem* item)
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    MenuSlot* s = SlotLocked(menu);
    if (s == nullptr || item == nullptr || position < 0 || static_cast<size_t>(position) >= s->mItems.size())
        return false;
    *item = s->mItems[static_cast<size_t>(position)];
    return true;
}

bool PlatSetMenu(PlatWnd hwnd, PlatMenu menu)
{
    {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        if (menu != 0 && SlotLocked(menu) == nullptr) return false;
        if (menu == 0) g_mapBars.erase(hwnd);
        else g_mapBars[hwnd] = menu;
    }
    PlatLogCall("SetMenu(" + Hex(hwnd) + ", " + (menu != 0 ? std::string("menu") : std::string("none")) + ")");
    ShowBar(hwnd, menu);
    return true;
}

PlatMenu PlatGetMenu(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    auto it = g_mapBars.find(hwnd);
    if (it == g_mapBars.end()) return 0;
    // A bar destroyed behind our back is no bar.
    return SlotLocked(it->second) != nullptr ? it->second : 0;
}

bool PlatDrawMenuBar(PlatWnd hwnd)
{
    const PlatMenu menu = PlatGetMenu(hwnd);
    if (menu == 0) return false;
    if (!PlatIsHeadless()) {
        PlatRunOnMain([&]() -> int64_t {
            if (void* native = PlatNativeOf(hwnd)) PlatGtkShowMenuBar(native, hwnd, menu);
            return 0;
        });
    }
    return true;
}

uint32_t PlatTrackPopupMenu(PlatMenu menu, int32_t x, int32_t y, PlatWnd owner)
{
    (void)owner;
    if (!PlatIsMenu(menu)) return 0;
    uint32_t id = 0;
    if (PlatIsHeadless()) {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        if (!g_dqChoices.empty()) {
            id = g_dqChoices.front();
            g_dqChoices.pop_front();
        }
    } else {
        id = static_cast<uint32_t>(PlatRunOnMain([&]() -> int64_t { return PlatGtkTrackPopup(menu, x, y); }));
    }
    PlatLogCall("TrackPopupMenu(x=" + std::to_string(x) + ", y=" + std::to_string(y) + ") -> " + std::to_string(id));
    return id;
}

int32_t PlatMenuBarHeight()
{
    return PlatGetFrameMetrics().mMenu;
}

bool PlatTrayIcon(PlatTrayOp op, PlatWnd hwnd, uint32_t id, uint32_t callbackMessage, const uint8_t* pixels,
                  const char* tip)
{
    const std::string utf8 = PlatSjisToUtf8(tip != nullptr ? tip : "");
    {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        if (op == PlatTrayOp::Delete) {
            if (!g_tray.mShown || g_tray.mHwnd != hwnd || g_tray.mId != id) return false;
            g_tray = TrayState{};
        } else {
            if (op == PlatTrayOp::Add && g_tray.mShown) return false;
            if (op == PlatTrayOp::Modify && (!g_tray.mShown || g_tray.mHwnd != hwnd || g_tray.mId != id)) return false;
            g_tray.mShown = true;
            g_tray.mHwnd = hwnd;
            g_tray.mId = id;
            g_tray.mCallback = callbackMessage;
            g_tray.mTip = utf8;
        }
    }
    static const char* const kOps[] = {"add", "modify", "delete"};
    PlatLogCall(std::string("TrayIcon(") + kOps[static_cast<int32_t>(op)] + ", tip=\"" + utf8 + "\", icon=" +
                (pixels != nullptr ? "layer" : "program") + ")");
    if (!PlatIsHeadless()) {
        std::vector<uint8_t> px;
        if (pixels != nullptr) px.assign(pixels, pixels + 16 * 16 * 4);
        PlatRunOnMain([&]() -> int64_t {
            PlatGtkTray(op, hwnd, id, callbackMessage, px, utf8);
            return 0;
        });
    }
    return true;
}

bool PlatTrayIconShown()
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    return g_tray.mShown;
}

void PlatTestPushMenuChoice(uint32_t id)
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    g_dqChoices.push_back(id);
}

bool PlatTestTrayEvent(uint32_t mouseMessage)
{
    TrayState t;
    {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        t = g_tray;
    }
    if (!t.mShown) return false;
    return PlatPostMessage(t.mHwnd, t.mCallback, t.mId, mouseMessage);
}

std::string PlatTestTrayTip()
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    return g_tray.mTip;
}

bool PlatTestActivateMenuItem(PlatWnd hwnd, const char* utf8Path)
{
    if (utf8Path == nullptr) return false;
    if (!PlatIsHeadless()) {
        return PlatRunOnMain([&]() -> int64_t {
                   void* native = PlatNativeOf(hwnd);
                   return native != nullptr && PlatGtkActivateMenuItem(native, utf8Path) ? 1 : 0;
               }) != 0;
    }
    // Headless: walk the bar's data by captions and post the choice.
    PlatMenu menu = PlatGetMenu(hwnd);
    std::string path = utf8Path;
    while (menu != 0) {
        const size_t slash = path.find('/');
        const std::string head = path.substr(0, slash);
        PlatMenuItem found;
        bool ok = false;
        for (int32_t i = 0, n = PlatGetMenuItemCount(menu); i < n; ++i) {
            PlatMenuItem item;
            if (PlatGetMenuItem(menu, i, &item) && !item.mSeparator && PlatSjisToUtf8(item.mText.c_str()) == head) {
                found = item;
                ok = true;
                break;
            }
        }
        if (!ok) return false;
        if (slash == std::string::npos) {
            if (found.mSubmenu != 0 || found.mGrayed) return false;
            return PlatPostMessage(hwnd, WM_COMMAND, found.mId & 0xFFFFu, 0);
        }
        menu = found.mSubmenu;
        path = path.substr(slash + 1);
    }
    return false;
}

PlatWnd PlatCreateMenuStrip(PlatWnd owner, const char* className, PlatWndProc proc, int32_t width, int32_t height)
{
    PlatWindowDesc desc;
    desc.mClassName = className != nullptr ? className : "";
    desc.mTitle = desc.mClassName;
    desc.mStyle = WS_POPUP;
    desc.mClientWidth = width;
    desc.mClientHeight = height;
    desc.mParent = owner;
    desc.mProc = proc;
    desc.mLabel = "strip";
    const PlatWnd strip = PlatCreateOutsideWindow(desc, PlatOutsideWindowHooks{});
    if (strip == kNullWnd) return kNullWnd;
    std::lock_guard<std::mutex> lk(g_mxMenus);
    g_mapStrips[strip] = StripState{owner, false};
    return strip;
}

bool PlatShowMenuStrip(PlatWnd strip, bool show)
{
    StripState st;
    {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        auto it = g_mapStrips.find(strip);
        if (it == g_mapStrips.end()) return false;
        if (it->second.mShown == show) return true;
        st = it->second;
    }
    // While the user is in the row's menu the row stays, as the desktop's
    // menu loop holds the rest of the program meanwhile: the hide is refused.
    if (!show && !PlatIsHeadless() && PlatRunOnMain([&]() -> int64_t {
            void* native = PlatNativeOf(st.mOwner);
            return native != nullptr && PlatGtkStripMenuOpen(native) ? 1 : 0;
        }) != 0)
        return false;
    {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        auto it = g_mapStrips.find(strip);
        if (it == g_mapStrips.end()) return false;
        it->second.mShown = show;
        st = it->second;
    }
    PlatLogCall(std::string("MenuStrip(") + (show ? "show" : "hide") + ")");
    ShowStrip(strip, st, PlatGetMenu(strip));
    return true;
}

bool PlatTestMenuStripDropDown(PlatWnd strip, PlatRect* rect)
{
    PlatWnd owner = kNullWnd;
    {
        std::lock_guard<std::mutex> lk(g_mxMenus);
        auto it = g_mapStrips.find(strip);
        if (it == g_mapStrips.end()) return false;
        owner = it->second.mOwner;
    }
    if (PlatIsHeadless() || rect == nullptr) return false;
    return PlatRunOnMain([&]() -> int64_t {
        void* native = PlatNativeOf(owner);
        return native != nullptr && PlatGtkStripDropDownRect(native, rect) ? 1 : 0;
    }) != 0;
}

bool PlatTestMenuShown()
{
    return !PlatIsHeadless() && PlatRunOnMain([]() -> int64_t { return PlatGtkMenuShown() ? 1 : 0; }) != 0;
}

bool PlatIsMenuStripShown(PlatWnd strip)
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    auto it = g_mapStrips.find(strip);
    return it != g_mapStrips.end() && it->second.mShown;
}

void PlatResetMenus()
{
    std::lock_guard<std::mutex> lk(g_mxMenus);
    g_mapStrips.clear();
    g_aMenus.assign(1, MenuSlot{});
    g_mapBars.clear();
    g_dqChoices.clear();
    g_tray = TrayState{};
}
