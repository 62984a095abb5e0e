// Game windows on a (virtual) display with a window manager (openbox), used
// with the mouse through the X server as a user would: the fullscreen menu
// row works with the mouse, the title bar's maximise button maximises and
// restores after fullscreen, border drags of one edge keep the game's shape
// once the manager lets the window go, and the auto-hidden cursor comes back
// when the mouse moves over the game whichever window has the focus; the
// menus open by their mnemonics with the keyboard; a box
// the runtime opens by itself stands over the game in every window state,
// the tray menu of a minimised game leaves it minimised, the largest window
// keeps its frame on the monitor, a return from fullscreen puts the window
// where it was, and a screen saver's window is kept above and covers the
// screen; a box that comes while the game is minimised comes back over it,
// boxes are only moved and closed, and Alt+Space opens the title bar's menu
// where the manager passes it on. These
// run on a display of their own (ctest "gui_wm"): the toolkit checks for a
// manager once and keeps the answer a while.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gui/desktop_drive.h"
#include "gui/game_gui.h"
#include "gui/sample_fixture.h"
#include "gui/x_screen.h"
#include "include/engine_state.h"
#include "include/script_variable.h"
#include "platform/dialog.h"
#include "platform/menus.h"
#include "platform/test_controls.h"
#include "platform/user_dialogs.h"
#include "shell/single_file.h"
#include "windows/menu_bar.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"
#include "windows/window_proc.h"

namespace {

std::atomic<int32_t> g_nWmSizeEnds{0};
PlatWndProc g_pfnWmGameProc = nullptr;

int64_t WmCountingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_EXITSIZEMOVE) ++g_nWmSizeEnds;
    return g_pfnWmGameProc(hwnd, msg, wParam, lParam);
}

std::string XdoPoint(int32_t x, int32_t y) { return std::to_string(x) + " " + std::to_string(y); }

std::string Centre(const PlatRect& r) { return XdoPoint((r.mLeft + r.mRight) / 2, (r.mTop + r.mBottom) / 2); }

class WmGui : public GameGuiTest {
protected:
    static void SetUpTestSuite() { sManaged = WindowManager::Start(&sWhy); }
    static void TearDownTestSuite() { WindowManager::Stop(); }
    void SetUp() override
    {
        if (!XdoInstalled()) GTEST_SKIP() << "xdotool is not installed";
        if (!sManaged) GTEST_SKIP() << "no window manager: " << sWhy;
        GameGuiTest::SetUp();
        g_nWmSizeEnds = 0;
    }
    bool MakeGame(const std::string& title, const std::string& script)
    {
        return BuildScriptGame("title = \"" + title + "\"\nwidth = 320\nheight = 240\nvisible = 1\nsound = 0\nresizable = 1\n",
                               script);
    }
    // Once the main window shows and has the focus, its procedure is
    // counted; false when that did not come.
    static bool MainWindowReady()
    {
        if (!WaitMainWindowShown() || !WaitFor([] { return g_apWindows[0]->mActive != 0; }, 20000)) {
            g_bQuitRequested = 1;
            return false;
        }
        WaitFrames(5);
        g_pfnWmGameProc = PlatSetWindowProc(g_apWindows[0]->mHwnd, WmCountingProc);
        return true;
    }
    static bool Close(const char* title)
    {
        PlatTestCloseToplevel(title);
        return WaitFor([] { return PlatTestPressDialogButton(IDYES); }, 10000);
    }
    static inline bool sManaged = false;
    static inline std::string sWhy;
};

}  // namespace

