// The GPU frame: texture layers drawn by the device against the CPU
// compositor drawing the same layers, the half-pixel and eighth-texel
// placement, what is skipped, rules, cross-fades, rotation, device resets,
// the display-frame switch and the presentation path.
#include <cmath>

#include "include/project_config.h"
#include "support/gpu_engine.h"

namespace {

uint32_t Channel(uint32_t px, int32_t ch) { return (px >> (8 * ch)) & 0xFF; }

// A colour per 8 x 8 block, the same for every run.
uint32_t BlockColour(int32_t bx, int32_t by, int32_t salt)
{
    uint32_t h = static_cast<uint32_t>(bx * 73856093 ^ by * 19349663 ^ salt * 83492791);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h & 0xFFFFFFu;
}

class GpuFrame : public GpuEngineTest {
protected:
    void SetUp() override
    {
        GpuEngineTest::SetUp();
        ASSERT_EQ(InitDirect3D(), 0);
    }
    // A layer of 8 x 8 blocks at (kAt, kAt) reaching the window's far edges;
    // alphas cycles through the blocks.
    static constexpr int32_t kAt = 8;
    static constexpr int32_t kBw = kW - kAt;
    static constexpr int32_t kBh = kH - kAt;
    LayerRecord* AddBlocks(const char* path, int64_t order, int32_t salt, const std::vector<uint32_t>& alphas)
    {
        LayerRecord* rec = AddLayer(path, order, kAt, kAt, kBw, kBh, 0);
        for (int32_t y = 0; y < kBh; ++y)
            for (int32_t x = 0; x < kBw; ++x) {
                const int32_t bx = x / 8, by = y / 8;
                const uint32_t a = alphas[(bx + by * 3) % alphas.size()];
                rec->mPixels[y * kBw + x] = (a << 24) | BlockColour(bx, by, salt);
            }
        rec->mHasAlpha = alphas.size() > 1 || alphas[0] != 255 ? 1 : 0;
        return rec;
    }
    // The CPU compositor's picture of the window's layers.
    std::vector<uint32_t> ComposeOnCpu()
    {
        g_bRedrawRequested = 0;
        for (int32_t i = 0; i < kW * kH; ++i) mSet->mPixels[i] = 0xFF000000u;
        mSet->mDirtyRect = Rect64{0, 0, kW - 1, kH - 1};
        mSet->mDirtyValid = 1;
        mSet->mChanged = 1;
        EXPECT_EQ(ComposeWindow(0), 0);
        return std::vector<uint32_t>(mSet->mPixels, mSet->mPixels + kW * kH);
    }
    // The same layers as texture layers, drawn by the device into a mirror.
    std::vector<uint32_t> DrawOnGpu(std::initializer_list<LayerRecord*> layers)
    {
        for (LayerRecord* rec : layers) EXPECT_EQ(MakeTextureLayer(rec), 0);
        LayerRecord* mirror = AddMirror();
        DrawGpuFrame();
        return std::vector<uint32_t>(mirror->mPixels, mirror->mPixels + kW * kH);
    }
};

TEST_F(GpuFrame, ModesMatchTheCpuCompositorOffBlockEdges)
{
    const std::vector<uint32_t> opaque = {255};
    const std::vector<uint32_t> alpha = {255, 200, 128, 64, 0};
    // The device adds the weighted source and then saturates, the CPU rows
    // weigh the saturated sum: Add compares colours whose sums stay in range.
    const struct Case {
        const char* mName;
        BlendMode mMode;
        int16_t mOpacity;
        bool mAlpha;
    } cases[] = {
        {"Normal 256 with alpha", BlendMode::Normal, 256, true},
        {"Normal 128 with alpha", BlendMode::Normal, 128, true},
        {"Add 256 with alpha", BlendMode::Add, 256, true},
        {"Add 128 with alpha", BlendMode::Add, 128, true},
        {"Multiply", BlendMode::Multiply, 256, false},
        {"Screen", BlendMode::Screen, 256, false},
        {"Lighten", BlendMode::Lighten, 256, false},
        {"Darken", BlendMode::Darken, 256, false},
        {"Exclusion", BlendMode::Exclusion, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        LayerRecord* a = AddBlocks("W0/a", 1, 1, opaque);
        LayerRecord* b = AddBlocks("W0/b", 2, 2, c.mAlpha ? alpha : opaque);
        if (c.mMode == BlendMode::Add)
            for (int32_t i = 0; i < kBw * kBh; ++i) {
                a->mPixels[i] &= 0xFF7F7F7Fu;
                b->mPixels[i] &= 0xFF7F7F7Fu;
            }
        b->mBlendMode = static_cast<uint8_t>(c.mMode);
        b->mOpacity = c.mOpacity;
        const std::vector<uint32_t> cpu = ComposeOnCpu();
        const std::vector<uint32_t> gpu = DrawOnGpu({a, b});
        int32_t worst = 0, compared = 0;
        for (int32_t y = kAt; y < kH; ++y)
            for (int32_t x = kAt; x < kW; ++x) {
                if (x % 8 == 7 || y % 8 == 7) continue;  // the eighth texel of the next block
                for (int32_t ch = 0; ch < 3; ++ch) {
                    const int32_t d = std::abs(static_cast<int32_t>(Channel(gpu[y * kW + x], ch)) -
                                               static_cast<int32_t>(Channel(cpu[y * kW + x], ch)));
                    worst = std::max(worst, d);
                }
                ++compared;
            }
        EXPECT_LE(worst, 2);
        EXPECT_EQ(compared, (kBw / 8 * 7) * (kBh / 8 * 7));
        RemoveLayer("W0/a");
        RemoveLayer("W0/b");
        RemoveLayer("W0/mirror");
    }
}

TEST_F(GpuFrame, SubtractTakesTheSourceFromTheDestination)
{
    LayerRecord* a = AddLayer("W0/a", 1, 0, 0, kW, kH, 0xFF8090A0u);
    LayerRecord* b = AddLayer("W0/b", 2, 0, 0, kW, kH, 0xFF306090u);
    b->mBlendMode = static_cast<uint8_t>(BlendMode::Subtract);
    std::vector<uint32_t> gpu = DrawOnGpu({a, b});
    // Opaque at 256: destination minus source, clamped at 0.
    EXPECT_EQ(gpu[5 * kW + 5] & 0xFFFFFFu, 0x503010u);
    RemoveLayer("W0/mirror");
    // At 128 with alpha 200 the opacity weighs the colour and the alpha:
    // d - (s x 128/255) x (200 x 128/255) / 255.
    b->mOpacity = 128;
    for (int32_t i = 0; i < kW * kH; ++i) b->mPixels[i] = 0xC8306090u;
    gpu = DrawOnGpu({b});
    const double g = 128.0 / 255.0, a2 = 200.0 * g / 255.0;
    const uint32_t d[3] = {0xA0, 0x90, 0x80}, s[3] = {0x90, 0x60, 0x30};
    for (int32_t ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(static_cast<double>(Channel(gpu[5 * kW + 5], ch)), std::max(0.0, d[ch] - s[ch] * g * a2), 1.0)
            << "channel " << ch;
}

TEST_F(GpuFrame, AnIntegerPlacedLayerSamplesAnEighthTexelRight)
{
    LayerRecord* a = AddBlocks("W0/a", 1, 3, {255});
    const std::vector<uint32_t> gpu = DrawOnGpu({a});
    for (int32_t y : {kAt + 2, kAt + 10}) {
        for (int32_t x : {kAt + 7, kAt + 15, kAt + 23}) {
            const int32_t bx = (x - kAt) / 8, by = (y - kAt) / 8;
            const uint32_t left = BlockColour(bx, by, 3), right = BlockColour(bx + 1, by, 3);
            for (int32_t ch = 0; ch < 3; ++ch) {
                const uint32_t expect = (Channel(left, ch) * 224 + Channel(right, ch) * 32 + 128) >> 8;
                EXPECT_EQ(Channel(gpu[y * kW + x], ch), expect) << x << "," << y << " channel " << ch;
            }
            EXPECT_EQ(gpu[y * kW + x - 1] & 0xFFFFFFu, left);
        }
    }
    // The first column is the first texel's own colour.
    EXPECT_EQ(gpu[(kAt + 2) * kW + kAt] & 0xFFFFFFu, BlockColour(0, 0, 3));
    // At x = 0 the left corner lies at -0.5: its shift keeps the minus sign,
    // so the first column samples an eighth of a texel left, clamped.
    RemoveLayer("W0/mirror");
    LayerRecord* z = AddLayer("W0/z", 2, 0, 0, 2, 1, 0xFF000000u);
    z->mPixels[1] = 0xFFFFFFFFu;
    const std::vector<uint32_t> atZero = DrawOnGpu({z});
    EXPECT_EQ(atZero[0], 0xFF000000u);
    EXPECT_EQ(atZero[1] & 0xFF, 223u);  // 7/8 of texel 1 (255 x 224 / 256), 1/8 of texel 0
}

TEST_F(GpuFrame, SkippedLayersAndASmallMirror)
{
    LayerRecord* hidden = AddLayer("W0/h", 1, 0, 0, 16, 16, 0xFFFF0000u);
    LayerRecord* clear = AddLayer("W0/c", 2, 16, 0, 16, 16, 0xFF00FF00u);
    LayerRecord* shown = AddLayer("W0/s", 3, 32, 0, 16, 16, 0xFF0000FFu);
    hidden->mVisible = 0;
    clear->mOpacity = 0;
    std::vector<uint32_t> gpu = DrawOnGpu({hidden, clear, shown});
    EXPECT_EQ(gpu[5 * kW + 5], 0u);
    EXPECT_EQ(gpu[5 * kW + 20], 0u);
    EXPECT_EQ(gpu[5 * kW + 36], 0xFF0000FFu);
    EXPECT_EQ(gpu[20 * kW + 36], 0u);  // transparent black around it
    // A mirror smaller than the window receives nothing.
    RemoveLayer("W0/mirror");
    LayerRecord* small = AddLayer("W0/m", 9, 0, 0, kW - 1, kH, 0x12345678u);
    g_pGpuMirrorLayer = Node("W0/m");
    DrawGpuFrame();
    EXPECT_EQ(small->mPixels[0], 0x12345678u);
    EXPECT_GT(PlatGpuGetCounters().mDraws, 0);
}

TEST_F(GpuFrame, RuleTransitionsAndCrossFades)
{
    // The rule: red 0 on the left half, 255 on the right.
    LayerRecord* rule = AddLayer("W0/rule", 1, 0, 0, kW, kH, 0xFF000000u);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = kW / 2; x < kW; ++x) rule->mPixels[y * kW + x] = 0xFFFF0000u;
    rule->mVisible = 0;
    LayerRecord* second = AddLayer("W0/second", 2, 0, 0, kW, kH, 0xFF0000FFu);
    second->mVisible = 0;
    LayerRecord* layer = AddLayer("W0/layer", 3, 0, 0, kW, kH, 0xFFFF0000u);
    strcpy(layer->mRulePath, "W0/rule");
    layer->mRuleProgress = 128;
    layer->mRuleVagueness = 64;
    // Alpha saturate((F - red / 2) x 64) with F = 128 x (256/64 + 128) / 65536.
    std::vector<uint32_t> gpu = DrawOnGpu({rule, second, layer});
    EXPECT_EQ(gpu[5 * kW + 10], 0xFFFF0000u);
    EXPECT_EQ(gpu[5 * kW + 50], 0u);
    RemoveLayer("W0/mirror");
    // Vagueness 0: the rule is not used.
    layer->mRuleVagueness = 0;
    gpu = DrawOnGpu({layer});
    EXPECT_EQ(gpu[5 * kW + 50], 0xFFFF0000u);
    RemoveLayer("W0/mirror");
    // A second layer cross-fades: a quarter of blue into the red.
    layer->mRulePath[0] = '\0';
    strcpy(layer->mSecondPath, "W0/second");
    layer->mFadeLevel = 64;
    gpu = DrawOnGpu({layer});
    EXPECT_EQ(gpu[5 * kW + 10], 0xFFBF0040u);
}

TEST_F(GpuFrame, RotationAboutThePivotAndScale)
{
    LayerRecord* layer = AddLayer("W0/l", 1, 20, 10, 8, 4, 0xFF00FF00u);
    ASSERT_EQ(MakeTextureLayer(layer), 0);
    // The build writes half the size, read as hundredths of a pixel.
    EXPECT_EQ(layer->mGpuPivotX, 4);
    EXPECT_EQ(layer->mGpuPivotY, 2);
    layer->mGpuPivotX = 2400;
    layer->mGpuPivotY = 1200;
    layer->mGpuRoll = 9000.0f;
    std::vector<uint32_t> gpu = DrawOnGpu({});
    // The 8 x 4 rectangle around (24, 12) stands upright: columns 23 to 26, rows 8 to 15.
    EXPECT_EQ(gpu[12 * kW + 24], 0xFF00FF00u);
    EXPECT_EQ(gpu[9 * kW + 24], 0xFF00FF00u);
    EXPECT_EQ(gpu[14 * kW + 25], 0xFF00FF00u);
    EXPECT_EQ(gpu[12 * kW + 21], 0u);
    EXPECT_EQ(gpu[17 * kW + 24], 0u);
    EXPECT_EQ(gpu[6 * kW + 24], 0u);
    RemoveLayer("W0/mirror");
    // 200 % wide, 50 % high, unrotated: 16 x 2 pixels from (19.5, 9.5); the
    // last columns sample the transparent texels beyond the image.
    layer->mGpuRoll = 0.0f;
    layer->mGpuScaleX = 20000;
    layer->mGpuScaleY = 5000;
    gpu = DrawOnGpu({layer});
    int32_t opaque = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            if (gpu[y * kW + x] == 0) continue;
            EXPECT_TRUE(x >= 20 && x <= 36 && y >= 10 && y <= 11) << x << "," << y;
            opaque += gpu[y * kW + x] == 0xFF00FF00u;
        }
    EXPECT_EQ(opaque, 15 * 2);
}

TEST_F(GpuFrame, DeviceResetsAndLostDevices)
{
    LayerRecord* layer = AddLayer("W0/l", 1, 0, 0, kW, kH, 0xFF102030u);
    std::vector<uint32_t> gpu = DrawOnGpu({layer});
    ASSERT_EQ(gpu[0], 0xFF102030u);
    LayerRecord* mirror = static_cast<LayerRecord*>(g_pGpuMirrorLayer->mPayload);
    // A reset request remakes the device and the tiles, then draws.
    g_bDeviceResetRequest = 1;
    mirror->mPixels[0] = 0;
    DrawGpuFrame();
    EXPECT_EQ(g_bDeviceResetRequest, 0);
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 2);
    EXPECT_EQ(mirror->mPixels[0], 0xFF102030u);
    // "Lost, can be reset": the same.
    const int32_t notReset[] = {D3DERR_DEVICENOTRESET};
    PlatGpuQueueCooperativeLevels(notReset, 1, D3D_OK);
    mirror->mPixels[0] = 0;
    DrawGpuFrame();
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 3);
    EXPECT_EQ(mirror->mPixels[0], 0xFF102030u);
    // "Lost": no reset, nothing drawn, the read-back fails to transparent black.
    const int32_t lost[] = {D3DERR_DEVICELOST};
    PlatGpuQueueCooperativeLevels(lost, 1, D3D_OK);
    mirror->mPixels[0] = 0x55555555u;
    DrawGpuFrame();
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 3);
    EXPECT_EQ(mirror->mPixels[0], 0u);
    // A reset that fails switches to CPU drawing.
    g_bDeviceResetRequest = 1;
    PlatGpuFailCall(PlatGpuCall::Create9, 0, 1);
    mirror->mPixels[0] = 0x55555555u;
    DrawGpuFrame();
    EXPECT_EQ(g_bGpuDrawing, 0);
    EXPECT_EQ(g_pD3DDevice, nullptr);
    EXPECT_EQ(mirror->mPixels[0], 0x55555555u);
    EXPECT_TRUE(BoxShown("GPU描画が出来ませんでした。CPU描画に移行します。"));
}

