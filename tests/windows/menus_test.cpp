// Menus headless: the tree built into native menus, order keys, deletes,
// the item report, popups and the tray icon reaching the scripts, and the
// fullscreen menu strip.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "include/layer_record.h"
#include "include/menu_item.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/display_modes.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/menus.h"
#include "support/engine_run.h"

namespace {

class Menus : public EngineRun {};

std::string Script(const std::string& body) { return "*SYSTEM_START\n" + body + "loop\n    wait frames = 1\nendloop\n"; }

// The tree of the bar: File (Open, a separator, Check), a hidden item and
// an empty group.
constexpr const char kBarItems[] =
    "menu_item path = \"bar/\", caption = \"Bar\", order = 1\n"
    "menu_item path = \"bar/file/\", caption = \"File\", order = 1\n"
    "menu_item path = \"bar/file/open\", caption = \"Open\", order = 1, command_id = 0x100000005\n"
    "menu_item path = \"bar/file/sep\", caption = \"\", order = 2\n"
    "menu_item path = \"bar/file/chk\", caption = \"Check\", order = 3, checked = 1, enabled = 0, command_id = 7\n"
    "menu_item path = \"bar/hidden\", caption = \"Hidden\", order = 2, visible = 0\n"
    "menu_item path = \"bar/empty/\", caption = \"Empty\", order = 3, command_id = 0x10002\n";

PlatMenuItem ItemAt(PlatMenu m, int32_t i)
{
    PlatMenuItem item;
    EXPECT_TRUE(PlatGetMenuItem(m, i, &item)) << i;
    return item;
}

// A layer of a size under the layer root (its pixels one colour).
LayerRecord* MakeLayer(const char* path, int32_t w, int32_t h)
{
    ObjectNode* node = CreateObjectNode(g_pLayerRoot, path, 0, 1);
    LayerRecord* r = node != nullptr ? CreateLayerRecord(node) : nullptr;
    if (r == nullptr) return nullptr;
    r->mWidth = w;
    r->mHeight = h;
    r->mPixels = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(w) * h, 4));
    for (int32_t i = 0; i < w * h; ++i) r->mPixels[i] = 0xFF336699u;
    return r;
}

}  // namespace

TEST_F(Menus, TheTreeBecomesTheMenuBar)
{
    ASSERT_TRUE(Start(Script(std::string(kBarItems) + "window index = 0, menu_bar = \"bar/\"\n")));
    Passes(1);
    const PlatMenu bar = PlatGetMenu(Hwnd(0));
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(bar, g_ahMenuSet[0][0]);
    ASSERT_EQ(PlatGetMenuItemCount(bar), 2);  // the hidden item is left out
    const PlatMenuItem file = ItemAt(bar, 0);
    EXPECT_EQ(file.mText, "File");
    ASSERT_NE(file.mSubmenu, 0u);
    EXPECT_EQ(file.mSubmenu, g_ahMenuSet[0][1]);
    const PlatMenuItem empty = ItemAt(bar, 1);
    EXPECT_EQ(empty.mSubmenu, 0u);  // a group without children is a plain item
    EXPECT_EQ(empty.mId, 0x10002u);
    ASSERT_EQ(PlatGetMenuItemCount(file.mSubmenu), 3);
    EXPECT_EQ(ItemAt(file.mSubmenu, 0).mId, 5u);  // the low 32 bits of the id
    const PlatMenuItem sep = ItemAt(file.mSubmenu, 1);
    EXPECT_TRUE(sep.mSeparator);
    EXPECT_TRUE(sep.mGrayed);  // a separator is always grayed
    const PlatMenuItem chk = ItemAt(file.mSubmenu, 2);
    EXPECT_TRUE(chk.mChecked);
    EXPECT_TRUE(chk.mGrayed);
    // The bar counts as frame: the client area lies below it.
    int32_t ex = 0, ey = 0;
    GetFrameExtra(Hwnd(0), &ex, &ey);
    // A chosen item arrives cut to 16 bits (0x10002 reads 2).
    ASSERT_TRUE(PlatTestActivateMenuItem(Hwnd(0), "Empty"));
    EXPECT_FALSE(PlatTestActivateMenuItem(Hwnd(0), "File/Check"));  // grayed
    Pump();
    EXPECT_EQ(g_llMenuCommand, 2);
    // More than 127 menus in a set: no bar.
    ObjectNode* big = CreateObjectNode(g_pMenuRoot, "M0/big", 1, 1);
    ASSERT_NE(big, nullptr);
    CreateMenuItemRecord(big, "Big");
    for (int32_t i = 0; i < 130; ++i) {
        const std::string g = "M0/big/g" + std::to_string(i);
        ObjectNode* n = CreateObjectNode(g_pMenuRoot, g.c_str(), 1, i + 1);
        CreateMenuItemRecord(n, "G");
        CreateMenuItemRecord(CreateObjectNode(g_pMenuRoot, (g + "/leaf").c_str(), 0, 1), "L");
    }
    EXPECT_EQ(SetWindowMenuBar("M0/big", Hwnd(0)), 0);
    EXPECT_EQ(PlatGetMenu(Hwnd(0)), 0u);
    int32_t ex2 = 0, ey2 = 0;
    GetFrameExtra(Hwnd(0), &ex2, &ey2);
    EXPECT_EQ(ey - ey2, PlatGetFrameMetrics().mMenu);
    EXPECT_EQ(ex, ex2);
    EXPECT_EQ(SetWindowMenuBar("", Hwnd(0)), 0);
    EXPECT_EQ(SetWindowMenuBar("M0/none/", Hwnd(0)), -1);
}