// Fullscreen: the menu row comes down at the top edge, its menu opens with a
// click and stays open while the mouse goes down to an item, whose click
// reaches the script (and not the game). Back in a window the title bar's
// maximise button maximises the window and restores it.
TEST_F(WmGui, FullscreenMenuRowWithTheMouseThenMaximiseAndRestore)
{
    ASSERT_TRUE(MakeGame("kvwm menus",
                         "int got = 0\nint clicks = 0\nint cmd = 0\n"
                         "*SYSTEM_START\n"
                         "    menu_item path = \"bar/\", caption = \"bar\", order = 1\n"
                         "    menu_item path = \"bar/game/\", caption = \"Game\", order = 1\n"
                         "    menu_item path = \"bar/game/a\", caption = \"Alpha\", order = 1, command_id = 301\n"
                         "    menu_item path = \"bar/game/b\", caption = \"Beta\", order = 2, command_id = 302\n"
                         "    menu_item path = \"bar/game/c\", caption = \"Gamma\", order = 3, command_id = 303\n"
                         "    window index = 0, menu_bar = \"bar/\"\n"
                         "    wait frames = 10\n"
                         "    window index = 0, fullscreen = 1\n"
                         "    loop\n"
                         "        cmd = sys_menu_command\n"
                         "        if cmd != 0\n"
                         "            sys_menu_command = 0\n"
                         "            got = cmd\n"
                         "            window index = 0, fullscreen = 0\n"
                         "        endif\n"
                         "        if sys_key_hold_1 == 1 && got == 0\n"
                         "            clicks += 1\n"
                         "        endif\n"
                         "        wait frames = 1\n"
                         "    endloop\n"));
    struct Seen {
        bool mFullscreen = false, mRow = false, mOpen = false, mStayedOpen = false, mWindowed = false;
        bool mButton = false, mMaximized = false, mRestored = false, mDone = false;
        int32_t mW = 0, mH = 0;
        int64_t mGot = 0, mClicks = -1;
    } seen;
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        // Fullscreen once the window covers the monitor from its corner.
        PlatRect client;
        int32_t x0 = -1, y0 = -1;
        seen.mFullscreen = WaitFor([&] {
            x0 = y0 = 0;
            return g_bFullscreen != 0 && PlatClientToScreen(main, &x0, &y0) && x0 == 0 && y0 == 0 &&
                   PlatGetClientRect(main, &client) && client.mRight > 640;
        }, 20000);
        // The top edge brings the row; a click on its first item opens the menu.
        Xdo("mousemove " + XdoPoint(x0 + 30, y0));
        seen.mRow = WaitFor([] { return PlatIsMenuStripShown(g_hMenuBarWnd); }, 10000);
        Xdo("mousemove " + XdoPoint(x0 + 20, y0 + 6) + " click 1");
        PlatRect drop;
        seen.mOpen = WaitFor([&] { return PlatTestMenuStripDropDown(g_hMenuBarWnd, &drop); }, 10000);
        SaveScreenshot("wm_menu_row_open.png");
        if (!seen.mOpen) {
            g_bQuitRequested = 1;
            return;
        }
        // Down to the third item in steps, each a few frames long: the row
        // and its menu stay.
        const int32_t itemX = (drop.mLeft + drop.mRight) / 2;
        const int32_t itemY = drop.mTop + (drop.mBottom - drop.mTop) * 5 / 6;
        for (int32_t y = y0 + 6; y < itemY; y += 8) {
            Xdo("mousemove " + XdoPoint(itemX, y));
            WaitFrames(3);
        }
        Xdo("mousemove " + XdoPoint(itemX, itemY));
        WaitFrames(3);
        seen.mStayedOpen = PlatTestMenuStripDropDown(g_hMenuBarWnd, &drop);
        SaveScreenshot("wm_menu_row_item.png");
        Xdo("click 1");
        seen.mWindowed = WaitFor([] { return GetVarInt(1000, 0) != 0 && g_bFullscreen == 0; }, 20000);
        seen.mGot = GetVarInt(1000, 0);
        seen.mClicks = GetVarInt(1001, 0);

        // Maximise and restore with the title bar's button.
        PlatRect button;
        seen.mButton = WaitFor([&] { return PlatTestTitleButtonRect(main, "maximize", &button); }, 10000);
        if (seen.mButton) {
            int32_t w0 = 0, h0 = 0;
            ClientSize(main, &w0, &h0);
            Xdo("mousemove " + Centre(button) + " click 1");
            seen.mMaximized = WaitFor([&] { return g_bMaximized != 0 && PlatGetClientRect(main, &client) &&
                                                   client.mRight > w0; }, 20000);
            SaveScreenshot("wm_maximized.png");
            PlatTestTitleButtonRect(main, "maximize", &button);
            Xdo("mousemove " + Centre(button) + " click 1");
            // Back at the size it had before.
            seen.mRestored = WaitFor([&] { return g_bMaximized == 0 && ClientSize(main, &seen.mW, &seen.mH) &&
                                                  seen.mW == w0 && seen.mH == h0; }, 20000);
        }
        seen.mDone = Close("kvwm menus");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);
    ASSERT_TRUE(seen.mFullscreen);
    EXPECT_TRUE(seen.mRow);
    ASSERT_TRUE(seen.mOpen);
    EXPECT_TRUE(seen.mStayedOpen);
    EXPECT_EQ(seen.mGot, 303);    // the item's command
    EXPECT_EQ(seen.mClicks, 0);   // no click reached the game
    EXPECT_TRUE(seen.mWindowed);
    EXPECT_TRUE(seen.mButton);
    EXPECT_TRUE(seen.mMaximized);
    EXPECT_TRUE(seen.mRestored) << seen.mW << "x" << seen.mH;
}

// The menus by keyboard, with real keys: Alt with the mnemonic of the bar's
// item opens its menu and Escape closes it, a mnemonic in the menu chooses;
// F10 and Alt pressed alone open nothing. In fullscreen the same keys bring
// the menu row down with its menu open.
TEST_F(WmGui, AltWithAMnemonicOpensTheMenuF10AndAltAloneDoNot)
{
    ASSERT_TRUE(MakeGame("kvwm keys",
                         "int got = 0\nint cmd = 0\n"
                         "*SYSTEM_START\n"
                         "    menu_item path = \"bar/\", caption = \"bar\", order = 1\n"
                         "    menu_item path = \"bar/game/\", caption = \"ゲーム(&G)\", order = 1\n"
                         "    menu_item path = \"bar/game/a\", caption = \"&Alpha\", order = 1, command_id = 301\n"
                         "    menu_item path = \"bar/game/b\", caption = \"&Beta\", order = 2, command_id = 302\n"
                         "    window index = 0, menu_bar = \"bar/\"\n"
                         "    loop\n"
                         "        cmd = sys_menu_command\n"
                         "        if cmd != 0\n"
                         "            sys_menu_command = 0\n"
                         "            got = cmd\n"
                         "            if cmd == 302\n"
                         "                window index = 0, fullscreen = 1\n"
                         "            endif\n"
                         "            if cmd == 301\n"
                         "                window index = 0, fullscreen = 0\n"
                         "            endif\n"
                         "        endif\n"
                         "        wait frames = 1\n"
                         "    endloop\n"));
    struct Seen {
        bool mF10Menu = true, mAltMenu = true, mKeysCame = false, mOpen = false, mClosed = false, mKeysBack = false;
        bool mFullscreen = false, mRowOpen = false, mWindowed = false, mRowGone = false, mDone = false;
        int64_t mFirst = 0, mSecond = 0;
    } seen;
    // A plain key that the game sees: everything typed before it has been handled.
    auto typedThrough = [](const char* key, int32_t vk) {
        Xdo(std::string("key ") + key);
        return WaitFor([vk] { return g_nLastKeyDown == vk; }, 10000);
    };
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        Xdo("key F10");
        seen.mKeysCame = typedThrough("x", 'X');
        seen.mF10Menu = PlatTestMenuShown();
        Xdo("key alt");
        seen.mKeysCame = typedThrough("y", 'Y') && seen.mKeysCame;
        seen.mAltMenu = PlatTestMenuShown();

        Xdo("key alt+g");
        seen.mOpen = WaitFor([] { return PlatTestMenuShown(); }, 10000);
        SaveScreenshot("wm_keys_menu.png");
        Xdo("key Escape");
        seen.mClosed = WaitFor([] { return !PlatTestMenuShown(); }, 10000);
        seen.mKeysBack = typedThrough("z", 'Z');

        Xdo("key alt+g");
        WaitFor([] { return PlatTestMenuShown(); }, 10000);
        Xdo("key b");
        seen.mFullscreen = WaitFor([] { return GetVarInt(1000, 0) == 302 && g_bFullscreen != 0; }, 20000);
        seen.mFirst = GetVarInt(1000, 0);
        // The row is up while the cursor is away from the top edge.
        int32_t x = 300, y = 300;
        PlatClientToScreen(g_apWindows[0]->mHwnd, &x, &y);
        Xdo("mousemove " + XdoPoint(x, y));
        WaitFor([] { return !PlatIsMenuStripShown(g_hMenuBarWnd); }, 10000);
        Xdo("key alt+g");
        PlatRect drop;
        seen.mRowOpen = WaitFor([&] { return PlatTestMenuStripDropDown(g_hMenuBarWnd, &drop); }, 10000);
        SaveScreenshot("wm_keys_row.png");
        Xdo("key a");
        seen.mWindowed = WaitFor([] { return GetVarInt(1000, 0) == 301 && g_bFullscreen == 0; }, 20000);
        seen.mSecond = GetVarInt(1000, 0);
        seen.mRowGone = WaitFor([] { return !PlatIsMenuStripShown(g_hMenuBarWnd); }, 10000);
        seen.mDone = Close("kvwm keys");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);
    EXPECT_TRUE(seen.mKeysCame);
    EXPECT_FALSE(seen.mF10Menu);
    EXPECT_FALSE(seen.mAltMenu);
    EXPECT_TRUE(seen.mOpen);
    EXPECT_TRUE(seen.mClosed);
    EXPECT_TRUE(seen.mKeysBack);
    EXPECT_EQ(seen.mFirst, 302);
    EXPECT_TRUE(seen.mFullscreen);
    EXPECT_TRUE(seen.mRowOpen);
    EXPECT_EQ(seen.mSecond, 301);
    EXPECT_TRUE(seen.mWindowed);
    EXPECT_TRUE(seen.mRowGone);
}

