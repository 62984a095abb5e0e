// Game windows on a (virtual) display with a window manager (openbox), used
// with the mouse through the X server as a user would: the fullscreen menu
// row works with the mouse, the title bar's maximise button maximises and
// restores after fullscreen, border drags of one edge keep the game's shape
// once the manager lets the window go, and the auto-hidden cursor comes back
// when the mouse moves over the game whichever window has the focus; the
// menus open by their mnemonics with the keyboard. These
// run on a display of their own (ctest "gui_wm"): the toolkit checks for a
// manager once and keeps the answer a while.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/desktop_drive.h"
#include "gui/game_gui.h"
#include "gui/x_screen.h"
#include "include/engine_state.h"
#include "include/script_variable.h"
#include "platform/menus.h"
#include "platform/test_controls.h"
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
