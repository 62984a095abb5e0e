// Fullscreen headless: the display mode chosen for the monitor, the
// failures, leaving again, other monitors, and the game-size command.
#include "d3d/d3d_calls.h"
#include "include/project_config.h"
#include "platform/clock.h"
#include "platform/display_modes.h"
#include "platform/gpu_controls.h"
#include "platform/input.h"
#include "support/engine_run.h"
#include "windows/play_clocks.h"

namespace {

class Fullscreen : public EngineRun {
protected:
    void TearDown() override
    {
        g_bChangeDisplayMode = 1;
        g_nScalingMode = 1;
        g_bResizableFrame = 0;
        EngineRun::TearDown();
    }
    static PlatRect Outer(PlatWnd h)
    {
        PlatRect rc;
        PlatGetWindowRect(h, &rc);
        return rc;
    }
};

constexpr const char kIdle[] = "*SYSTEM_START\nloop\n    wait frames = 1\nendloop\n";
constexpr const char kProject800[] = "width = 800\nheight = 600\nvisible = 1\n";

PlatDisplayMode Mode(int32_t w, int32_t h, int32_t bpp = 32) { return PlatDisplayMode{w, h, bpp, 60}; }

PlatMonitorInfo Monitor(int32_t x, int32_t y, int32_t w, int32_t h, bool primary)
{
    PlatMonitorInfo m;
    m.mRect = PlatRect{x, y, x + w, y + h};
    m.mWork = m.mRect;
    m.mPrimary = primary;
    return m;
}

}  // namespace

TEST_F(Fullscreen, TheSmallestModeOfTheMonitorsShapeThatHoldsTheGame)
{
    struct Case {
        const char* mWhat;
        uint8_t mChange;
        int32_t mClientW, mClientH, mDisplayW, mDisplayH;
    } cases[] = {
        {"with the mode change", 1, 1280, 720, 960, 720},
        {"without it", 0, 1920, 1080, 1440, 1080},
    };
    // 1152 x 648 at 16 bits and the 4:3 1024 x 768 are decoys; 1024 x 576 is too low.
    PlatTestSetDisplayModes(0, {Mode(1920, 1080), Mode(1152, 648, 16), Mode(1024, 768), Mode(1280, 720),
                                Mode(1024, 576), Mode(1600, 900)});
    ASSERT_TRUE(Start(kIdle, kProject800));
    Passes(1);  // the window is on the screen
    for (const Case& c : cases) {
        g_bChangeDisplayMode = c.mChange;
        const PlatRect before = Outer(Hwnd(0));
        EXPECT_EQ(SetFullscreenMode(1), 1);
        EXPECT_EQ(g_bFullscreen, 1) << c.mWhat;
        EXPECT_EQ(g_nClientWidth, c.mClientW) << c.mWhat;
        EXPECT_EQ(g_nClientHeight, c.mClientH) << c.mWhat;
        EXPECT_EQ(g_nDisplayWidth, c.mDisplayW) << c.mWhat;
        EXPECT_EQ(g_nDisplayHeight, c.mDisplayH) << c.mWhat;
        // The window covers the monitor, which reports the emulated mode.
        const PlatRect r = Outer(Hwnd(0));
        EXPECT_EQ(r.mLeft, 0);
        EXPECT_EQ(r.mRight - r.mLeft, c.mClientW) << c.mWhat;
        EXPECT_EQ(r.mBottom - r.mTop, c.mClientH) << c.mWhat;
        EXPECT_EQ(PlatTestWindowFullscreen(Hwnd(0)), 0);
        EXPECT_EQ(PlatGetWindowStyle(Hwnd(0)) & WS_CAPTION, 0u);
        Passes(2);
        // Back: the sizes, the frame and the placement of before.
        EXPECT_EQ(SetFullscreenMode(0), 1);
        EXPECT_EQ(g_bFullscreen, 0);
        EXPECT_EQ(g_nClientWidth, 800) << c.mWhat;
        EXPECT_EQ(g_nDisplayWidth, 800) << c.mWhat;
        EXPECT_EQ(g_nWindowedClientWidth, 0);
        EXPECT_EQ(PlatGetWindowStyle(Hwnd(0)) & (WS_CAPTION | WS_THICKFRAME), WS_CAPTION);
        EXPECT_EQ(PlatGetWindowStyle(Hwnd(0)) & WS_POPUP, 0u);
        const PlatRect after = Outer(Hwnd(0));
        EXPECT_EQ(after.mLeft, before.mLeft);
        EXPECT_EQ(after.mRight - after.mLeft, before.mRight - before.mLeft);
        EXPECT_EQ(PlatTestWindowFullscreen(Hwnd(0)), -1);
        PlatDisplayMode m;
        EXPECT_FALSE(PlatGetEmulatedMode(0, &m));
        Passes(1);
    }
}