// A drag of one edge, each way: the manager sizes the window as the mouse
// goes, and the window takes the shape the game keeps once the drag ends.
TEST_F(WmGui, OneEdgeDragsEitherWayKeepTheShape)
{
    ASSERT_TRUE(MakeGame("kvwm edges", "*SYSTEM_START\n    loop\n        wait frames = 1\n    endloop\n"));
    const std::vector<EdgeDrag> drags = {{'r', -80}, {'r', 80}, {'b', -60}, {'b', 60}};
    std::vector<DragResult> results;
    bool done = false;
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        for (const EdgeDrag& d : drags) results.push_back(DragFrameEdge(g_apWindows[0]->mHwnd, d, g_nWmSizeEnds));
        SaveScreenshot("wm_edges.png");
        done = Close("kvwm edges");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    ExpectEdgeDrags(drags, results);
}

// The cursor hides after its rest over the game and a move brings it back:
// with the game's window focused, another program's, or the game's second
// window (the game goes on meanwhile: it runs in the background).
TEST_F(WmGui, TheHiddenCursorComesBackWhenTheMouseMovesWhicheverWindowHasTheFocus)
{
    ASSERT_TRUE(MakeGame("kvwm cursor",
                         "*SYSTEM_START\n"
                         "    window index = 1, title = \"kvwm sub\", width = 120, height = 90, x = 20, y = 20\n"
                         "    cursor mode = 1, idle_ms = 300\n"
                         "    loop\n        wait frames = 1\n    endloop\n"));
    XScreen screen;
    ASSERT_TRUE(screen.Open());
    const uint64_t other = screen.MakeWindow("kvwm other", 1000, 800, 120, 90);
    ASSERT_NE(other, 0u);
    struct Phase {
        const char* mName;
        std::string mActivate;  // xdotool's arguments that give it the focus
        bool mMainActive;
        bool mHidden = false, mShown = false;
    };
    std::vector<Phase> phases = {
        {"the game's window", "search --onlyvisible --name \"^kvwm cursor$\" windowactivate", true},
        {"another program's window", "windowactivate " + std::to_string(other), false},
        {"the game's other window", "search --onlyvisible --name \"^kvwm sub$\" windowactivate", false},
    };
    bool done = false;
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        for (Phase& p : phases) {
            Xdo(p.mActivate);
            WaitFor([&] { return (g_apWindows[0]->mActive != 0) == p.mMainActive; }, 10000);
            int32_t x = 160, y = 120;
            PlatClientToScreen(main, &x, &y);
            Xdo("mousemove " + XdoPoint(x, y));
            p.mHidden = WaitFor([&] { return !screen.CursorVisible(); }, 20000);
            Xdo("mousemove_relative -- 3 2");
            p.mShown = WaitFor([&] { return screen.CursorVisible(); }, 10000);
        }
        Xdo("search --onlyvisible --name \"^kvwm cursor$\" windowactivate");
        done = Close("kvwm cursor");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    for (const Phase& p : phases) {
        EXPECT_TRUE(p.mHidden) << p.mName << ": the cursor did not hide";
        EXPECT_TRUE(p.mShown) << p.mName << ": the cursor stayed hidden after the move";
    }
}

namespace {

// How much of a rectangle of the screen shows something other than black
// (the games below show black), 0 to 1.
double ShownPart(XScreen& screen, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const std::vector<uint32_t> px = screen.Grab(x, y, w, h);
    if (px.empty()) return 0.0;
    size_t lit = 0;
    for (uint32_t p : px) lit += p != 0 ? 1 : 0;
    return static_cast<double>(lit) / static_cast<double>(px.size());
}

}  // namespace

