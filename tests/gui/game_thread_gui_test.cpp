// A game in game-thread mode on a real (virtual) display, driven as a user
// would: the sub window that the game thread makes shows its set, a drag on
// the main window's border reaches the window procedure only while the frame
// waits (the game's shape kept as it goes), the MPEG clip follows a resize of
// the window and ends without the two threads waiting on each other, and the
// main window covered and uncovered by another program's window while a box
// of the script holds the game thread shows its picture again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/desktop_drive.h"
#include "gui/game_gui.h"
#include "gui/x_screen.h"
#include "include/engine_state.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/movie.h"
#include "platform/test_controls.h"

namespace {

const std::filesystem::path kGtSampleFiles = std::filesystem::path(KAVREN_SOURCE_DIR) / "samples" / "game" / "files";

// The main window's procedure as the border drag reaches it.
std::atomic<int32_t> g_nGtSizing{0}, g_nGtSizingMidFrame{0};
PlatWndProc g_pfnGtGameProc = nullptr;

// Whether a message may be handled now: on the main thread while the game
// thread waits in its pacing. The game thread, finding the main thread busy
// as it leaves the wait, takes the wait up again at once, so a moment's look
// tells a handler that runs between frames from one that runs in a frame.
bool BetweenFrames()
{
    if (!PlatIsMainThread()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
    while (g_bGameThreadWaiting.load() == 0)
        if (std::chrono::steady_clock::now() > until) return false;
    return true;
}

int64_t GtCountingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_SIZING || msg == WM_ENTERSIZEMOVE) {
        if (msg == WM_SIZING) ++g_nGtSizing;
        if (!BetweenFrames()) ++g_nGtSizingMidFrame;
    }
    return g_pfnGtGameProc(hwnd, msg, wParam, lParam);
}

// The picture shown at a point of a window's client area is white.
bool GtWhiteAt(PlatWnd hwnd, int32_t x, int32_t y)
{
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    if (!PlatTestCaptureWindow(hwnd, px, &w, &h) || x >= w || y >= h) return false;
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

PlatMovieState GtMovie()
{
    PlatMovieState s;
    return PlatGetMovieState(&s) ? s : PlatMovieState();
}

class GameThreadGui : public GameGuiTest {
protected:
    void SetUp() override
    {
        GameGuiTest::SetUp();
        mDrags = XdoInstalled();
        mSource = GuiTempDir("gtsrc");
        std::filesystem::create_directories(mSource / "files");
        std::filesystem::copy_file(kGtSampleFiles / "sky.jpg", mSource / "files" / "sky.jpg");
        WriteWhite(mSource / "files" / "bg.bmp", 320, 240);
        WriteWhite(mSource / "files" / "white.bmp", 64, 48);
        std::ofstream(mSource / "project.kvp") << "title = \"kvgt\"\nwidth = 320\nheight = 240\nvisible = 1\n"
                                                  "sound = 0\ndebug = 1\nresizable = 1\ngame_thread = 1\n";
        // A white picture with the sky on it; sub window 1 shows a white set;
        // H makes every frame long (a blur), M plays the clip, B shows a box.
        std::ofstream(mSource / "main.kvs")
            << "int busy = 0\n"
               "*SYSTEM_START\n"
               "    layer name = \"bg\", image = \"bg\", order = 1\n"
               "    layer name = \"sky\", image = \"sky\", x = 40, y = 40, order = 2\n"
               "    layer name = \":W1/\", width = 64, height = 48, order = 2\n"
               "    layer name = \":W1/white\", image = \"white\", order = 1\n"
               "    window index = 1, title = \"kvgt sub\", width = 64, height = 48, close_mode = 3, layer_set = \":W1/\"\n"
               "    loop\n"
               "        if sys_key_hold_72 == 1\n"
               "            busy = 1 - busy\n"
               "        endif\n"
               "        if busy == 1\n"
               "            cg_edit cg1 = \"bg\", blur = 1, value = 12\n"
               "        endif\n"
               "        if sys_key_hold_77 == 1\n"
               "            mpeg_play file = \"clip.mpg\", x = 80, y = 60, width = 160, height = 120, play = 1\n"
               "        endif\n"
               "        if sys_key_hold_66 == 1\n"
               "            message_box caption = \"kvgt box\", text = \"box\"\n"
               "        endif\n"
               "        wait frames = 1\n"
               "    endloop\n";
        ASSERT_TRUE(BuildGame(mSource));
        // The sample's four-second clip, a plain file of the game folder.
        std::filesystem::copy_file(std::filesystem::path(KAVREN_SAMPLE_GAME_DIR) / "movies" / "clip.mpg",
                                   mGame / "clip.mpg");
        g_nGtSizing = g_nGtSizingMidFrame = 0;
    }
    static void WriteWhite(const std::filesystem::path& file, int32_t w, int32_t h)
    {
        const std::vector<uint8_t> bytes = WriteBmp(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0xFFFFFFFFu));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!mSource.empty()) std::filesystem::remove_all(mSource, ec);
        GameGuiTest::TearDown();
    }
    std::filesystem::path mSource;
    bool mDrags = false;   // the mouse can be driven through the X server (xdotool)
};

}  // namespace