TEST_F(Menus, OrderKeysReportsAndDeletes)
{
    ASSERT_TRUE(Start("int a = 0\nint b = 0\nint c = 0\nint d = 0\nint e = 9\nint f = 9\nstring s = \"x\"\n" +
                      Script("menu_item path = \"g/\", caption = \"G\", order = 1\n"
                             "menu_item path = \"g/x\", caption = \"X\", order += 5\n"
                             "menu_item path = \"g/y\", caption = \"Y\", order = 4\n"
                             "menu_item path = \"g/y\", order -= 9\n"
                             "menu_item path = \"g/y\", caption = \"Why\"\n"
                             "menu_info out = a, path = \"g/x\", q_order = 1\n"
                             "menu_info out = b, path = \"g/y\", q_order = 1\n"
                             "menu_info out = c, path = \"g/x\", q_enabled = 1, q_order = 1\n"
                             "menu_info out = s, path = \"g/y\", q_caption = 1\n"
                             "menu_delete path = \"g/\"\n"
                             "menu_delete path = \"nothing/here\"\n"
                             "menu_info out = d, path = \"g/x\", q_exists = 1\n"
                             "menu_info out = e, path = \"g/\", q_exists = 1\n")));
    Passes(1);
    EXPECT_EQ(Var(0), 6);    // += 5 on a new item: base 1
    EXPECT_EQ(Var(1), 1);    // 4 - 9 is held at 1
    EXPECT_EQ(Var(2), 256);  // enabled comes before the order key
    EXPECT_STREQ(GetVarString(1006, 0), "Why");
    EXPECT_EQ(Var(3), 0);    // deleted with its group
    EXPECT_EQ(Var(4), 0);
    EXPECT_EQ(g_bQuitRequested.load(), 0);
}

struct ItemFailure {
    const char* mWhat;
    const char* mLine;
};

class MenuItemFailures : public EngineRun, public ::testing::WithParamInterface<ItemFailure> {};

TEST_P(MenuItemFailures, StopTheScript)
{
    ASSERT_TRUE(Start("string s = \"\"\n" + Script(GetParam().mLine)));
    PlatClearCallLog();
    Passes(1);
    EXPECT_TRUE(PlatCallLogHas("ErrorDialog("));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuItemFailures,
    ::testing::Values(ItemFailure{"NoCaption", "menu_item path = \"q\", order = 1\n"},
                      ItemFailure{"NoOrder", "menu_item path = \"q\", caption = \"Q\"\n"},
                      ItemFailure{"ExistsIntoAString",
                                  "menu_item path = \"q\", caption = \"Q\", order = 1\n"
                                  "menu_info out = s, path = \"q\", q_exists = 1\n"}),
    [](const ::testing::TestParamInfo<ItemFailure>& info) { return std::string(info.param.mWhat); });

TEST_F(Menus, APopupChoiceReachesTheScripts)
{
    ASSERT_TRUE(Start("int cmd = 0\n" +
                      Script("menu_item path = \"pop/\", caption = \"P\", order = 1\n"
                             "menu_item path = \"pop/a\", caption = \"A\", order = 1, command_id = 41\n"
                             "menu_popup path = \"pop/\", show = 1\n"
                             "loop\n    cmd = sys_menu_command\n    wait frames = 1\nendloop\n")));
    PlatTestPushMenuChoice(41);
    Passes(3);
    EXPECT_EQ(Var(0), 41);
    EXPECT_TRUE(PlatCallLogHas("TrackPopupMenu("));
    // The set is a bar whose single item leads to the popup.
    PlatMenuItem head;
    ASSERT_TRUE(PlatGetMenuItem(g_ahMenuSet[1][0], 0, &head));
    EXPECT_EQ(head.mText, "MENUSET");
    EXPECT_EQ(head.mSubmenu, g_ahMenuSet[1][1]);
}