TEST_F(GpuFrame, TheCompositionShowsTheMirror)
{
    AddLayer("W0/back", 1, 0, 0, kW, kH, 0xFF404040u);
    LayerRecord* tex = AddLayer("W0/t", 2, 8, 8, 16, 8, 0xFFFF8000u);
    ASSERT_EQ(MakeTextureLayer(tex), 0);
    AddMirror();
    g_bRedrawRequested = 1;
    mSet->mChanged = 1;
    ASSERT_EQ(ComposeWindow(0), 0);
    EXPECT_EQ(g_bRedrawRequested, 0);
    EXPECT_EQ(mSet->mPixels[10 * kW + 10] & 0xFFFFFFu, 0xFF8000u);
    EXPECT_EQ(mSet->mPixels[2 * kW + 2] & 0xFFFFFFu, 0x404040u);  // the CPU layer under the mirror's clear parts
    // The display-frame switch without a frame texture draws as if it were off.
    g_bGpuDisplayFrame = 1;
    g_bRedrawRequested = 1;
    mSet->mChanged = 1;
    mSet->mPixels[10 * kW + 10] = 0;
    ASSERT_EQ(ComposeWindow(0), 0);
    EXPECT_FALSE(GpuFrameIsDisplayed());
    EXPECT_EQ(mSet->mPixels[10 * kW + 10] & 0xFFFFFFu, 0xFF8000u);
}