// Boxes the runtime opens by itself, with no window named as their owner,
// each opened by a key pressed in the game (T: the movie's frame-buffer box,
// system modal as every box of the runtime's own; I: the tray icon's size
// box), stand over the game whatever state its window is in: each heads the
// manager's stacking, is transient for the game's window and centred over
// it, the screen shows it, Enter answers it and the game goes on.
TEST_F(WmGui, BoxesTheRuntimeOpensStandOverTheGameInEveryWindowState)
{
    ASSERT_TRUE(MakeGame("kvwm boxes",
                         "int mode = 1\nint shown = 1\nint done = 0\nint frames = 0\nint held_t = 0\nint held_i = 0\n"
                         "*SYSTEM_START\n"
                         "    window index = 1, title = \"kvwm sub\", width = 120, height = 90, x = 20, y = 20\n"
                         "    layer name = \"big\", image = \"clear\", width = 32, height = 32, order = 1\n"
                         "    layer name = \"movie\", image = \"clear\", width = 160, height = 120, order = 2\n"
                         "    loop\n"
                         "        if mode != shown\n"
                         "            if mode == 1 && shown == 2\n"
                         "                window index = 0, maximize_toggle = 1\n"
                         "            elif mode == 1\n"
                         "                window index = 0, fullscreen = 0\n"
                         "            elif mode == 2\n"
                         "                window index = 0, maximize_toggle = 1\n"
                         "            else\n"
                         "                window index = 0, fullscreen = 1\n"
                         "            endif\n"
                         "            shown = mode\n"
                         "        endif\n"
                         "        if sys_key_hold_84 == 1\n"
                         "            if held_t == 0\n"
                         "                theora_play layer = \"movie\", file = \"movies/intro.ogv\"\n"
                         "                done += 1\n"
                         "            endif\n"
                         "            held_t = 1\n"
                         "        else\n"
                         "            held_t = 0\n"
                         "        endif\n"
                         "        if sys_key_hold_73 == 1\n"
                         "            if held_i == 0\n"
                         "                tray_icon show = 1, icon = \"big\"\n"
                         "                done += 1\n"
                         "            endif\n"
                         "            held_i = 1\n"
                         "        else\n"
                         "            held_i = 0\n"
                         "        endif\n"
                         "        frames += 1\n"
                         "        wait frames = 1\n"
                         "    endloop\n"));
    std::filesystem::create_directories(mGame / "movies");
    std::filesystem::copy_file(std::filesystem::path(KAVREN_SAMPLE_GAME_DIR) / "movies" / "intro.ogv",
                               mGame / "movies" / "intro.ogv", std::filesystem::copy_options::overwrite_existing);
    XScreen screen;
    ASSERT_TRUE(screen.Open());
    struct Box {
        std::string mWhat;
        bool mOnTop = false, mTransient = false, mCentred = false, mSeen = false, mAnswered = false;
        std::string mWhere;
    };
    struct State {
        const char* mName;
        int32_t mMode;            // 1 windowed, 2 maximised, 3 fullscreen
        uint8_t mChangeMode;      // fullscreen changes the display mode (to the game's size)
        bool mReached = false, mPassed = true, mGoesOn = false;  // passed: the script went past each key's boxes
        std::vector<Box> mBoxes;
    };
    std::vector<State> states = {
        {"windowed", 1, 0},
        {"maximised", 2, 0},
        {"windowed again", 1, 0},
        {"fullscreen", 3, 0},
        {"windowed after fullscreen", 1, 0},
        {"fullscreen in the game's display mode", 3, 1},
    };
    bool done = false;
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        const uint64_t game = screen.Find("kvwm boxes");
        int32_t asked = 0;
        for (State& st : states) {
            g_bChangeDisplayMode = st.mChangeMode;
            SetVarInt(1000, 0, st.mMode);
            PlatRect client;
            st.mReached = WaitFor([&] {
                int32_t x = 0, y = 0;
                switch (st.mMode) {
                case 1: return g_bFullscreen == 0 && g_bMaximized == 0 && !PlatIsZoomed(main);
                case 2: return g_bMaximized != 0 && PlatGetClientRect(main, &client) && client.mRight > 320;
                default:
                    return g_bFullscreen != 0 && PlatClientToScreen(main, &x, &y) && x == 0 && y == 0 &&
                           PlatGetClientRect(main, &client) && client.mRight > 320;
                }
            }, 20000);
            WaitFrames(10);
            for (const char* key : {"t", "i"}) {
                // The game's window has the focus and the user's latest input.
                Xdo("search --onlyvisible --name \"^kvwm boxes$\" windowactivate --sync");
                ++asked;
                Xdo(std::string("key ") + key);
                // Every box the key brings, until the script has gone past them.
                for (;;) {
                    uint64_t box = 0;
                    if (!WaitFor([&] { return (box = screen.FindDialog()) != 0 || GetVarInt(1002, 0) == asked; }, 20000)) {
                        st.mPassed = false;
                        break;
                    }
                    if (box == 0) break;
                    Box b;
                    b.mWhat = std::string(key) + " #" + std::to_string(st.mBoxes.size() + 1);
                    b.mOnTop = WaitFor([&] {
                        const std::vector<uint64_t> stack = screen.Stacking();
                        return !stack.empty() && stack.back() == box;
                    }, 10000);
                    b.mTransient = screen.TransientFor(box) == game;
                    int32_t bx = 0, by = 0, bw = 0, bh = 0, gx = 0, gy = 0, gw = 0, gh = 0;
                    if (screen.Geometry(box, false, &bx, &by, &bw, &bh) &&
                        screen.Geometry(game, false, &gx, &gy, &gw, &gh)) {
                        const int32_t dx = (bx + bw / 2) - (gx + gw / 2), dy = (by + bh / 2) - (gy + gh / 2);
                        b.mCentred = std::abs(dx) <= 40 && std::abs(dy) <= 40;
                        b.mWhere = "box " + std::to_string(bx) + "," + std::to_string(by) + " " + std::to_string(bw) +
                                   "x" + std::to_string(bh) + ", game " + std::to_string(gx) + "," + std::to_string(gy) +
                                   " " + std::to_string(gw) + "x" + std::to_string(gh);
                        // Drawn once it is up: most of it shows something, not the game's black.
                        b.mSeen = WaitFor([&] { return ShownPart(screen, bx, by, bw, bh) > 0.9; }, 10000);
                    }
                    SaveScreenshot(("wm_box_" + std::to_string(st.mMode) + "_" + std::to_string(asked) + "_" +
                                    std::to_string(st.mBoxes.size()) + ".png").c_str());
                    // Enter, as a player who sees the box presses it.
                    Xdo("key Return");
                    b.mAnswered = WaitFor([&] { return screen.FindDialog() != box; }, 10000);
                    if (!b.mAnswered) PlatTestPressDialogButton(IDOK);
                    st.mBoxes.push_back(b);
                    if (st.mBoxes.size() > 8) break;
                }
            }
            const int64_t frames = GetVarInt(1003, 0);
            st.mGoesOn = WaitFor([&] { return GetVarInt(1003, 0) > frames + 5; }, 10000);
        }
        g_bChangeDisplayMode = 1;
        SetVarInt(1000, 0, 1);
        WaitFor([] { return g_bFullscreen == 0; }, 20000);
        done = Close("kvwm boxes");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    for (const State& st : states) {
        SCOPED_TRACE(st.mName);
        EXPECT_TRUE(st.mReached);
        EXPECT_TRUE(st.mPassed);
        EXPECT_GE(st.mBoxes.size(), 2u);   // one box at least for each key
        for (const Box& b : st.mBoxes) {
            SCOPED_TRACE(b.mWhat);
            EXPECT_TRUE(b.mOnTop);
            EXPECT_TRUE(b.mTransient);
            EXPECT_TRUE(b.mCentred) << b.mWhere;
            EXPECT_TRUE(b.mSeen) << b.mWhere;
            EXPECT_TRUE(b.mAnswered);
        }
        EXPECT_TRUE(st.mGoesOn);
    }
}