TEST_F(Menus, TheTrayIcon)
{
    ASSERT_TRUE(Start(Script("menu_item path = \"tray/\", caption = \"T\", order = 1\n"
                             "menu_item path = \"tray/q\", caption = \"Quit\", order = 1, command_id = 9\n"
                             "wait frames = 2\n"
                             "tray_icon show = 1, tip = \"tip\", icon = \"big\"\n"
                             "tray_icon show = 1, icon = \"ico\", menu = \"tray/\"\n"
                             "wait frames = 2\n"
                             "tray_icon show = 0\ntray_icon show = 0\n")));
    ASSERT_NE(MakeLayer("W0/big", 32, 32), nullptr);
    ASSERT_NE(MakeLayer("W0/ico", 16, 16), nullptr);
    Passes(3);
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=null, text=\"ICON ERR.\r\nレイヤサイズが 16x16 ではありません。\""));
    EXPECT_TRUE(PlatCallLogHas("TrayIcon(add, tip=\"tip\", icon=program)"));
    EXPECT_TRUE(PlatCallLogHas("TrayIcon(modify, tip=\"tip\", icon=layer)"));
    EXPECT_TRUE(PlatTrayIconShown());
    PlatTestPushMenuChoice(9);
    ASSERT_TRUE(PlatTestTrayEvent(WM_RBUTTONUP));
    Passes(2);  // the message asks for the popup, the next frame shows it
    EXPECT_EQ(g_llMenuCommand, 9);
    Passes(3);
    EXPECT_FALSE(PlatTrayIconShown());
    EXPECT_EQ(LogCount("TrayIcon(delete"), 1);
}

TEST_F(Menus, TheFullscreenStripFollowsTheCursor)
{
    ASSERT_TRUE(Start(Script(std::string(kBarItems) + "window index = 0, menu_bar = \"bar/\"\n")));
    Passes(1);
    ASSERT_NE(g_hMenuBarWnd, kNullWnd);
    ASSERT_EQ(SetFullscreenMode(1), 1);
    EXPECT_EQ(PlatGetMenu(Hwnd(0)), 0u);
    EXPECT_NE(PlatGetMenu(g_hMenuBarWnd), 0u);
    PlatSetCursorPos(50, 3);
    Window(0)->mMouseY = 3;
    UpdateMenuBarWindow();
    EXPECT_TRUE(PlatIsMenuStripShown(g_hMenuBarWnd));
    // It spans the client width on the window's monitor.
    PlatRect r;
    ASSERT_TRUE(PlatGetWindowRect(g_hMenuBarWnd, &r));
    EXPECT_EQ(r.mRight - r.mLeft, g_nClientWidth);
    ASSERT_TRUE(PlatTestActivateMenuItem(g_hMenuBarWnd, "File/Open"));
    Pump();
    EXPECT_EQ(g_llMenuCommand, 5);
    PlatSetCursorPos(50, 300);
    Window(0)->mMouseY = 300;
    UpdateMenuBarWindow();
    EXPECT_FALSE(PlatIsMenuStripShown(g_hMenuBarWnd));
    EXPECT_EQ(SetFullscreenMode(0), 1);
    EXPECT_NE(PlatGetMenu(Hwnd(0)), 0u);
    EXPECT_EQ(PlatGetMenu(g_hMenuBarWnd), 0u);
}

TEST(MenuData, HandlesAndDestruction)
{
    PlatInit("kavren");
    const PlatMenu top = PlatCreateMenu();
    const PlatMenu sub = PlatCreateMenu();
    PlatMenuItem item;
    item.mText = "S";
    item.mSubmenu = sub;
    ASSERT_TRUE(PlatInsertMenuItem(top, 0, item));
    item.mSubmenu = top;
    EXPECT_FALSE(PlatInsertMenuItem(top, 0, item));  // never itself
    EXPECT_TRUE(PlatDestroyMenu(top));
    EXPECT_FALSE(PlatIsMenu(sub));  // destroyed with its parent
    EXPECT_FALSE(PlatDestroyMenu(top));
    EXPECT_EQ(PlatGetMenuItemCount(top), -1);
    const PlatMenu again = PlatCreateMenu();
    EXPECT_NE(again, top);  // a new generation
    EXPECT_FALSE(PlatInsertMenuItem(0, 0, item));
    EXPECT_EQ(PlatTrackPopupMenu(0, 0, 0, kNullWnd), 0u);
    PlatShutdown();
}