TEST_F(GpuFrame, ThePresentationPathWhenATestTurnsItOn)
{
    PlatWindowDesc desc;
    desc.mClientWidth = kW;
    desc.mClientHeight = kH;
    mWindow.mHwnd = PlatCreateWindow(desc);
    ASSERT_NE(mWindow.mHwnd, kNullWnd);
    g_nFrameTexWidth = kW;
    g_nFrameTexHeight = kH;
    g_nDisplayWidth = kW;
    g_nDisplayHeight = kH;
    g_bGpuPresent = 1;
    g_bGpuDisplayFrame = 1;
    for (int32_t method : {2, 3}) {
        SCOPED_TRACE(method);
        g_nDrawMethod = method;
        for (int32_t i = 0; i < kW * kH; ++i) mSet->mPixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        ASSERT_EQ(PresentFrameGpu(&mWindow), 0);
        EXPECT_TRUE(GpuFrameIsDisplayed());
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(PlatGetWindowFrame(mWindow.mHwnd, px, &w, &h));
        ASSERT_EQ(w, kW);
        // Taps on texel centres give the frame's own pixels.
        for (int32_t i : {0, 5, kW + 3, kW * kH - 1})
            EXPECT_EQ(px[i * 4] | px[i * 4 + 1] << 8 | px[i * 4 + 2] << 16, static_cast<int32_t>(mSet->mPixels[i] & 0xFFFFFF))
                << i;
    }
    // With the frame texture, the GPU frame goes there and no mirror is read back.
    LayerRecord* tex = AddLayer("W0/t", 2, 0, 0, 8, 8, 0xFFFF8000u);
    ASSERT_EQ(MakeTextureLayer(tex), 0);
    LayerRecord* mirror = AddMirror();
    DrawGpuFrame();
    EXPECT_EQ(mirror->mPixels[0], 0x12345678u);
    EXPECT_EQ(TilePixels(g_pFrameTexture)[kW + 1], 0xFFFF8000u);
    PlatDestroyWindow(mWindow.mHwnd);
    mWindow.mHwnd = kNullWnd;
    g_nFrameTexWidth = g_nFrameTexHeight = 0;
}

