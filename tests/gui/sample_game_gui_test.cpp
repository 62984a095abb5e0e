// The sample game on a real (virtual) display, run in this process on the
// main thread and driven from a second thread as a user would: its picture
// equals a headless run's byte for byte, a resize keeps the aspect and shows
// the engine's bilinear scaling, a click and a key reach the script, and the
// close box asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "compositor/scalers.h"
#include "gui/sample_fixture.h"
#include "include/script_variable.h"
#include "windows/menu_bar.h"
#include "platform/input.h"
#include "platform/menus.h"
#include "platform/test_controls.h"

namespace {

struct Capture {
    std::vector<uint8_t> mPixels;
    int32_t mW = 0, mH = 0;
};

constexpr int64_t kHeadlessFrames = 160;   // frames of the headless run, every paint kept

using SampleGameGui = SampleGameFixture;

// A rectangle of a picture left out of a comparison (inclusive).
struct Area {
    int32_t mX0, mY0, mX1, mY1;
};

// Compares the colours of a capture (B, G, R, x) with a picture (0xAARRGGBB)
// from row firstRow down, outside the areas. The sample's pictures move above
// game row 240 (a badge crosses at rows 160 to 231, others fade and blink
// higher up), so only the rows below them are compared; there the layer-image
// demo changes with the frame number alone.
int64_t ColourDifferences(const Capture& c, const std::vector<uint32_t>& pixels, int32_t w, int32_t h, int32_t firstRow,
                          const std::vector<Area>& skip = {})
{
    if (c.mW != w || c.mH != h) return -1;
    int64_t diff = 0;
    for (int32_t y = firstRow; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool skipped = std::any_of(skip.begin(), skip.end(), [x, y](const Area& a) {
                return x >= a.mX0 && x <= a.mX1 && y >= a.mY0 && y <= a.mY1;
            });
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint32_t p = pixels[i];
            const uint8_t* q = &c.mPixels[i * 4];
            if (!skipped && (q[0] != (p & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != ((p >> 16) & 0xFF))) ++diff;
        }
    return diff;
}

// Pixels of rows [y0, y1) of a capture whose colour sum is above a floor:
// 0 counts every pixel that is not black, 480 the light ones.
int64_t PixelsAbove(const Capture& c, int32_t y0, int32_t y1, int32_t floor)
{
    int64_t n = 0;
    for (int32_t y = std::max(0, y0); y < std::min(c.mH, y1); ++y)
        for (int32_t x = 0; x < c.mW; ++x) {
            const uint8_t* q = &c.mPixels[(static_cast<size_t>(y) * c.mW + x) * 4];
            n += q[0] + q[1] + q[2] > floor;
        }
    return n;
}

constexpr int32_t kStillRow = 240;         // game rows from here on do not move by themselves
constexpr int32_t kStillRowScaled = 302;   // 800 x 600 rows that sample only those (302 x 0.8 > 240)
constexpr int64_t kFirstLook = 80;         // the frame of the first capture: the blurred band has faded in
// After the band has faded in, only the turning sprite (game 24..119, 360..455)
// and the animation (576..623, 416..463) still change; in the 800 x 600 picture
// they cover these areas (a margin of two for the bilinear taps).
const std::vector<Area> kMovingScaled = {{28, 448, 152, 572}, {718, 518, 782, 582}};

}  // namespace

TEST_F(SampleGameGui, PictureResizeInputAndCloseBox)
{
    ASSERT_TRUE(RunHeadless(1, kHeadlessFrames));

    const int32_t varSel = SampleVariable("win_sel"), varX = SampleVariable("win_x"), varKeys = SampleVariable("win_keys");
    ASSERT_GT(varSel, 0);
    struct Seen {
        Capture mFirst, mResized, mClicked;
        int64_t mFirstFrom = 0, mFirstTo = 0;   // the frame numbers around the first capture
        int64_t mSel = -1, mX1 = -1, mKeys = -1;
        bool mAskedAndGoneOn = false, mDone = false;
    } seen;
    const int32_t exitCode = RunDriven([&] {
        auto capture = [](Capture* c) {
            const PlatWnd h = g_apWindows[0]->mHwnd;
            return PlatTestCaptureWindow(h, c->mPixels, &c->mW, &c->mH);
        };
        if (!WaitMainWindowShown()) return;
        WaitFor([] { return FramesRun() >= kFirstLook; });
        seen.mFirstFrom = FramesRun();
        capture(&seen.mFirst);
        seen.mFirstTo = FramesRun();
        // The desktop makes the window wider than the game's aspect.
        const PlatWnd main = g_apWindows[0]->mHwnd;
        PlatTestDesktopResize(main, 1000, 600);
        WaitFor([&] {
            PlatRect rc;
            Capture c;
            return PlatGetClientRect(main, &rc) && rc.mRight == 800 && rc.mBottom == 600 && capture(&c) && c.mW == 800 &&
                   c.mH == 600;
        });
        WaitFrames(10);
        capture(&seen.mResized);
        // A click on the second sprite (at game 320, 308: client 400, 385).
        PlatTestClick(main, 400, 385, 1);
        WaitFor([&] { return EngineVarInt(varSel, 0) == 1; });
        WaitFrames(5);
        seen.mSel = EngineVarInt(varSel, 0);
        capture(&seen.mClicked);
        PlatTestKey(main, "Right");
        WaitFor([&] { return EngineVarInt(varKeys, 0) >= 1; });
        seen.mX1 = EngineVarInt(varX, 1);
        seen.mKeys = EngineVarInt(varKeys, 0);
        // The close box asks: No goes on.
        PlatTestCloseToplevel("KAVREN サンプル");
        if (!WaitFor([] { return PlatTestPressDialogButton(IDNO); })) return;
        seen.mAskedAndGoneOn = WaitFrames(5) && PlatIsWindow(main);
        // Yes ends the run.
        CloseSampleWindow();
        seen.mDone = true;
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(seen.mDone);

    // The desktop shows the very colours of the headless run after the same
    // frames: the paint the capture met is one of those around its frame numbers.
    RgbaImage reference;
    int64_t fewest = -1;
    for (int64_t n = std::max<int64_t>(seen.mFirstFrom - 3, 1); n <= seen.mFirstTo + 3 && fewest != 0; ++n) {
        RgbaImage paint;
        if (!HeadlessPaint(n, &paint) || paint.mWidth != 640 || paint.mHeight != 480) continue;
        const int64_t d = ColourDifferences(seen.mFirst, paint.mPixels, 640, 480, kStillRow);
        if (fewest < 0 || (d >= 0 && d < fewest)) {
            fewest = d;
            reference = paint;
        }
    }
    EXPECT_EQ(fewest, 0) << "frames " << seen.mFirstFrom << " to " << seen.mFirstTo;
    ASSERT_EQ(reference.mWidth, 640);
    // Resized: the aspect is kept and the picture is the engine's bilinear scaling.
    ASSERT_EQ(seen.mResized.mW, 800);
    ASSERT_EQ(seen.mResized.mH, 600);
    std::vector<uint8_t> src(static_cast<size_t>(640) * 4 * 480 + 640 * 4 + 4, 0);
    std::memcpy(src.data(), reference.mPixels.data(), reference.mPixels.size() * 4);
    std::vector<uint8_t> scaled(static_cast<size_t>(800) * 600 * 4);
    ScaleImageBilinearMt(scaled.data(), src.data(), 0, 0, 63900, 47900, 640, 480, 80000, 60000);
    std::vector<uint32_t> expect(800 * 600);
    std::memcpy(expect.data(), scaled.data(), scaled.size());
    EXPECT_EQ(ColourDifferences(seen.mResized, expect, 800, 600, kStillRowScaled, kMovingScaled), 0);
    // The click selected the second sprite, the key moved it, the ring followed.
    EXPECT_EQ(seen.mSel, 1);
    EXPECT_EQ(seen.mX1, 276);
    EXPECT_GE(seen.mKeys, 1);
    EXPECT_GT(ColourDifferences(seen.mClicked, expect, 800, 600, kStillRowScaled, kMovingScaled), 0);
    EXPECT_TRUE(seen.mAskedAndGoneOn);
}

// The sample's menu bar on the desktop: items activated through the toolkit
// as a click would, the name dialog changing the title, fullscreen covering
// the whole screen and coming back, and the quit box.
TEST_F(SampleGameGui, MenuBarFullscreenAndQuitBox)
{
    const int32_t varAnswer = SampleVariable("menu_answer");
    ASSERT_GT(varAnswer, 0);
    struct Seen {
        bool mBar = false, mTitle = false, mDone = false;
        PlatRect mFull, mBack;
        Capture mFullCapture, mStripCapture;
        int64_t mAnswer = -1;
    } seen;
    std::thread driver([&] {
        if (!WaitMainWindowShown()) {
            g_bQuitRequested = 1;
            return;
        }
        WaitFrames(10);
        const PlatWnd main = g_apWindows[0]->mHwnd;
        // The name dialog: OK with the text it offers changes the title.
        seen.mBar = PlatTestActivateMenuItem(main, "ゲーム(&G)/名前を入力...");
        WaitFor([] { return PlatTestPressDialogButton(IDOK); });
        seen.mTitle = WaitFor([] { return PlatTestFindToplevel("KAVREN サンプル - "); });
        // Fullscreen covers the screen; the window item brings it back.
        PlatTestActivateMenuItem(main, "ゲーム(&G)/フルスクリーン");
        WaitFor([&] {
            Capture c;
            return PlatGetWindowRect(main, &seen.mFull) && seen.mFull.mRight == 1280 &&
                   PlatTestCaptureWindow(main, c.mPixels, &c.mW, &c.mH) && c.mW == 1280 && c.mH == 1024;
        });
        WaitFrames(5);
        PlatTestCaptureWindow(main, seen.mFullCapture.mPixels, &seen.mFullCapture.mW, &seen.mFullCapture.mH);
        // The pointer at the top edge brings the menu row down.
        PlatSetCursorPos(640, 2);
        WaitFor([] { return PlatIsMenuStripShown(g_hMenuBarWnd); });
        WaitFrames(5);
        PlatTestCaptureWindow(main, seen.mStripCapture.mPixels, &seen.mStripCapture.mW, &seen.mStripCapture.mH);
        SaveScreenshot("fullscreen_menu_row.png");
        PlatSetCursorPos(640, 512);
        WaitFor([] { return !PlatIsMenuStripShown(g_hMenuBarWnd); });
        PlatPostMessage(main, WM_COMMAND, 102, 0);
        WaitFor([&] {
            Capture c;
            return PlatTestCaptureWindow(main, c.mPixels, &c.mW, &c.mH) && c.mW == 640 && c.mH == 480;
        });
        PlatGetWindowRect(main, &seen.mBack);
        // Quit asks: No stores 2 and goes on, Yes ends the game.
        PlatTestActivateMenuItem(main, "ゲーム(&G)/終了");
        if (!WaitFor([] { return PlatTestPressDialogButton(IDNO); })) {
            g_bQuitRequested = 1;
            return;
        }
        WaitFor([&] { return EngineVarInt(varAnswer, 0) == 2; });
        seen.mAnswer = EngineVarInt(varAnswer, 0);
        PlatTestActivateMenuItem(main, "ゲーム(&G)/終了");
        seen.mDone = WaitFor([] { return PlatTestPressDialogButton(IDYES); });
    });
    const int32_t rc = Run();
    driver.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);
    EXPECT_TRUE(seen.mBar);
    EXPECT_TRUE(seen.mTitle);
    EXPECT_EQ(seen.mFull.mLeft, 0);
    EXPECT_EQ(seen.mFull.mTop, 0);
    EXPECT_EQ(seen.mFull.mBottom, 1024);
    ASSERT_EQ(seen.mFullCapture.mW, 1280);
    ASSERT_EQ(seen.mFullCapture.mH, 1024);
    // The 4:3 picture fills the width and is centred: the rows above and
    // below it are black (nothing left of an earlier, smaller frame).
    EXPECT_EQ(PixelsAbove(seen.mFullCapture, 0, 32, 0) + PixelsAbove(seen.mFullCapture, 992, 1024, 0), 0);
    EXPECT_GT(PixelsAbove(seen.mFullCapture, 32, 992, 0), 0);
    // The menu row is a bar of the windowed menu bar's light colour with
    // dark text, not text on the black border.
    ASSERT_EQ(seen.mStripCapture.mW, 1280);
    EXPECT_GT(PixelsAbove(seen.mStripCapture, 0, 16, 3 * 160), 1280 * 16 * 9 / 10);
    EXPECT_LT(seen.mBack.mRight - seen.mBack.mLeft, 1280);
    EXPECT_EQ(seen.mAnswer, 2);
}