// A right click on the tray icon while the game is minimised opens the tray
// menu and leaves the window minimised: bringing it forward does not
// restore it.
TEST_F(WmGui, TheTrayMenuOfAMinimisedGameLeavesItMinimised)
{
    ASSERT_TRUE(MakeGame("kvwm tray",
                         "*SYSTEM_START\n"
                         "    menu_item path = \"tray/\", caption = \"tray\", order = 1\n"
                         "    menu_item path = \"tray/a\", caption = \"Alpha\", order = 1, command_id = 301\n"
                         "    tray_icon show = 1, tip = \"kvwm tray\", menu = \"tray/\"\n"
                         "    loop\n        wait frames = 1\n    endloop\n"));
    XScreen screen;
    ASSERT_TRUE(screen.Open());
    bool minimised = false, menu = false, stayed = false, hidden = false, done = false;
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        const uint64_t game = screen.Find("kvwm tray");
        Xdo("windowminimize " + std::to_string(game));
        minimised = WaitFor([&] { return PlatIsIconic(main) && screen.Find("kvwm tray") == 0; }, 20000);
        // What the icon posts for a right click (its button's release).
        PlatPostMessage(main, 0x040A, 123, WM_RBUTTONUP);
        menu = WaitFor([&] { return screen.Find("") != 0; }, 20000);
        SaveScreenshot("wm_tray_menu_minimised.png");
        WaitFrames(10);
        stayed = PlatIsIconic(main);
        hidden = screen.Find("kvwm tray") == 0;
        Xdo("key Escape");
        WaitFor([&] { return screen.Find("") == 0; }, 10000);
        PlatShowWindow(main, SW_RESTORE);
        WaitFor([&] { return !PlatIsIconic(main) && screen.Find("kvwm tray") != 0; }, 20000);
        done = Close("kvwm tray");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    ASSERT_TRUE(minimised);
    EXPECT_TRUE(menu);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(hidden);
}

// The largest window a game asks for (aspect width beyond the monitor) keeps
// its whole frame on the monitor, its close button reachable, and the
// game's shape; and a return from fullscreen puts the window exactly where
// it was, the first time as every time after.
TEST_F(WmGui, TheLargestWindowKeepsItsFrameOnTheMonitorAndFullscreenReturnsWhereItWas)
{
    ASSERT_TRUE(MakeGame("kvwm largest",
                         "int step = 0\n"
                         "*SYSTEM_START\n"
                         "    loop\n"
                         "        if step == 1\n"
                         "            step = 0\n"
                         "            window index = 0, aspect_width = 10000\n"
                         "        endif\n"
                         "        if step == 2\n"
                         "            step = 0\n"
                         "            window index = 0, aspect_width = 320\n"
                         "        endif\n"
                         "        if step == 3\n"
                         "            step = 0\n"
                         "            window index = 0, fullscreen = 1\n"
                         "        endif\n"
                         "        if step == 4\n"
                         "            step = 0\n"
                         "            window index = 0, fullscreen = 0\n"
                         "        endif\n"
                         "        wait frames = 1\n"
                         "    endloop\n"));
    XScreen screen;
    ASSERT_TRUE(screen.Open());
    struct Seen {
        bool mLargest = false, mOnMonitor = false, mCloseShown = false, mShape = false, mDone = false;
        std::string mLargestWhere;
        std::vector<std::string> mRounds;
        std::vector<bool> mSame;
    } seen;
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        const uint64_t game = screen.Find("kvwm largest");
        PlatMonitorInfo monitor;
        PlatGetMonitorInfo(0, &monitor);
        const PlatRect& m = monitor.mRect;
        auto frameOf = [&](int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
            return screen.Geometry(game, true, x, y, w, h);
        };
        // Asked for beyond the monitor: the window grows until its frame
        // meets the monitor's edge, and stays within it.
        int32_t w0 = 0, h0 = 0;
        ClientSize(main, &w0, &h0);
        SetVarInt(1000, 0, 1);
        int32_t x = 0, y = 0, w = 0, h = 0;
        seen.mLargest = WaitFor([&] {
            int32_t cw = 0, ch = 0;
            return ClientSize(main, &cw, &ch) && cw > 2 * w0 && frameOf(&x, &y, &w, &h);
        }, 20000);
        WaitFrames(10);
        seen.mOnMonitor = WaitFor([&] {
            return frameOf(&x, &y, &w, &h) && x >= m.mLeft && y >= m.mTop && x + w <= m.mRight && y + h <= m.mBottom &&
                   (x + w == m.mRight || y + h == m.mBottom || x == m.mLeft || y == m.mTop);
        }, 10000);
        int32_t cw = 0, ch = 0;
        ClientSize(main, &cw, &ch);
        seen.mShape = KeepsShape(cw, ch);
        PlatRect close;
        seen.mCloseShown = WaitFor([&] { return PlatTestTitleButtonRect(main, "close", &close); }, 10000) &&
                           close.mLeft >= m.mLeft && close.mTop >= m.mTop && close.mRight <= m.mRight &&
                           close.mBottom <= m.mBottom;
        seen.mLargestWhere = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                             std::to_string(h) + ", client " + std::to_string(cw) + "x" + std::to_string(ch) +
                             ", close " + std::to_string(close.mLeft) + "," + std::to_string(close.mTop) + "-" +
                             std::to_string(close.mRight) + "," + std::to_string(close.mBottom);
        SaveScreenshot("wm_largest.png");
        // Back to a small window away from the corner, then three rounds of
        // fullscreen and back.
        SetVarInt(1000, 0, 2);
        WaitFor([&] { return ClientSize(main, &cw, &ch) && cw == 320; }, 20000);
        Xdo("windowmove " + std::to_string(game) + " 200 150");
        int32_t bx = 0, by = 0, bw = 0, bh = 0;
        WaitFor([&] { return frameOf(&bx, &by, &bw, &bh) && bx != x && by != y; }, 10000);
        WaitFrames(10);
        frameOf(&bx, &by, &bw, &bh);
        for (int round = 0; round < 3; ++round) {
            SetVarInt(1000, 0, 3);
            WaitFor([&] { return g_bFullscreen != 0 && frameOf(&x, &y, &w, &h) && x == m.mLeft && y == m.mTop; }, 20000);
            WaitFrames(10);
            SetVarInt(1000, 0, 4);
            const bool same = WaitFor([&] {
                return g_bFullscreen == 0 && frameOf(&x, &y, &w, &h) && x == bx && y == by && w == bw && h == bh;
            }, 10000);
            seen.mSame.push_back(same);
            seen.mRounds.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                                   std::to_string(h) + " (was " + std::to_string(bx) + "," + std::to_string(by) + " " +
                                   std::to_string(bw) + "x" + std::to_string(bh) + ")");
            WaitFrames(10);
        }
        seen.mDone = Close("kvwm largest");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);
    ASSERT_TRUE(seen.mLargest);
    EXPECT_TRUE(seen.mOnMonitor) << seen.mLargestWhere;
    EXPECT_TRUE(seen.mCloseShown) << seen.mLargestWhere;
    EXPECT_TRUE(seen.mShape) << seen.mLargestWhere;
    ASSERT_EQ(seen.mSame.size(), 3u);
    for (size_t i = 0; i < seen.mSame.size(); ++i) EXPECT_TRUE(seen.mSame[i]) << "round " << i << ": " << seen.mRounds[i];
}