TEST_F(GpuFrame, ModesWithoutARowDrawAsNormal)
{
    // After a Multiply layer, an Overlay and a Difference layer still draw
    // their own colour over what lies below, at their opacity.
    LayerRecord* back = AddLayer("W0/a", 1, 0, 0, kW, kH, 0xFF808080u);
    LayerRecord* mul = AddLayer("W0/m", 2, 0, 0, kW, kH, 0xFF4080C0u);
    mul->mBlendMode = static_cast<uint8_t>(BlendMode::Multiply);
    LayerRecord* over = AddLayer("W0/o", 3, 8, 8, 16, 8, 0xFF102030u);
    over->mBlendMode = static_cast<uint8_t>(BlendMode::Overlay);
    LayerRecord* diff = AddLayer("W0/d", 4, 32, 8, 16, 8, 0xFF302010u);
    diff->mBlendMode = static_cast<uint8_t>(BlendMode::Difference);
    diff->mOpacity = 128;
    const std::vector<uint32_t> gpu = DrawOnGpu({back, mul, over, diff});
    EXPECT_EQ(gpu[2 * kW + 2] & 0xFFFFFFu, 0x204060u);     // the multiplied background
    EXPECT_EQ(gpu[10 * kW + 12] & 0xFFFFFFu, 0x102030u);   // Overlay as Normal
    // Difference at 128 as Normal: half way from 0x204060 to 0x302010.
    for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t below = (0x204060 >> (8 * ch)) & 0xFF, above = (0x302010 >> (8 * ch)) & 0xFF;
        EXPECT_NEAR(static_cast<int32_t>(Channel(gpu[10 * kW + 36], ch)), (below + above) / 2, 1) << ch;
    }
}

}  // namespace