TEST_F(Fullscreen, NoModeOrARefusedChangeLeavesTheWindowWindowed)
{
    // No mode holds the game: the monitor's size is asked and missing.
    PlatTestSetDisplayModes(0, {Mode(1024, 576)});
    ASSERT_TRUE(Start(kIdle, kProject800));
    Passes(1);
    PlatClearCallLog();
    EXPECT_EQ(SetFullscreenMode(1), 1);
    EXPECT_EQ(g_bFullscreen, 0);
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=\"\", text=\"PC環境が 1920 x 1080 解像度でのフルスクリーンに対応していません。\""));
    EXPECT_NE(PlatGetWindowStyle(Hwnd(0)) & WS_CAPTION, 0u);
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    // A refused change reports without stopping.
    PlatTestSetDisplayModes(0, {Mode(1280, 720), Mode(1920, 1080)});
    PlatTestRefuseModeChange(true);
    PlatClearCallLog();
    EXPECT_EQ(SetFullscreenMode(1), 1);
    EXPECT_EQ(g_bFullscreen, 0);
    EXPECT_TRUE(PlatCallLogHas("ErrorDialog("));
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    EXPECT_EQ(PlatTestWindowFullscreen(Hwnd(0)), -1);
    // A resizable frame comes back with its sizing border.
    PlatTestRefuseModeChange(false);
    g_bResizableFrame = 1;
    EXPECT_EQ(SetFullscreenMode(2), 1);  // any non-zero mode is fullscreen
    EXPECT_EQ(g_bFullscreen, 1);
    EXPECT_EQ(SetFullscreenMode(1), 0);
    EXPECT_EQ(SetFullscreenMode(0), 1);
    EXPECT_NE(PlatGetWindowStyle(Hwnd(0)) & WS_THICKFRAME, 0u);
}

TEST_F(Fullscreen, AZeroSizedMonitorFindsNoShape)
{
    PlatTestSetMonitors({Monitor(0, 0, 0, 0, true)});
    ASSERT_TRUE(Start(kIdle, kProject800));
    PlatClearCallLog();
    EXPECT_EQ(SetFullscreenMode(1), 1);
    EXPECT_EQ(g_bFullscreen, 0);
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=\"\", text=\"PC環境が 0 x 0 "));
}

TEST_F(Fullscreen, OnTheMonitorThatHoldsTheWindow)
{
    PlatTestSetMonitors({Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1280, 1024, false)});
    ASSERT_TRUE(Start(kIdle, kProject800));
    MoveWindowTo(Hwnd(0), 2000, 100);
    Passes(1);
    EXPECT_EQ(g_nDesktopWidth, 1280);
    EXPECT_EQ(SetFullscreenMode(1), 1);
    ASSERT_EQ(g_bFullscreen, 1);
    EXPECT_EQ(g_nClientWidth, 1280);
    EXPECT_EQ(g_nClientHeight, 1024);
    EXPECT_EQ(g_nDisplayWidth, 1280);
    EXPECT_EQ(g_nDisplayHeight, 960);
    const PlatRect r = Outer(Hwnd(0));
    EXPECT_EQ(r.mLeft, 1920);
    EXPECT_EQ(r.mTop, 0);
    EXPECT_EQ(PlatTestWindowFullscreen(Hwnd(0)), 1);
    int32_t x = 0, y = 0;
    PlatGetCursorPos(&x, &y);
    EXPECT_EQ(x, 1920 + 640);
    EXPECT_EQ(y, 512);
    EXPECT_EQ(SetFullscreenMode(0), 1);
    EXPECT_GE(Outer(Hwnd(0)).mLeft, 1920);
    // Back on the first monitor, the desktop size follows.
    MoveWindowTo(Hwnd(0), 100, 100);
    Passes(1);
    EXPECT_EQ(g_nDesktopWidth, 1920);
}

