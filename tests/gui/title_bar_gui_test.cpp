// A framed, resizable game window on the (virtual) display, used with the
// mouse through the X server as a user would (xdotool): a drag on the title
// bar moves the window and keeps the drag out of the play clocks, a drag on
// the corner or on one edge keeps the game's shape while it lasts, the title
// bar's menu item "ウィンドウサイズ初期化" reaches the script, which gives the
// window its first size again, a double click on the title bar is reported,
// the maximise button is back after fullscreen, and a long title leaves the
// client area at the game's size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gui/desktop_drive.h"
#include "gui/game_gui.h"
#include "include/engine_state.h"
#include "include/task_record.h"
#include "platform/input.h"
#include "platform/menus.h"
#include "platform/test_controls.h"
#include "windows/play_clocks.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"
#include "windows/window_proc.h"

namespace {

const std::filesystem::path kSampleFiles = std::filesystem::path(KAVREN_SOURCE_DIR) / "samples" / "game" / "files";

// What the window procedure was sent, counted on the way through.
std::atomic<int32_t> g_nSizing{0}, g_nCaptionDown{0}, g_nCaptionDouble{0}, g_nSizeEnds{0};
PlatWndProc g_pfnGameProc = nullptr;

int64_t CountingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_SIZING) ++g_nSizing;
    if (msg == WM_NCLBUTTONDOWN && static_cast<int64_t>(wParam) == HTCAPTION) ++g_nCaptionDown;
    if (msg == WM_NCLBUTTONDBLCLK && static_cast<int64_t>(wParam) == HTCAPTION) ++g_nCaptionDouble;
    if (msg == WM_EXITSIZEMOVE) ++g_nSizeEnds;
    return g_pfnGameProc(hwnd, msg, wParam, lParam);
}

// The script keeps drags out of the clocks and answers the title bar's
// window-size item with the window's first size.
constexpr const char kTitleBarScript[] =
    "int cmd = 0\n"
    "*SYSTEM_START\n"
    "    frame_rate fps = 60\n"
    "    system_service service = 20011\n"
    "    layer name = \"sky\", image = \"sky\", x = 40, y = 40, order = 1\n"
    "    loop\n"
    "        cmd = sys_menu_command\n"
    "        if cmd == 30001\n"
    "            sys_menu_command = 0\n"
    "            window index = 0, aspect_width = 320\n"
    "        endif\n"
    "        wait frames = 1\n"
    "    endloop\n";

class TitleBarGui : public GameGuiTest {
protected:
    void SetUp() override
    {
        GameGuiTest::SetUp();
        if (!XdoInstalled()) GTEST_SKIP() << "xdotool is not installed";
        std::filesystem::create_directories(SourceDir() / "files");
        std::filesystem::copy_file(kSampleFiles / "sky.jpg", SourceDir() / "files" / "sky.jpg");
        ASSERT_TRUE(BuildScriptGame("title = \"KAVREN サンプル\"\nwidth = 320\nheight = 240\nvisible = 1\n"
                                    "sound = 0\ndebug = 1\nresizable = 1\n",
                                    kTitleBarScript));
        g_nSizing = g_nCaptionDown = g_nCaptionDouble = g_nSizeEnds = 0;
    }
    // Once the main window shows, its procedure is counted; false when it never showed.
    static bool CountMainWindow()
    {
        if (!WaitMainWindowShown()) {
            g_bQuitRequested = 1;
            return false;
        }
        WaitFrames(10);
        g_pfnGameProc = PlatSetWindowProc(g_apWindows[0]->mHwnd, CountingProc);
        return true;
    }
};

}  // namespace