namespace {

// A bar whose items have mnemonics: a drop-down (after a two-byte caption),
// a plain item whose caption also holds an ampersand, a grayed drop-down.
constexpr const char kMnemonicBar[] =
    "menu_item path = \"keys/\", caption = \"keys\", order = 1\n"
    "menu_item path = \"keys/game/\", caption = \"ゲーム(&G)\", order = 1\n"
    "menu_item path = \"keys/game/full\", caption = \"フルスクリーン\", order = 1, command_id = 101\n"
    "menu_item path = \"keys/quit\", caption = \"A&&B &Quit\", order = 2, command_id = 9\n"
    "menu_item path = \"keys/gray/\", caption = \"&Hidden\", order = 3, enabled = 0\n"
    "menu_item path = \"keys/gray/x\", caption = \"x\", order = 1, command_id = 3\n"
    "window index = 0, menu_bar = \"keys/\"\n";

constexpr uint64_t kVkMenu = 0x12, kVkF10 = 0x79;

// A system key as the desktop delivers it (with Alt held but for F10 and
// Alt itself), then the messages it leads to; the bar's items opened by it.
std::vector<std::string> PressSystemKey(PlatWnd hwnd, uint64_t vk, const std::function<bool()>& pump)
{
    PlatClearCallLog();
    const bool alt = vk != kVkMenu && vk != kVkF10;
    PlatPostMessage(hwnd, WM_SYSKEYDOWN, vk, static_cast<int64_t>(1u | (alt ? 1u << 29 : 0u)));
    pump();
    std::vector<std::string> opened;
    for (const std::string& line : PlatGetCallLog())
        if (line.rfind("MenuKey(", 0) == 0) opened.push_back(line.substr(line.find(", ") + 2));
    return opened;
}

}  // namespace

// Alt with a letter opens the bar's item of that mnemonic, whatever its
// case; an item without a drop-down is chosen. F10 and Alt pressed alone,
// a letter no item has, an ampersand doubled in a caption and a grayed item
// open nothing.
TEST_F(Menus, AltWithAMnemonicOpensItsItem)
{
    ASSERT_TRUE(Start(Script(kMnemonicBar)));
    Passes(1);
    ASSERT_NE(PlatGetMenu(Hwnd(0)), 0u);
    struct Case {
        const char* mName;
        uint64_t mVk;
        std::vector<std::string> mOpened;
        int64_t mCommand;
    };
    const Case cases[] = {
        {"Alt+G", 'G', {"item=0)"}, 0},
        {"Alt+Q", 'Q', {"item=1)"}, 9},
        {"Alt+B", 'B', {}, 0},
        {"Alt+H", 'H', {}, 0},
        {"Alt+X", 'X', {}, 0},
        {"F10", kVkF10, {}, 0},
        {"Alt", kVkMenu, {}, 0},
    };
    for (const Case& c : cases) {
        g_llMenuCommand = 0;
        EXPECT_EQ(PressSystemKey(Hwnd(0), c.mVk, [this] { return Pump(); }), c.mOpened) << c.mName;
        EXPECT_EQ(g_llMenuCommand, c.mCommand) << c.mName;
    }
}

// Alt+Space opens the window menu of the title bar (the window's system
// key), with a menu bar or without; a fullscreen window, which shows no
// title bar, opens none.
TEST_F(Menus, AltSpaceOpensTheWindowMenu)
{
    ASSERT_TRUE(Start(Script(kMnemonicBar)));
    Passes(1);
    auto windowMenus = [this] {
        PlatClearCallLog();
        PlatPostMessage(Hwnd(0), WM_SYSKEYDOWN, ' ', static_cast<int64_t>(1u | 1u << 29));
        Pump();
        size_t n = 0;
        for (const std::string& line : PlatGetCallLog()) n += line.rfind("WindowMenuKey(", 0) == 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(windowMenus(), 1u);
    ASSERT_EQ(SetFullscreenMode(1), 1);
    EXPECT_EQ(windowMenus(), 0u);
    ASSERT_EQ(SetFullscreenMode(0), 1);
    EXPECT_EQ(windowMenus(), 1u);
}

// In fullscreen the bar is the strip along the top: Alt with a mnemonic
// brings it down with the item open, and it goes once the cursor is away
// and no menu of it is open.
TEST_F(Menus, AltWithAMnemonicBringsTheFullscreenStripDown)
{
    ASSERT_TRUE(Start(Script(kMnemonicBar)));
    Passes(1);
    ASSERT_EQ(SetFullscreenMode(1), 1);
    PlatSetCursorPos(50, 300);
    Window(0)->mMouseY = 300;
    UpdateMenuBarWindow();
    ASSERT_FALSE(PlatIsMenuStripShown(g_hMenuBarWnd));
    EXPECT_EQ(PressSystemKey(Hwnd(0), 'G', [this] { return Pump(); }), std::vector<std::string>{"item=0)"});
    EXPECT_TRUE(PlatIsMenuStripShown(g_hMenuBarWnd));
    g_llMenuCommand = 0;
    PressSystemKey(Hwnd(0), 'Q', [this] { return Pump(); });
    EXPECT_EQ(g_llMenuCommand, 9);
    UpdateMenuBarWindow();
    EXPECT_FALSE(PlatIsMenuStripShown(g_hMenuBarWnd));
    EXPECT_EQ(SetFullscreenMode(0), 1);
}
