// Presentation headless: what each path hands to StretchDIBits, the black
// window, centring, the scaled windowed image, and the scaled frame's size.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "compositor/present.h"
#include "compositor/scalers.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "platform/clock.h"
#include "support/engine_run.h"

namespace {

class Present : public EngineRun {
protected:
    // Passes on the virtual clock: every frame is on time, so none is skipped
    // however busy the machine is.
    void SetUp() override
    {
        EngineRun::SetUp();
        PlatUseVirtualClock(true, 1000);
    }
    void TearDown() override
    {
        g_bFullscreen = 0;
        g_bMaximized = 0;
        EngineRun::TearDown();
    }
    LayerRecord* Set() { return static_cast<LayerRecord*>(Window(0)->mShownSet->mPayload); }
    int32_t StretchCalls()
    {
        int32_t n = 0;
        for (const std::string& l : PlatGetCallLog())
            if (l.rfind("StretchDIBits(window=w0", 0) == 0) ++n;
        return n;
    }
};

constexpr const char kIdle[] = "*SYSTEM_START\nloop\n    wait frames = 1\nendloop\n";

}  // namespace

TEST_F(Present, WholeSetLandsWhereTheSetLiesWithBlackAroundIt)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(2);
    LayerRecord* set = Set();
    for (int32_t i = 0; i < set->mWidth * set->mHeight; ++i) set->mPixels[i] = 0xFF204060u;
    struct Case {
        int64_t mX, mY;
        std::vector<std::string> mLog;  // every StretchDIBits, in order
    } cases[] = {
        {0, 0, {"dst=0,0,640,480, src=0,0,640,480, image=640x-480"}},
        // Moved: the bands it uncovers are painted black first.
        {10, 20,
         {"dst=0,0,640,20, src=0,0,1,1, image=1x1", "dst=0,20,10,460, src=0,0,1,1, image=1x1",
          "dst=10,20,640,480, src=0,0,640,480, image=640x-480"}},
        // In the same place again: they are black already.
        {10, 20, {"dst=10,20,640,480, src=0,0,640,480, image=640x-480"}},
    };
    for (const Case& c : cases) {
        set->mX = c.mX;
        set->mY = c.mY;
        PlatClearCallLog();
        PresentWindow(Window(0));
        std::vector<std::string> seen;
        for (const std::string& l : PlatGetCallLog())
            if (l.rfind("StretchDIBits(window=w0, ", 0) == 0) seen.push_back(l.substr(25, l.size() - 26));
        EXPECT_EQ(seen, c.mLog) << c.mX << ", " << c.mY;
    }
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(PlatGetWindowFrame(Hwnd(0), px, &w, &h));
    auto at = [&](int32_t x, int32_t y) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(at(100, 10), 0u);  // above the picture
    EXPECT_EQ(at(5, 100), 0u);   // left of it
    EXPECT_EQ(at(100, 100), 0x204060u);
    set->mX = set->mY = 0;
}

TEST_F(Present, WindowShowingNothingIsPaintedBlackEveryFrame)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(2);
    Window(0)->mVisible = 0;
    PlatClearCallLog();
    Passes(3);
    // The frame that finds it showing nothing also paints its whole client
    // area black once.
    int32_t perFrame = 0, whole = 0;
    for (const std::string& l : PlatGetCallLog()) {
        perFrame += l == "StretchDIBits(window=w0, dst=0,0,644,480, src=0,0,1,1, image=1x1)";
        whole += l == "StretchDIBits(window=w0, dst=0,0,640,480, src=0,0,1,1, image=1x1)";
    }
    EXPECT_EQ(perFrame, 3);
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(StretchCalls(), 4);
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    PlatGetWindowFrame(Hwnd(0), px, &w, &h);
    for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i], 0) << i;
}