// A screen-saver build started with "/s": its window (here of a fixed frame)
// is kept above the others (another program's window that takes the focus
// stays below it) and covers the screen.
TEST_F(WmGui, TheScreenSaverWindowIsKeptAboveAndCoversTheScreen)
{
    // A resizable window of another shape than the screen's, as the
    // sample's.
    ASSERT_TRUE(MakeGame("kvwm saver", "*SYSTEM_START\n    loop\n        wait frames = 1\n    endloop\n"));
    XScreen screen;
    ASSERT_TRUE(screen.Open());
    bool above = false, covers = false, stays = false, done = false;
    std::string where;
    g_bScreenSaver = 1;
    std::thread driver([&] {
        if (!MainWindowReady()) return;
        const uint64_t saver = screen.Find("kvwm saver");
        above = WaitFor([&] { return screen.HasState(saver, "_NET_WM_STATE_ABOVE"); }, 10000);
        PlatMonitorInfo monitor;
        int32_t x = 0, y = 0, w = 0, h = 0;
        // The client area keeps the work area's size (the game's picture is
        // not cut down to fit the title bar).
        PlatRect work, client;
        covers = WaitFor([&] {
            const PlatRect& m = monitor.mRect;
            return PlatGetMonitorInfo(0, &monitor) && screen.Geometry(saver, true, &x, &y, &w, &h) && x <= m.mLeft &&
                   y <= m.mTop && x + w >= m.mRight && y + h >= m.mBottom && PlatGetWorkArea(&work) &&
                   PlatGetClientRect(g_apWindows[0]->mHwnd, &client) &&
                   client.mRight == work.mRight - work.mLeft && client.mBottom == work.mBottom - work.mTop;
        }, 10000);
        where = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h) +
                ", client " + std::to_string(client.mRight) + "x" + std::to_string(client.mBottom);
        const uint64_t other = screen.MakeWindow("kvwm other", 100, 100, 200, 150);
        Xdo("windowactivate " + std::to_string(other));
        WaitFor([&] { return g_apWindows[0]->mActive == 0; }, 10000);
        stays = WaitFor([&] {
            const std::vector<uint64_t> stack = screen.Stacking();
            const auto s = std::find(stack.begin(), stack.end(), saver), o = std::find(stack.begin(), stack.end(), other);
            return s != stack.end() && o != stack.end() && s > o;
        }, 10000);
        SaveScreenshot("wm_screen_saver.png");
        Xdo("search --onlyvisible --name \"^kvwm saver$\" windowactivate");
        done = Close("kvwm saver");
    });
    char arg0[] = "kavren", arg1[] = "/s";
    char* argv[] = {arg0, arg1, nullptr};
    const int32_t rc = KavrenMain(2, argv);
    driver.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    EXPECT_TRUE(above);
    EXPECT_TRUE(covers) << where;
    EXPECT_TRUE(stays);
}