TEST_F(GameThreadGui, SubWindowBorderDragClipAndExposureUnderABox)
{
    struct Seen {
        bool mShown = false, mSubWhite = false, mPlaying = false, mMoved = false, mEnded = false, mAfterEnd = false;
        bool mBox = false, mCovered = false, mRepainted = false, mBoxAnswered = false;
        int32_t mDragW = 0, mDragH = 0, mAfterW = 0, mAfterH = 0, mStartW = 0;
        PlatMovieState mAfterResize;
    } seen;
    const int32_t rc = RunDriven([&] {
        seen.mShown = WaitMainWindowShown() && WaitFrames(10);
        if (!seen.mShown) {
            RequestOutsideClose();
            return;
        }
        const PlatWnd main = g_apWindows[0]->mHwnd;
        // Sub window 1, made by the game thread, painted by the main thread.
        const std::string subClass = std::string(g_szInstanceKey) + "_sub_1";
        seen.mSubWhite = WaitFor([&] { return GtWhiteAt(PlatFindWindow(subClass.c_str()), 32, 24); }, 10000);

        // A drag on the bottom-right corner while every frame is long.
        if (mDrags) {
            g_pfnGtGameProc = PlatSetWindowProc(main, GtCountingProc);
            PlatTestKey(main, "h");
            WaitFrames(3);
            int32_t w = 0, h = 0;
            ClientSize(main, &w, &h);
            seen.mStartW = w;
            int32_t bx = w - 1, by = h - 1;
            PlatClientToScreen(main, &bx, &by);
            Xdo("mousemove " + std::to_string(bx + 3) + " " + std::to_string(by + 3) + " mousedown 1");
            for (int i = 0; i < 10; ++i) {
                Xdo("mousemove_relative -- 16 4");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            WaitFor([] { return g_nGtSizing.load() > 3; }, 5000);
            WaitFrames(5);
            ClientSize(main, &seen.mDragW, &seen.mDragH);   // while the button is still down
            Xdo("mouseup 1");
            PlatTestKey(main, "h");
            WaitFrames(10);
            ClientSize(main, &seen.mAfterW, &seen.mAfterH);
        }

        // The clip, then a resize of the window while it plays, then its end.
        PlatTestKey(main, "m");
        seen.mPlaying = WaitFor([] { return GtMovie().mRunning; }, 20000);
        PlatTestDesktopResize(main, 640, 480);
        seen.mMoved = WaitFor([] { return GtMovie().mWidth == 320; }, 20000);
        seen.mAfterResize = GtMovie();
        seen.mEnded = WaitFor([] { return !GtMovie().mOpen; }, 30000);
        seen.mAfterEnd = WaitFrames(5);
        SaveScreenshot("game_thread_after_clip.png");

        // A box of the script holds the game thread; another program's
        // window covers the main window and goes again.
        PlatTestKey(main, "b");
        seen.mBox = WaitFor([] { return PlatTestFindToplevel("kvgt box"); }, 20000);
        int32_t cw = 0, ch = 0, ox = 0, oy = 0;
        ClientSize(main, &cw, &ch);
        PlatClientToScreen(main, &ox, &oy);
        XScreen x;
        const auto shown = [&] { return x.Grab(ox, oy, cw, ch); };
        // What the screen shows there once the box has drawn itself.
        std::vector<uint32_t> before;
        WaitFor(
            [&] {
                std::vector<uint32_t> now = shown();
                const bool still = !now.empty() && now == before;
                before = std::move(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return still;
            },
            10000);
        if (seen.mBox && x.Open() && !before.empty()) {
            const uint64_t cover = x.Cover(ox - 8, oy - 8, cw + 16, ch + 16);
            seen.mCovered = WaitFor(
                [&] {
                    const std::vector<uint32_t> now = shown();
                    return !now.empty() && now[static_cast<size_t>(ch / 2) * cw + cw / 2] == 0x808080;
                },
                5000);
            SaveScreenshot("game_thread_covered.png");
            x.Uncover(cover);
            seen.mRepainted = WaitFor([&] { return shown() == before; }, 10000);
            SaveScreenshot("game_thread_uncovered.png");
        }
        seen.mBoxAnswered = WaitFor([] { return PlatTestPressDialogButton(IDOK); }, 10000);
        WaitFrames(3);
        RequestOutsideClose();
    });
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(seen.mShown);
    EXPECT_EQ(g_nGameThreadState.load(), 9);
    EXPECT_TRUE(seen.mSubWhite);

    // The drag: WM_SIZING came, never in the middle of a frame, and the
    // window kept the game's shape while the button was down and after.
    if (mDrags) {
        EXPECT_GT(g_nGtSizing.load(), 0);
        EXPECT_EQ(g_nGtSizingMidFrame.load(), 0);
        EXPECT_GT(seen.mDragW, seen.mStartW);
        EXPECT_TRUE(std::abs(seen.mDragW * 3 - seen.mDragH * 4) <= 4) << seen.mDragW << "x" << seen.mDragH;
        EXPECT_TRUE(std::abs(seen.mAfterW * 3 - seen.mAfterH * 4) <= 4) << seen.mAfterW << "x" << seen.mAfterH;
    } else {
        std::printf("xdotool is not installed: no border drag\n");
    }

    // The clip moved with the picture (x 2), ended, and the frames went on.
    EXPECT_TRUE(seen.mPlaying);
    EXPECT_TRUE(seen.mMoved);
    EXPECT_EQ(seen.mAfterResize.mX, 160);
    EXPECT_EQ(seen.mAfterResize.mY, 120);
    EXPECT_EQ(seen.mAfterResize.mHeight, 240);
    EXPECT_TRUE(seen.mEnded);
    EXPECT_TRUE(seen.mAfterEnd);

    // Covered and uncovered under the box: the same picture again.
    EXPECT_TRUE(seen.mBox);
    EXPECT_TRUE(seen.mCovered);
    EXPECT_TRUE(seen.mRepainted);
    EXPECT_TRUE(seen.mBoxAnswered);
}
