// A framed, resizable game window on the (virtual) display, used with the
// mouse through the X server as a user would (xdotool): a drag on the title
// bar moves the window and keeps the drag out of the play clocks, a drag on
// the corner keeps the game's shape while it lasts, the title bar's menu
// item "ウィンドウサイズ初期化" reaches the script, which gives the window its
// first size again, and a double click on the title bar is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gui/game_gui.h"
#include "gui/x_screen.h"
#include "include/engine_state.h"
#include "include/task_record.h"
#include "platform/input.h"
#include "platform/test_controls.h"
#include "windows/play_clocks.h"
#include "windows/window_proc.h"

namespace {

const std::filesystem::path kSampleFiles = std::filesystem::path(KAVREN_SOURCE_DIR) / "samples" / "game" / "files";

// What the window procedure was sent, counted on the way through.
std::atomic<int32_t> g_nSizing{0}, g_nCaptionDown{0}, g_nCaptionDouble{0};
PlatWndProc g_pfnGameProc = nullptr;

int64_t CountingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_SIZING) ++g_nSizing;
    if (msg == WM_NCLBUTTONDOWN && static_cast<int64_t>(wParam) == HTCAPTION) ++g_nCaptionDown;
    if (msg == WM_NCLBUTTONDBLCLK && static_cast<int64_t>(wParam) == HTCAPTION) ++g_nCaptionDouble;
    return g_pfnGameProc(hwnd, msg, wParam, lParam);
}

// Mouse and keys through the X server (the display the tests run on).
bool Xdo(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool ClientSize(PlatWnd hwnd, int32_t* w, int32_t* h)
{
    PlatRect rc;
    if (!PlatGetClientRect(hwnd, &rc)) return false;
    *w = rc.mRight;
    *h = rc.mBottom;
    return true;
}

// The picture shown has the game's shape: 4:3 within a pixel of rounding.
bool KeepsShape(int32_t w, int32_t h) { return h > 0 && std::abs(w * 3 - h * 4) <= 4; }

class TitleBarGui : public GameGuiTest {
protected:
    void SetUp() override
    {
        GameGuiTest::SetUp();
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        mSource = GuiTempDir("src");
        std::filesystem::create_directories(mSource / "files");
        std::filesystem::copy_file(kSampleFiles / "sky.jpg", mSource / "files" / "sky.jpg");
        std::ofstream(mSource / "project.kvp") << "title = \"KAVREN サンプル\"\nwidth = 320\nheight = 240\nvisible = 1\n"
                                                  "sound = 0\ndebug = 1\nresizable = 1\n";
        // The script keeps drags out of the clocks and answers the title
        // bar's window-size item with the window's first size.
        std::ofstream(mSource / "main.kvs")
            << "int cmd = 0\n"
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
        ASSERT_TRUE(BuildGame(mSource));
        g_nSizing = g_nCaptionDown = g_nCaptionDouble = 0;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!mSource.empty()) std::filesystem::remove_all(mSource, ec);
        GameGuiTest::TearDown();
    }
    std::filesystem::path mSource;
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
        if (!WaitMainWindowShown()) {
            g_bQuitRequested = 1;
            return;
        }
        WaitFrames(10);
        const PlatWnd main = g_apWindows[0]->mHwnd;
        g_pfnGameProc = PlatSetWindowProc(main, CountingProc);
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
            Xdo("mousemove_relative -- 10 5");
            Pause(60);
        }
        Pause(400);
        seen.mPausedDuring = seen.mPausedDuring && g_bEnginePaused != 0;
        Xdo("mouseup 1");
        seen.mResumed = WaitFor([] { return g_bEnginePaused == 0; });
        Pause(200);
        seen.mClockGain = PlayClockElapsed(0) - clock0;
        seen.mWallGain = static_cast<int64_t>(PlatTimeGetTime() - wall0);
        WaitFor([&] { return PlatGetWindowRect(main, &seen.mAfter) && seen.mAfter.mLeft != seen.mBefore.mLeft; });

        // A drag on the bottom-right corner, just outside the client area.
        int32_t w = 0, h = 0, bx = 0, by = 0;
        ClientSize(main, &w, &h);
        bx = w - 1;
        by = h - 1;
        PlatClientToScreen(main, &bx, &by);
        Xdo("mousemove " + std::to_string(bx + 3) + " " + std::to_string(by + 3) + " mousedown 1");
        for (int i = 0; i < 10; ++i) {
            Xdo("mousemove_relative -- 16 4");
            Pause(50);
        }
        // While the button is still down: the window has grown by the drag.
        WaitFor([&] { return ClientSize(main, &seen.mDragW, &seen.mDragH) && seen.mDragW > 320; });
        Xdo("mouseup 1");
        // The drag has ended once the window stands still for some frames.
        int32_t lastW = -1, lastH = -1;
        WaitFor([&] {
            const bool still = WaitFrames(5) && ClientSize(main, &seen.mAfterW, &seen.mAfterH) &&
                               seen.mAfterW == lastW && seen.mAfterH == lastH;
            lastW = seen.mAfterW;
            lastH = seen.mAfterH;
            return still;
        });
        SaveScreenshot("title_bar_sized.png");

        // The window-size item of the title bar's menu (its first item).
        PlatTestCaptionRect(main, &cap);
        Xdo("mousemove " + std::to_string((cap.mLeft + cap.mRight) / 2) + " " +
            std::to_string((cap.mTop + cap.mBottom) / 2) + " click 3");
        XScreen screen;
        WaitFor([&] { return screen.Open() && screen.Find("") != 0; });   // the menu is up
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