// A box the runtime opens by itself while the game is minimised and its
// second window has the focus stands over the main window, not the second
// one: it is minimised with the game, and once the player brings the game
// back it is transient for it, on top, centred over it and shown, and Enter
// answers it.
TEST_F(WmGui, ABoxOpenedWhileTheGameIsMinimisedStandsOverItOnceRestored)
{
    ASSERT_TRUE(MakeGame("kvwm restore",
                         "int ask = 0\nint asked = 0\n"
                         "*SYSTEM_START\n"
                         "    window index = 1, title = \"kvwm sub\", width = 120, height = 90, x = 20, y = 20\n"
                         "    layer name = \"big\", image = \"clear\", width = 32, height = 32, order = 1\n"
                         "    loop\n"
                         "        if ask == 1 && asked == 0\n"
                         "            asked = 1\n"
                         "            tray_icon show = 1, icon = \"big\"\n"
                         "            asked = 2\n"
                         "        endif\n"
                         "        wait frames = 1\n"
                         "    endloop\n"));
    XScreen screen;
    ASSERT_TRUE(screen.Open());
    struct Seen {
        bool mMinimised = false, mAsked = false, mRestored = false, mBox = false, mTransient = false, mOnTop = false;
        bool mCentred = false, mShown = false, mAnswered = false, mDone = false;
        std::string mWhere;
    } seen;
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        const uint64_t game = screen.Find("kvwm restore");
        Xdo("windowminimize " + std::to_string(game));
        seen.mMinimised = WaitFor([&] { return PlatIsIconic(main) && screen.Find("kvwm restore") == 0; }, 20000);
        Xdo("search --onlyvisible --name \"^kvwm sub$\" windowactivate --sync");
        WaitFor([] { return g_apWindows[1]->mActive != 0; }, 10000);
        SetVarInt(1000, 0, 1);
        // The script waits in the box.
        seen.mAsked = WaitFor([] { return GetVarInt(1001, 0) == 1; }, 20000);
        SaveScreenshot("wm_box_minimised.png");
        // The player brings the game back, and asks again each second while
        // it is not back (the box may still be on its way down with the game
        // when the first request comes).
        auto asked = std::chrono::steady_clock::now() - std::chrono::seconds(2);
        // (The engine hears of it once the box is answered.)
        seen.mRestored = WaitFor([&] {
            if (screen.Find("kvwm restore") != 0) return true;
            if (std::chrono::steady_clock::now() - asked >= std::chrono::seconds(1)) {
                Xdo("windowactivate " + std::to_string(game));
                asked = std::chrono::steady_clock::now();
            }
            return false;
        }, 20000);
        uint64_t box = 0;
        seen.mBox = WaitFor([&] { return (box = screen.FindDialog()) != 0; }, 20000);
        if (seen.mBox) {
            seen.mTransient = screen.TransientFor(box) == game;
            seen.mOnTop = WaitFor([&] {
                const std::vector<uint64_t> stack = screen.Stacking();
                return !stack.empty() && stack.back() == box;
            }, 10000);
            int32_t bx = 0, by = 0, bw = 0, bh = 0, gx = 0, gy = 0, gw = 0, gh = 0;
            seen.mCentred = WaitFor([&] {
                if (!screen.Geometry(box, false, &bx, &by, &bw, &bh) || !screen.Geometry(game, false, &gx, &gy, &gw, &gh))
                    return false;
                return std::abs((bx + bw / 2) - (gx + gw / 2)) <= 40 && std::abs((by + bh / 2) - (gy + gh / 2)) <= 40;
            }, 10000);
            seen.mWhere = "box " + std::to_string(bx) + "," + std::to_string(by) + " " + std::to_string(bw) + "x" +
                          std::to_string(bh) + ", game " + std::to_string(gx) + "," + std::to_string(gy) + " " +
                          std::to_string(gw) + "x" + std::to_string(gh);
            seen.mShown = WaitFor([&] { return ShownPart(screen, bx, by, bw, bh) > 0.9; }, 10000);
            SaveScreenshot("wm_box_restored.png");
            Xdo("key Return");
            seen.mAnswered = WaitFor([&] { return GetVarInt(1001, 0) == 2 && !PlatIsIconic(main); }, 10000);
        }
        if (!seen.mAnswered) PlatTestPressDialogButton(IDOK);
        seen.mDone = Close("kvwm restore");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);
    ASSERT_TRUE(seen.mMinimised);
    EXPECT_TRUE(seen.mAsked);
    EXPECT_TRUE(seen.mRestored);
    ASSERT_TRUE(seen.mBox);
    EXPECT_TRUE(seen.mTransient);
    EXPECT_TRUE(seen.mOnTop);
    EXPECT_TRUE(seen.mCentred) << seen.mWhere;
    EXPECT_TRUE(seen.mShown) << seen.mWhere;
    EXPECT_TRUE(seen.mAnswered);
}

