// The sample game's save demo on a real (virtual) display, driven from a
// second thread as a user would: S saves, a left click paints the canvas, L
// loads, and the canvas shows again what it showed after the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "gui/sample_fixture.h"
#include "include/script_variable.h"

namespace {

// The canvas's place in the 640 x 480 window.
constexpr int32_t kCanvasX = 16, kCanvasY = 128, kCanvasW = 176, kCanvasH = 112;

// The canvas's pixels (B, G, R, x) in the main window as the screen shows
// them, row by row; empty when the window cannot be read at 640 x 480.
std::vector<uint8_t> CaptureCanvas()
{
    std::vector<uint8_t> bgrx, canvas;
    int32_t w = 0, h = 0;
    if (!PlatTestCaptureWindow(g_apWindows[0]->mHwnd, bgrx, &w, &h) || w != 640 || h != 480) return canvas;
    for (int32_t y = kCanvasY; y < kCanvasY + kCanvasH; ++y) {
        const auto row = bgrx.begin() + (static_cast<ptrdiff_t>(y) * w + kCanvasX) * 4;
        canvas.insert(canvas.end(), row, row + kCanvasW * 4);
    }
    return canvas;
}

// Pixels that differ between two canvases (-1 when either is missing).
int64_t PixelDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.empty() || a.size() != b.size()) return -1;
    int64_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

using SaveDemoGui = SampleGameFixture;

}  // namespace

TEST_F(SaveDemoGui, LoadBringsBackTheCanvasOfTheSave)
{
    const int32_t varKeys = SampleVariable("demo_keys"), varPaints = SampleVariable("demo_paints"),
                  varLoads = SampleVariable("demo_loads");
    ASSERT_GT(varKeys, 0);
    struct Seen {
        std::vector<uint8_t> mSaved, mPainted, mLoaded;
        bool mKeySeen = false, mClickSeen = false, mLoadSeen = false, mDone = false;
    } seen;
    const int32_t rc = RunDriven([&] {
        if (!WaitMainWindowShown()) return;
        const PlatWnd main = g_apWindows[0]->mHwnd;
        WaitFrames(5);
        // S: the save happens in the turn that sees the key (and ends the
        // demo's own timed save and load).
        PlatTestKey(main, "s");
        seen.mKeySeen = WaitFor([&] { return EngineVarInt(varKeys, 0) == 1; });
        WaitFrames(3);
        seen.mSaved = CaptureCanvas();
        // A click in the middle of the paper paints a square there.
        PlatTestClick(main, kCanvasX + kCanvasW / 2, kCanvasY + kCanvasH / 2, 1);
        seen.mClickSeen = WaitFor([&] { return EngineVarInt(varPaints, 0) >= 1; });
        WaitFrames(3);
        seen.mPainted = CaptureCanvas();
        const int64_t loads = EngineVarInt(varLoads, 0);
        PlatTestKey(main, "l");
        seen.mLoadSeen = WaitFor([&] { return EngineVarInt(varLoads, 0) > loads; });
        WaitFrames(3);
        seen.mLoaded = CaptureCanvas();
        CloseSampleWindow();
        seen.mDone = true;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.mDone);
    EXPECT_TRUE(seen.mKeySeen);
    EXPECT_TRUE(seen.mClickSeen);
    EXPECT_TRUE(seen.mLoadSeen);

    // The click painted its 8 x 8 square, and the load took it away again.
    ASSERT_FALSE(seen.mSaved.empty());
    EXPECT_EQ(PixelDifferences(seen.mSaved, seen.mPainted), 8 * 8);
    EXPECT_EQ(PixelDifferences(seen.mSaved, seen.mLoaded), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(mGame / "save" / "sample.sd"));
}