TEST_F(Present, UnchangedSetIsPresentedAgainOnlyOnAChangeAnExposureAResizeOrActivation)
{
    // A layer appears in one frame; every other frame changes nothing.
    ASSERT_TRUE(Start("*SYSTEM_START\nwait frames = 4\nlayer name = \"dot\", image = \"none\", x = 8, y = 8, "
                      "order = 1\nloop\n    wait frames = 1\nendloop\n"));
    Passes(2);
    std::vector<int32_t> perFrame;
    for (int i = 0; i < 8; ++i) {
        PlatClearCallLog();
        Passes(1);
        perFrame.push_back(StretchCalls());
    }
    int32_t total = 0;
    for (int32_t n : perFrame) total += n;
    EXPECT_EQ(total, 1) << "only the frame whose layers changed presents";
    EXPECT_EQ(perFrame.back(), 0);
    const char* whole = "StretchDIBits(window=w0, dst=0,0,640,480, src=0,0,640,480, image=640x-480)";
    // What the desktop asks for still presents the whole set once.
    struct Case {
        const char* mName;
        void (*mDo)(PlatWnd);
    } cases[] = {
        {"exposure", [](PlatWnd h) { PlatInvalidateWindow(h); }},
        {"activation", [](PlatWnd h) { PlatSendMessage(h, WM_ACTIVATE, 1, 0); }},
        {"resize", [](PlatWnd h) { PlatMoveWindow(h, 0, 0, 700, 540, true); }},
    };
    for (const Case& c : cases) {
        PlatClearCallLog();
        c.mDo(Hwnd(0));
        Passes(1);
        EXPECT_GE(StretchCalls(), 1) << c.mName;
        if (std::string(c.mName) != "resize") {
            EXPECT_TRUE(PlatCallLogHas(whole)) << c.mName;
        }
        PlatClearCallLog();
        Passes(3);
        EXPECT_EQ(StretchCalls(), 0) << c.mName;
    }
    // Windows 1 to 3 were never made: nothing is drawn for them.
    EXPECT_EQ(PresentWindowCpu(2), 0);
    for (const std::string& l : PlatGetCallLog()) EXPECT_EQ(l.find("window=w1"), std::string::npos) << l;
}

TEST_F(Present, PaintOnAnotherThreadWhileAFrameRunsIsHandedToTheFrameThread)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(2);
    // As with a game thread: frames run on this thread, the paint handler on another.
    g_bGameThreadMode = 1;
    g_nGameThreadState = 0;
    auto paintElsewhere = [] { std::thread([] { PresentWindow(Window(0)); }).join(); };
    // A frame runs (the game thread is not in its pacing wait): nothing is read there.
    g_bGameThreadWaiting = 0;
    PlatClearCallLog();
    paintElsewhere();
    EXPECT_EQ(StretchCalls(), 0);
    PresentWindowCpu(0);  // the frame thread presents it once
    EXPECT_EQ(StretchCalls(), 1);
    PresentWindowCpu(0);
    EXPECT_EQ(StretchCalls(), 1);
    // The game thread waits in its pacing and the handler holds it there: it presents itself.
    g_bGameThreadWaiting = 1;
    g_bWndProcBusy = 1;
    paintElsewhere();
    EXPECT_EQ(StretchCalls(), 2);
    g_bWndProcBusy = 0;
    g_bGameThreadWaiting = 0;
    g_nGameThreadState = 0xFF;
    g_bGameThreadMode = 0;
}

