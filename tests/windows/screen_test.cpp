// The display size by scaling mode, the scaled frame's refusal, and the
// monitor lookup without the multi-monitor functions.
#include "support/engine_run.h"

namespace {

class Screen : public EngineRun {
protected:
    void TearDown() override
    {
        g_bMaximized = 0;
        g_nScalingMode = 1;
        g_nMonitorApi = -1;
        EngineRun::TearDown();
    }
};

constexpr const char kIdle[] = "*SYSTEM_START\nloop\n    wait frames = 1\nendloop\n";

}  // namespace

TEST_F(Screen, DisplaySizeByScalingMode)
{
    ASSERT_TRUE(Start(kIdle));
    struct Case {
        int32_t mMode;
        bool mMaximized;
        int32_t mGameW, mGameH, mTargetW, mTargetH;
        int32_t mW, mH;
        uint8_t mFit;
    } cases[] = {
        {1, false, 800, 600, 1920, 1080, 1440, 1080, 2},   // fit inside: the height fills
        {1, false, 800, 600, 1280, 720, 960, 720, 2},
        {1, false, 600, 800, 1920, 1080, 810, 1080, 2},
        {2, false, 800, 600, 1920, 1080, 1920, 1440, 1},   // cover: taller than the monitor, not halved
        {3, false, 800, 600, 1000, 500, 1000, 500, 3},     // stretch
        {0, false, 2000, 1500, 1920, 1080, 960, 540, 0},   // unscaled but beyond the monitor: halved
        {0, false, 640, 480, 1920, 1080, 640, 480, 0},
        {3, true, 800, 600, 1920, 1080, 1440, 1080, 2},    // maximised: always fit inside
        {1, false, 0, 600, 1920, 1080, 0, 1080, 2},        // a zero game width counts as 1 in the test
    };
    for (const Case& c : cases) {
        g_nScalingMode = c.mMode;
        g_bMaximized = c.mMaximized ? 1 : 0;
        g_nDisplayWidth = g_nDisplayHeight = 1;
        g_bQuitRequested = 0;
        ComputeDisplaySize(c.mGameW, c.mGameH, c.mTargetW, c.mTargetH);
        EXPECT_EQ(g_nDisplayWidth, c.mW) << c.mMode << " " << c.mGameW << "x" << c.mGameH;
        EXPECT_EQ(g_nDisplayHeight, c.mH) << c.mMode << " " << c.mGameW << "x" << c.mGameH;
        EXPECT_EQ(g_nScaleFit, c.mFit) << c.mMode << " " << c.mGameW << "x" << c.mGameH;
    }
}

TEST_F(Screen, DisplayWiderThanImagesStopsTheEngine)
{
    ASSERT_TRUE(Start(kIdle));
    PlatClearCallLog();
    EXPECT_EQ(AllocScaledFrame(8193, 10), -1);
    EXPECT_EQ(g_pScaledFrame, nullptr);
    EXPECT_EQ(g_nScaledFrameBytes, 0u);
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=\"\", text=\"ＣＧサイズが大きすぎます。X=8193, Y=10\""));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(AllocScaledFrame(8192, 2), 0);
    EXPECT_EQ(g_nScaledFrameBytes, uint64_t(8192) * 4 * 2 + 8192 * 4 + 4);
}

TEST_F(Screen, WithoutMonitorFunctionsOnlyThePrimaryMonitorIsKnown)
{
    PlatMonitorInfo a, b;
    a.mRect = PlatRect{0, 0, 1600, 900};
    a.mWork = PlatRect{0, 0, 1600, 860};
    a.mPrimary = true;
    b.mRect = PlatRect{1600, 0, 3200, 900};
    b.mWork = b.mRect;
    PlatTestSetMonitors({a, b});
    ASSERT_TRUE(Start(kIdle));
    g_nMonitorApi = 0;
    EXPECT_EQ(MonitorFromPointCompat(2000, 10), kFallbackMonitor);
    MonitorInfoEx info;
    ASSERT_NE(GetMonitorInfoCompat(kFallbackMonitor, &info), 0);
    EXPECT_EQ(info.mMonitor.mRight, 1600);
    EXPECT_EQ(info.mWork.mBottom, 860);
    EXPECT_EQ(info.mFlags, 1u);
    EXPECT_STREQ(info.mDevice, "DISPLAY");
    EXPECT_EQ(GetMonitorInfoCompat(1, &info), 0);
    info.mSize = 39;
    EXPECT_EQ(GetMonitorInfoCompat(kFallbackMonitor, &info), 0);
    // "DISPLAY" names no display device: the current one (index 0) without a name.
    MoveWindowTo(Hwnd(0), 2000, 10);
    std::string device = "x";
    EXPECT_EQ(FindMonitorOfWindow(Window(0), &device), 0);
    EXPECT_EQ(device, "");
    EXPECT_EQ(g_rcMonitor[2], 1600);
}