TEST_F(Fullscreen, ADisplayTallerThanTheScalerTablesStopsTheEngine)
{
    ASSERT_TRUE(Start(kIdle, kProject800));
    g_nScalingMode = 2;
    PlatClearCallLog();
    ComputeDisplaySize(100, 1000, 1920, 1080);
    EXPECT_EQ(g_nDisplayHeight, 19200);
    EXPECT_EQ(g_pScaledFrame, nullptr);
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=\"\", text=\"ＣＧサイズが大きすぎます。X=1920, Y=19200\""));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(Fullscreen, EngineSettingsGameSizeAndClocks)
{
    ASSERT_TRUE(Start("*SYSTEM_START\nengine_settings game_width = 1024, game_height = 768, clock3 = 0\n"
                      "wait frames = 1\nengine_settings clock3 = 1\nloop\n    wait frames = 1\nendloop\n",
                      kProject800));
    Passes(1);
    EXPECT_EQ(Window(0)->mGameWidth, 1024);
    EXPECT_EQ(g_nDisplayWidth, 1024);
    EXPECT_EQ(g_nDisplayHeight, 768);
    // The scaled frame holds the new size before anything is presented into it.
    EXPECT_GE(g_nScaledFrameBytes, uint64_t(1024) * 4 * 768 + 1024 * 4 + 4);
    // Five seconds off, as if they had passed since the switch (a jump of
    // the clock itself would make the pacing catch up for seconds).
    ASSERT_EQ(g_abPlayClockOn[2], 0);
    for (uint32_t& base : g_adwPlayClockBase) base -= 10000;  // the game runs for ten seconds already
    const uint32_t stopped = g_allPlayClockStop[2];
    g_allPlayClockStop[2] -= 5000;
    Passes(2);
    EXPECT_EQ(g_abPlayClockOn[2], 1);
    // Behind by the five seconds and the real time between the two switches.
    const int64_t behind = PlayClockElapsed(0) - PlayClockElapsed(2);
    EXPECT_GE(behind, 5000);
    EXPECT_LE(behind, 5000 + static_cast<int64_t>(PlatTimeGetTime() - stopped));
}

// With GPU drawing on, a new game size remakes the device at once: no GPU
// frame comes without a mirror layer, and a capture made before one must
// already get the new size.
TEST_F(Fullscreen, EngineSettingsGameSizeRemakesTheDeviceAtOnce)
{
    ASSERT_TRUE(Start("*SYSTEM_START\nwait frames = 1\nengine_settings game_width = 1024, game_height = 768\n"
                      "loop\n    wait frames = 1\nendloop\n",
                      kProject800));
    PlatGpuResetControls();
    g_bGpuDrawing = 1;
    ASSERT_EQ(InitDirect3D(), 0);
    Passes(1);
    ASSERT_EQ(g_nDeviceWidth, 800);
    g_bDeviceResetRequest = 1;  // a request of the window is met by the same reset
    Passes(1);
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 2);
    EXPECT_EQ(g_bDeviceResetRequest, 0);
    EXPECT_EQ(g_bGpuDrawing, 1);
    EXPECT_EQ(g_nDeviceWidth, 1024);
    EXPECT_EQ(g_nDeviceHeight, 768);
    ASSERT_NE(g_pGetSSTexture, nullptr);
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(g_pGetSSTexture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 768u);
}