TEST_F(Present, FullscreenImageIsCentred)
{
    ASSERT_TRUE(Start(kIdle, "width = 800\nheight = 600\nvisible = 1\n"));
    Passes(2);
    g_bFullscreen = 1;
    g_nClientWidth = 1920;
    g_nClientHeight = 1080;
    g_nDisplayWidth = 1440;
    g_nDisplayHeight = 1080;
    struct Case {
        int32_t mScaling;
        uint8_t mBilinear;
        const char* mLog;
    } cases[] = {
        {1, 1, "StretchDIBits(window=w0, dst=240,0,1440,1080, src=0,0,1440,1080, image=1440x-1080)"},
        {1, 0, "StretchDIBits(window=w0, dst=240,0,1440,1080, src=0,0,1440,1080, image=1440x-1080)"},
        // Without a scaling mode the desktop stretches the game image.
        {0, 1, "StretchDIBits(window=w0, dst=240,0,1440,1080, src=0,0,800,600, image=800x-600)"},
    };
    for (const Case& c : cases) {
        g_nScalingMode = c.mScaling;
        g_bBilinearScaling = c.mBilinear;
        PlatClearCallLog();
        PresentWindow(Window(0));
        EXPECT_EQ(g_nDisplayOffsetX, 240);
        EXPECT_EQ(g_nDisplayOffsetY, 0);
        EXPECT_TRUE(PlatCallLogHas(c.mLog)) << c.mLog;
    }
    g_nScalingMode = 1;
    g_bBilinearScaling = 1;
}

TEST_F(Present, WindowedMainWindowAtAnotherSizeShowsOurBilinearScaling)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(2);
    LayerRecord* set = Set();
    for (int32_t i = 0; i < set->mWidth * set->mHeight; ++i) set->mPixels[i] = 0xFF000000u | (i * 2654435761u >> 8);
    PlatMoveWindow(Hwnd(0), 0, 0, 1400, 1100, true);  // room for the larger image
    g_nDisplayWidth = 1280;
    g_nDisplayHeight = 960;
    PlatClearCallLog();
    PresentWindow(Window(0));
    EXPECT_TRUE(PlatCallLogHas("StretchDIBits(window=w0, dst=0,0,1280,960, src=0,0,1280,960, image=1280x-960)"));
    std::vector<uint8_t> expect(1280 * 960 * 4);
    ScaleImageBilinear(expect.data(), reinterpret_cast<const uint8_t*>(set->mPixels), 0, 0, 63900, 47900, 640, 480,
                       128000, 96000);
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    PlatGetWindowFrame(Hwnd(0), px, &w, &h);
    int32_t worst = 0;
    for (int32_t y = 0; y < 960; ++y)
        for (int32_t x = 0; x < 1280 * 4; ++x) {
            if (x % 4 == 3) continue;  // the window keeps colours only
            const int32_t a = px[(static_cast<size_t>(y) * w) * 4 + x], b = expect[static_cast<size_t>(y) * 1280 * 4 + x];
            worst = std::max(worst, std::abs(a - b));
        }
    EXPECT_LE(worst, 1);  // the pooled scaler is within one of the single one
}

TEST_F(Present, ScaledFrameGrowsToTheDisplaySizeWhoeverChangedIt)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(2);
    // The display size changed without the frame (as the engine-settings
    // command does): the presenter never writes past the frame it has.
    AllocScaledFrame(16, 16);
    g_nDisplayWidth = 1000;
    g_nDisplayHeight = 700;
    PresentWindow(Window(0));
    EXPECT_GE(g_nScaledFrameBytes, uint64_t(1000) * 4 * 700 + 1000 * 4 + 4);
    // A display side beyond the scaler tables is not scaled at all.
    g_nDisplayHeight = kMaxDisplaySide + 1;
    PlatClearCallLog();
    PresentWindow(Window(0));
    EXPECT_EQ(StretchCalls(), 0);
}

TEST_F(Present, WindowThatWasNeverMadeDrawsNothing)
{
    ASSERT_TRUE(Start(kIdle));
    GameWindow* w = Window(3);
    w->mVisible = 0;
    PlatClearCallLog();
    EXPECT_EQ(PresentWindowCpu(3), 0);
    w->mShownSet = Window(0)->mShownSet;
    w->mScreenLayer = Window(0)->mScreenLayer;
    PresentWindow(w);
    EXPECT_TRUE(PlatGetCallLog().empty());
    w->mShownSet = nullptr;
    w->mScreenLayer = nullptr;
}