// Message boxes, the error dialog and the two text dialogs are dialogs that
// the manager lets the user move, never maximise or size; a box minimised on
// its own (openbox offers it for every dialog, whatever the box asks for)
// comes back at once, as the game waits for its answer.
TEST_F(WmGui, BoxesAndDialogsCanOnlyBeMovedAndClosed)
{
    XScreen screen;
    ASSERT_TRUE(screen.Open());
    std::string edited;
    struct Case {
        const char* mName;
        std::function<int32_t()> mOpen;
        std::string mActions;
        bool mSeen = false, mBack = false;
    } cases[] = {
        {"OK box", [] { return PlatMessageBox(0, "kvwm box", "Look.", MB_OK | MB_ICONINFORMATION); }},
        {"yes/no box", [] { return PlatMessageBox(0, "kvwm box", "Go on?", MB_YESNO | MB_SYSTEMMODAL); }},
        {"error dialog",
         [] { return PlatErrorDialog(0, "kvwm error", "sys.txt\r\nline 12", PlatEditButton::Disabled, nullptr, nullptr); }},
        {"text input dialog", [&] { return PlatTextInputDialog(kNullWnd, "kvwm input", "name", "abc", 0, &edited); }},
        {"edit dialog", [&] { return PlatEditTextDialog(kNullWnd, "abc", 256, &edited); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::atomic<bool> ended{false}, driven{false};
        std::thread opener([&] {
            c.mOpen();
            ended = true;
        });
        // The box runs on this thread (served from the pump below); the
        // driver looks at it and then answers it by its own button.
        std::thread driver([&] {
            uint64_t box = 0;
            if (screen.WaitForDialog(kEventWaitMs) && (box = screen.FindDialog()) != 0) {
                WaitFor([&] { return !screen.AllowedActions(box).empty(); }, 10000);
                for (const std::string& a : screen.AllowedActions(box)) c.mActions += a + " ";
                c.mSeen = true;
                if (std::string(c.mName) == "error dialog") SaveScreenshot("wm_error_dialog.png");
                Xdo("windowminimize " + std::to_string(box));
                WaitFor([&] { return screen.FindDialog() != box; }, 5000);
                c.mBack = WaitFor([&] { return screen.FindDialog() == box; }, 10000);
            }
            // Answered by its button; given up after a minute (the box is
            // then left open and the case fails below).
            for (int tries = 0; !ended.load() && tries < 60; ++tries) {
                for (int32_t id : {IDOK, IDYES, 1034}) PlatTestPressDialogButton(id);
                WaitFor([&] { return ended.load(); }, 1000);
            }
            driven = true;
        });
        // The driver's presses are served here, so it is waited for while
        // the pump runs.
        PumpUntil([&] { return driven.load(); }, kEventWaitMs * 4);
        if (!driven.load() || !ended.load()) {
            // Its threads still wait on the box: the run ends here, failed.
            std::fprintf(stderr, "%s: the box of \"%s\" was not answered\n", __FILE__, c.mName);
            std::fflush(nullptr);
            _exit(1);
        }
        driver.join();
        opener.join();
        EXPECT_TRUE(c.mSeen);
        const std::string& a = c.mActions;
        EXPECT_NE(a.find("_NET_WM_ACTION_MOVE "), std::string::npos) << a;
        EXPECT_EQ(a.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << a;
        EXPECT_EQ(a.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << a;
        EXPECT_TRUE(c.mBack);
    }
}

namespace {

// A manager that passes Alt+Space on to the window (the system's openbox
// keeps it for its own window menu): its configuration without that key.
class WmKeyGui : public WmGui {
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in("/etc/xdg/openbox/rc.xml");
        std::string rc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = rc.find("<keybind key=\"A-space\">");
        const size_t end = at == std::string::npos ? at : rc.find("</keybind>", at);
        if (rc.empty() || end == std::string::npos) {
            sWhy = "no openbox configuration with the window menu's key to take it from";
            return;
        }
        rc.erase(at, end + std::strlen("</keybind>") - at);
        static const std::filesystem::path dir = GuiTempDir("openbox");
        std::ofstream(dir / "rc.xml") << rc;
        sManaged = WindowManager::Start(&sWhy, (dir / "rc.xml").string());
    }
};

}  // namespace

// Alt+Space opens the title bar's menu, its first item chosen: arrows move
// through its items and Enter chooses "ウィンドウサイズ初期化", which reaches the
// script.
TEST_F(WmKeyGui, AltSpaceOpensTheTitleBarMenu)
{
    ASSERT_TRUE(MakeGame("kvwm window menu",
                         "int got = 0\n*SYSTEM_START\n"
                         "    loop\n"
                         "        if sys_menu_command != 0\n"
                         "            got = sys_menu_command\n"
                         "            sys_menu_command = 0\n"
                         "        endif\n"
                         "        wait frames = 1\n"
                         "    endloop\n"));
    bool open = false, closed = false, reopened = false, done = false;
    int64_t got = 0;
    const int32_t rc = RunDriven([&] {
        if (!MainWindowReady()) return;
        Xdo("key alt+space");
        open = WaitFor([] { return PlatTestMenuShown(); }, 10000);
        SaveScreenshot("wm_window_menu_key.png");
        Xdo("key Escape");
        closed = WaitFor([] { return !PlatTestMenuShown(); }, 10000);
        Xdo("key alt+space");
        reopened = WaitFor([] { return PlatTestMenuShown(); }, 10000);
        // Down to the next item that can be chosen and back up to the first.
        Xdo("key Down Up Return");
        WaitFor([&] { return (got = GetVarInt(1000, 0)) != 0; }, 10000);
        done = Close("kvwm window menu");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    EXPECT_TRUE(open);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(got, 30001);
}

// The sample game as a screen saver ("/s"): its window keeps the desktop's
// size (its script gives the window no size and no menu bar of its own when
// it is a screen saver), and
// its 640 x 480 picture stands in the middle of the screen, black around it.
TEST_F(WmGui, TheSampleAsAScreenSaverFillsTheScreen)
{
    ASSERT_TRUE(BuildGame(kSample));
    ASSERT_TRUE(WriteSampleSequence(kSample, mGame));
    const int32_t menuLive = SampleVariable("menu_live");
    ASSERT_GE(menuLive, 1000);
    struct Seen {
        bool mReady = false, mKeepsSize = false, mCentred = false, mDone = false;
        std::string mWhere;
    } seen;
    g_bScreenSaver = 1;
    std::thread driver([&] {
        if (!MainWindowReady()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        // The menu task has run past the place where it sizes the window.
        seen.mReady = WaitFor([&] { return GetVarInt(menuLive, 0) != 0; }, 20000) && WaitFrames(30);
        PlatRect work;
        int32_t cw = 0, ch = 0;
        seen.mKeepsSize = WaitFor([&] {
            return PlatGetWorkArea(&work) && ClientSize(main, &cw, &ch) && cw == work.mRight - work.mLeft &&
                   ch == work.mBottom - work.mTop;
        }, 10000);
        // What the window shows: everything drawn lies in the middle 640 x
        // 480, and reaches across most of it.
        int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1, w = 0, h = 0;
        seen.mCentred = WaitFor([&] {
            std::vector<uint8_t> px;
            if (!PlatTestCaptureWindow(main, px, &w, &h) || w < 640 || h < 480) return false;
            x0 = w;
            y0 = h;
            x1 = y1 = -1;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                    if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
            const int32_t left = (g_apWindows[0]->mGameWidth - 640) / 2, top = (g_apWindows[0]->mGameHeight - 480) / 2;
            return x1 >= 0 && x0 >= left && y0 >= top && x1 < left + 640 && y1 < top + 480 && x1 - x0 >= 480 &&
                   y1 - y0 >= 240;
        }, 10000);
        seen.mWhere = "client " + std::to_string(cw) + "x" + std::to_string(ch) + ", shown " + std::to_string(w) + "x" +
                      std::to_string(h) + ", drawn " + std::to_string(x0) + "," + std::to_string(y0) + "-" +
                      std::to_string(x1) + "," + std::to_string(y1);
        SaveScreenshot("wm_sample_screen_saver.png");
        g_bQuitRequested = 1;
        seen.mDone = true;
    });
    char arg0[] = "kavren", arg1[] = "/s";
    char* argv[] = {arg0, arg1, nullptr};
    const int32_t rc = KavrenMain(2, argv);
    driver.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);
    EXPECT_TRUE(seen.mReady);
    EXPECT_TRUE(seen.mKeepsSize) << seen.mWhere;
    EXPECT_TRUE(seen.mCentred) << seen.mWhere;
}