TEST_F(TitleBarGui, CaptionDragBorderDragWindowMenuAndDoubleClick)
{
    struct Seen {
        bool mCaption = false, mPausedDuring = false, mResumed = false, mDone = false;
        int64_t mClockGain = -1, mWallGain = -1;
        PlatRect mBefore, mAfter;
        int32_t mDragW = 0, mDragH = 0, mAfterW = 0, mAfterH = 0, mResetW = 0, mResetH = 0;
        bool mZoomed = true;
        uint8_t mDoubleReported = 0;
    } seen;
    const int32_t rc = RunDriven([&] {
        if (!CountMainWindow()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        PlatRect cap;
        seen.mCaption = WaitFor([&] { return PlatTestCaptionRect(main, &cap) && cap.mRight - cap.mLeft > 100; });
        if (!seen.mCaption) {
            g_bQuitRequested = 1;
            return;
        }
        SaveScreenshot("title_bar.png");

        // A drag on the title bar: the engine is paused while the button is
        // down, and the clocks leave the time out.
        PlatGetWindowRect(main, &seen.mBefore);
        const int32_t cx = (cap.mLeft + cap.mRight) / 2, cy = (cap.mTop + cap.mBottom) / 2;
        const int64_t clock0 = PlayClockElapsed(0);
        const uint32_t wall0 = PlatTimeGetTime();
        Xdo("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " mousedown 1");
        seen.mPausedDuring = WaitFor([] { return g_bEnginePaused != 0; });
        for (int i = 0; i < 8; ++i) {
            PlatRect was;
            PlatGetWindowRect(main, &was);
            Xdo("mousemove_relative -- 10 5");
            WaitFor([&] { return PlatGetWindowRect(main, &seen.mAfter) && seen.mAfter.mLeft != was.mLeft; }, 5000);
        }
        // The button stays down for at least 0.9 s in all.
        WaitFor([&] { return PlatTimeGetTime() - wall0 >= 900; }, 5000);
        seen.mPausedDuring = seen.mPausedDuring && g_bEnginePaused != 0;
        Xdo("mouseup 1");
        seen.mResumed = WaitFor([] { return g_bEnginePaused == 0; }, 5000);
        seen.mClockGain = PlayClockElapsed(0) - clock0;
        seen.mWallGain = static_cast<int64_t>(PlatTimeGetTime() - wall0);
        PlatGetWindowRect(main, &seen.mAfter);

        // A drag on the bottom-right corner, just outside the client area.
        int32_t w = 0, h = 0, bx = 0, by = 0;
        ClientSize(main, &w, &h);
        bx = w - 1;
        by = h - 1;
        PlatClientToScreen(main, &bx, &by);
        seen.mDragW = w;
        seen.mDragH = h;
        const int32_t ends = g_nSizeEnds.load();
        Xdo("mousemove " + std::to_string(bx + 3) + " " + std::to_string(by + 3) + " mousedown 1");
        for (int i = 0; i < 10; ++i) {
            const int32_t wasW = seen.mDragW;
            Xdo("mousemove_relative -- 16 4");
            // While the button is still down.
            WaitFor([&] { return ClientSize(main, &seen.mDragW, &seen.mDragH) && seen.mDragW != wasW; }, 5000);
        }
        Xdo("mouseup 1");
        WaitFor([&] { return g_nSizeEnds.load() > ends; }, 10000);
        WaitFor([&] { return ClientSize(main, &seen.mAfterW, &seen.mAfterH) && KeepsShape(seen.mAfterW, seen.mAfterH); },
                10000);
        SaveScreenshot("title_bar_sized.png");

        // The window-size item of the title bar's menu (its first item).
        PlatTestCaptionRect(main, &cap);
        Xdo("mousemove " + std::to_string((cap.mLeft + cap.mRight) / 2) + " " +
            std::to_string((cap.mTop + cap.mBottom) / 2) + " click 3");
        WaitFor([] { return PlatTestMenuShown(); }, 10000);
        SaveScreenshot("title_bar_menu.png");
        Xdo("key Down Return");
        WaitFor([&] { return ClientSize(main, &seen.mResetW, &seen.mResetH) && seen.mResetW == 320; });

        // A double click on the title bar, reported to the engine as the
        // engine-settings option asks, which leaves the size alone.
        g_bReportCaptionDoubleClick = 1;
        PlatTestCaptionRect(main, &cap);
        Xdo("mousemove " + std::to_string((cap.mLeft + cap.mRight) / 2) + " " +
            std::to_string((cap.mTop + cap.mBottom) / 2) + " click --repeat 2 --delay 80 1");
        WaitFor([] { return g_nCaptionDouble.load() > 0; });
        WaitFrames(3);
        seen.mDoubleReported = g_nCaptionDoubleClick;
        seen.mZoomed = PlatIsZoomed(main);
        g_bReportCaptionDoubleClick = 0;
        seen.mDone = CloseSampleWindow();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);
    ASSERT_TRUE(seen.mCaption);

    // The caption drag: the procedure saw the press, the engine paused and
    // went on, the window moved, and the play clock lost the drag's time
    // (the button was down for at least 0.8 s).
    EXPECT_GT(g_nCaptionDown.load(), 0);
    EXPECT_TRUE(seen.mPausedDuring);
    EXPECT_TRUE(seen.mResumed);
    EXPECT_NE(seen.mAfter.mLeft, seen.mBefore.mLeft);
    EXPECT_LT(seen.mClockGain, seen.mWallGain - 400) << "clock " << seen.mClockGain << " wall " << seen.mWallGain;

    // The corner drag: sized through WM_SIZING, the game's shape while the
    // button was down and after, larger than before.
    EXPECT_GT(g_nSizing.load(), 0);
    EXPECT_GT(seen.mDragW, 320);
    EXPECT_TRUE(KeepsShape(seen.mDragW, seen.mDragH)) << seen.mDragW << "x" << seen.mDragH;
    EXPECT_TRUE(KeepsShape(seen.mAfterW, seen.mAfterH)) << seen.mAfterW << "x" << seen.mAfterH;
    EXPECT_GT(seen.mAfterW, 320);

    // The menu item: the script gave the window its first size.
    EXPECT_EQ(seen.mResetW, 320);
    EXPECT_EQ(seen.mResetH, 240);

    // The double click reached the engine and did not maximise.
    EXPECT_GT(g_nCaptionDouble.load(), 0);
    EXPECT_EQ(seen.mDoubleReported, 1);
    EXPECT_FALSE(seen.mZoomed);
}

// One edge dragged each way: the other side follows to keep the game's shape
// while the button is down, and the dragged side goes where it was dragged.
TEST_F(TitleBarGui, OneEdgeDragsEitherWayKeepTheShape)
{
    const std::vector<EdgeDrag> drags = {{'r', -80}, {'r', 80}, {'b', -60}, {'b', 60}};
    std::vector<DragResult> results;
    bool done = false;
    const int32_t rc = RunDriven([&] {
        if (!CountMainWindow()) return;
        for (const EdgeDrag& d : drags) results.push_back(DragFrameEdge(g_apWindows[0]->mHwnd, d, g_nSizeEnds));
        SaveScreenshot("title_bar_edges.png");
        done = CloseSampleWindow();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    ExpectEdgeDrags(drags, results);
}

// Fullscreen and back: the title bar offers maximising again.
TEST_F(TitleBarGui, TheMaximiseButtonComesBackAfterFullscreen)
{
    ASSERT_TRUE(BuildScriptGame("title = \"KAVREN サンプル\"\nwidth = 320\nheight = 240\nvisible = 1\nsound = 0\nresizable = 1\n",
                         "int full = 0\n*SYSTEM_START\n    wait frames = 30\n    window index = 0, fullscreen = 1\n"
                         "    full = 1\n    wait frames = 30\n    window index = 0, fullscreen = 0\n    full = 2\n"
                         "    loop\n        wait frames = 1\n    endloop\n"));
    bool before = false, after = false, back = false, done = false;
    const int32_t rc = RunDriven([&] {
        if (!WaitMainWindowShown()) {
            g_bQuitRequested = 1;
            return;
        }
        const PlatWnd main = g_apWindows[0]->mHwnd;
        PlatRect r;
        before = WaitFor([&] { return PlatTestTitleButtonRect(main, "maximize", &r); }, 10000);
        back = WaitFor([] { return GetVarInt(1000, 0) == 2 && g_bFullscreen == 0; }, 30000);
        after = WaitFor([&] { return PlatTestTitleButtonRect(main, "maximize", &r); }, 10000);
        SaveScreenshot("title_bar_after_fullscreen.png");
        done = CloseSampleWindow();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    EXPECT_TRUE(before);
    ASSERT_TRUE(back);
    EXPECT_TRUE(after);
}

// The smallest game with a title far wider than it: the title gives way and
// the client area keeps the game's size, whether the frame sizes or not.
TEST_F(TitleBarGui, ALongTitleLeavesTheClientAreaAtTheGameSize)
{
    const std::string title(128, 'T');
    for (const char* resizable : {"0", "1"}) {
        ASSERT_TRUE(BuildScriptGame("title = \"" + title + "\"\nwidth = 128\nheight = 16\nvisible = 1\nsound = 0\nresizable = " +
                                 resizable + "\n",
                             "*SYSTEM_START\n    loop\n        wait frames = 1\n    endloop\n"));
        int32_t w = 0, h = 0, shownW = 0, shownH = 0;
        bool done = false;
        const int32_t rc = RunDriven([&] {
            if (!WaitMainWindowShown()) {
                g_bQuitRequested = 1;
                return;
            }
            WaitFrames(20);
            // The engine's client size and the area the desktop shows.
            ClientSize(g_apWindows[0]->mHwnd, &w, &h);
            ShownSize(g_apWindows[0]->mHwnd, &shownW, &shownH);
            SaveScreenshot("title_bar_long_title.png");
            PlatTestCloseToplevel(title.c_str());
            done = WaitFor([] { return PlatTestPressDialogButton(IDYES); }, 10000);
        });
        EXPECT_EQ(rc, 0) << "resizable " << resizable;
        EXPECT_TRUE(done) << "resizable " << resizable;
        EXPECT_EQ(w, 128) << "resizable " << resizable;
        EXPECT_EQ(h, 16) << "resizable " << resizable;
        EXPECT_EQ(shownW, 128) << "resizable " << resizable;
        EXPECT_EQ(shownH, 16) << "resizable " << resizable;
        ResetShellState();
    }
}

// The bottom-right corner dragged inward as far as it goes: the smallest
// window keeps the whole close button on its title bar, the title having
// given way first, then maximise before minimise, and a click on the close
// button asks to quit.
TEST_F(TitleBarGui, TheSmallestWindowKeepsItsCloseButton)
{
    ASSERT_TRUE(BuildScriptGame("title = \"KAVREN サンプル\"\nwidth = 640\nheight = 480\nvisible = 1\nsound = 0\nresizable = 1\n",
                                "*SYSTEM_START\n    loop\n        wait frames = 1\n    endloop\n"));
    struct Seen {
        bool mWhole = false, mAsked = false;
        bool mTitle = true, mMaximize = true, mMinimize = true;
        int32_t mW = 0, mH = 0;
        PlatRect mCaption, mClose;
    } seen;
    const int32_t rc = RunDriven([&] {
        if (!CountMainWindow()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        int32_t w = 0, h = 0;
        ClientSize(main, &w, &h);
        int32_t bx = w - 1, by = h - 1;
        PlatClientToScreen(main, &bx, &by);
        const int32_t ends = g_nSizeEnds.load();
        Xdo("mousemove " + std::to_string(bx + 3) + " " + std::to_string(by + 3) + " mousedown 1");
        for (int i = 0; i < 12; ++i) {
            const int32_t wasW = seen.mW;
            Xdo("mousemove_relative -- -48 -36");
            WaitFor([&] { return ClientSize(main, &seen.mW, &seen.mH) && seen.mW != wasW; }, 3000);
        }
        Xdo("mouseup 1");
        WaitFor([&] { return g_nSizeEnds.load() > ends; }, 10000);
        // The bar fits itself to the width once the window has it.
        PlatRect r;
        seen.mWhole = WaitFor([&] {
            seen.mTitle = PlatTestTitleButtonRect(main, "title", &r);
            return ClientSize(main, &seen.mW, &seen.mH) && !seen.mTitle && PlatTestCaptionRect(main, &seen.mCaption) &&
                   PlatTestTitleButtonRect(main, "close", &seen.mClose) && seen.mClose.mLeft >= seen.mCaption.mLeft &&
                   seen.mClose.mRight <= seen.mCaption.mRight;
        });
        seen.mMaximize = PlatTestTitleButtonRect(main, "maximize", &r);
        seen.mMinimize = PlatTestTitleButtonRect(main, "minimize", &r);
        SaveScreenshot("title_bar_smallest.png");
        Xdo("mousemove " + std::to_string((seen.mClose.mLeft + seen.mClose.mRight) / 2) + " " +
            std::to_string((seen.mClose.mTop + seen.mClose.mBottom) / 2) + " click 1");
        seen.mAsked = WaitFor([] { return PlatTestPressDialogButton(IDYES); }, 10000);
        if (!seen.mAsked) g_bQuitRequested = 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen.mW, 160);
    EXPECT_EQ(seen.mH, 120);
    EXPECT_TRUE(seen.mWhole) << "close " << seen.mClose.mLeft << ".." << seen.mClose.mRight << " caption "
                             << seen.mCaption.mLeft << ".." << seen.mCaption.mRight;
    EXPECT_FALSE(seen.mTitle);
    EXPECT_TRUE(seen.mMinimize || !seen.mMaximize) << "minimise went before maximise";
    EXPECT_TRUE(seen.mAsked);
}
