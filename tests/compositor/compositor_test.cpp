// The software compositor on real layer trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "compositor/blend_jobs.h"
#include "compositor/compositor.h"
#include "compositor/frame_calls.h"
#include "include/blend_mode.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/pixel_kernels.h"
#include "include/worker_job.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"

namespace {

constexpr int32_t kW = 16;
constexpr int32_t kH = 8;
constexpr uint32_t kSentinel = 0xDEADBEEFu;

uint32_t* NewPixels(int32_t w, int32_t h, uint32_t fill)
{
    size_t n = static_cast<size_t>(w) * h + w + 1;
    uint32_t* p = static_cast<uint32_t*>(calloc(n, 4));
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) p[i] = fill;
    return p;
}

void FreeTree(ObjectNode* node)
{
    while (node->mFirstChild != nullptr) {
        ObjectNode* c = node->mFirstChild;
        node->mFirstChild = c->mNext;
        FreeTree(c);
    }
    LayerRecord* rec = static_cast<LayerRecord*>(node->mPayload);
    if (rec != nullptr) FreeLayerRecordData(rec);
    FreeObjectNode(node);
}

class CompositorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        BuildBlendTables();
        InstallPixelKernels(3, true);
    }
    void SetUp() override
    {
        g_bQuitRequested = 0;
        g_nWorkers = 1;
        g_pLayerRoot = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        strcpy(g_szLayerPath, "W0");
        mSet = AddNode("W0", true, 1, 0, 0, kW, kH, kSentinel);
        mWindow.mShownSet = FindObject(g_pLayerRoot, "W0", FindGroup);
        mWindow.mScreenLayer = mSet;
        mWindow.mVisible = 1;
        // It has shown its set before: only what is marked is drawn again.
        mWindow.mShowing = 1;
        g_apWindows[0] = &mWindow;
        MarkWhole(mSet);
    }
    void TearDown() override
    {
        StopWorkerThreads();
        g_apWindows[0] = nullptr;
        FreeTree(g_pLayerRoot);
        g_pLayerRoot = nullptr;
        g_bQuitRequested = 0;
        g_nWorkers = 1;
    }

    static void MarkWhole(LayerRecord* rec)
    {
        rec->mDirtyRect = Rect64{0, 0, rec->mWidth - 1, rec->mHeight - 1};
        rec->mDirtyValid = 1;
        rec->mChanged = 1;
    }
    // A node (layer or set) with a record and a pixel buffer filled with fill.
    LayerRecord* AddNode(const char* path, bool group, int64_t order, int64_t x, int64_t y, int32_t w, int32_t h,
                         uint32_t fill)
    {
        ObjectNode* node = CreateObjectNode(g_pLayerRoot, path, group ? 1 : 0, order);
        EXPECT_NE(node, nullptr) << path;
        LayerRecord* rec = CreateLayerRecord(node);
        rec->mX = x;
        rec->mY = y;
        rec->mWidth = rec->mBufferWidth = w;
        rec->mHeight = rec->mBufferHeight = h;
        rec->mOwnedPixels = rec->mPixels = NewPixels(w, h, fill);
        return rec;
    }
    uint32_t At(LayerRecord* rec, int32_t x, int32_t y) { return rec->mPixels[y * rec->mWidth + x]; }
    int32_t Compose() { return ComposeWindow(0); }

    GameWindow mWindow;
    LayerRecord* mSet = nullptr;
};

TEST_F(CompositorTest, ClipBlitRectEdgesAndFarSources)
{
    struct Case {
        int64_t srcX;
        int32_t srcW;
        int64_t areaX;
        int32_t areaW;
        uint8_t edge;
        int32_t offset, dest, visible;
    } cases[] = {
        {5, 10, 0, 100, 0, 0, 5, 10},    // inside
        {95, 10, 0, 100, 1, 0, 95, 5},   // ends after the area
        {-3, 10, 0, 100, 2, 3, 0, 7},    // starts before it
        {-3, 200, 0, 100, 3, 3, 0, 100}, // both
    };
    for (const Case& c : cases) {
        BlitRect b{};
        b.mSrcX = c.srcX;
        b.mSrcWidth = c.srcW;
        b.mAreaX = c.areaX;
        b.mAreaWidth = c.areaW;
        b.mSrcY = 0;
        b.mSrcHeight = 1;
        b.mAreaHeight = 1;
        ClipBlitRect(&b);
        EXPECT_EQ(b.mEdgeX, c.edge);
        EXPECT_EQ(b.mOffsetX, c.offset);
        EXPECT_EQ(b.mDestX, c.dest);
        EXPECT_EQ(b.mClipWidth, c.visible);
        EXPECT_EQ(b.mClipHeight, 1);
    }
    // Far outside: the exact visible size is below 1 even where a 32-bit
    // narrowing would wrap it into a positive size.
    const int64_t far[] = {int64_t(1) << 40, -(int64_t(1) << 40), -(int64_t(1) << 32) + 10, (int64_t(1) << 32) + 10,
                           INT64_MAX - 5, INT64_MIN + 5};
    for (int64_t x : far) {
        BlitRect b{};
        b.mSrcX = x;
        b.mSrcWidth = 100;
        b.mAreaWidth = 50;
        b.mSrcHeight = b.mAreaHeight = 1;
        ClipBlitRect(&b);
        EXPECT_LT(b.mClipWidth, 1) << x;
    }
}

TEST_F(CompositorTest, UnchangedSetIsNotRedrawn)
{
    AddNode("W0/a", false, 1, 0, 0, kW, kH, 0xFF112233u);
    mSet->mChanged = 0;
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 3, 3), kSentinel);
    mSet->mChanged = 1;
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 3, 3), 0xFF112233u);
}

TEST_F(CompositorTest, HiddenWindowOrSetIsNotComposed)
{
    AddNode("W0/a", false, 1, 0, 0, kW, kH, 0xFF112233u);
    mWindow.mVisible = 0;
    EXPECT_EQ(Compose(), 0);
    mWindow.mVisible = 1;
    mWindow.mScreenLayer = nullptr;
    EXPECT_EQ(Compose(), 0);
    mWindow.mScreenLayer = mSet;
    mSet->mVisible = 0;
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 3, 3), kSentinel);
    // The result is the quit request when nothing failed.
    mSet->mVisible = 1;
    g_bQuitRequested = 1;
    EXPECT_EQ(Compose(), 1);
    EXPECT_EQ(At(mSet, 3, 3), 0xFF112233u);
}

TEST_F(CompositorTest, UncoveredAreaIsClearedAndOnlyTheDirtyRectDrawn)
{
    AddNode("W0/a", false, 1, 2, 1, 3, 3, 0xFF00FF00u);
    mSet->mDirtyRect = Rect64{1, 1, 10, 5};
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 0, 0), kSentinel);    // outside the dirty rectangle
    EXPECT_EQ(At(mSet, 1, 1), 0u);           // cleared, no layer there
    EXPECT_EQ(At(mSet, 2, 1), 0xFF00FF00u);
    EXPECT_EQ(At(mSet, 4, 3), 0xFF00FF00u);
    EXPECT_EQ(At(mSet, 10, 5), 0u);
    EXPECT_EQ(At(mSet, 11, 5), kSentinel);
}

TEST_F(CompositorTest, CoveringLayerHidesEverythingBelow)
{
    // The bottom layer would stop the frame (its rule layer has another size)
    // if it were drawn.
    LayerRecord* bottom = AddNode("W0/bottom", false, 1, 0, 0, 4, 4, 0xFF0000FFu);
    AddNode("W0/rule", false, 2, 0, 0, 3, 3, 0)->mVisible = 0;
    strcpy(bottom->mRulePath, "rule");
    bottom->mRuleProgress = 100;
    AddNode("W0/cover", false, 3, 1, 1, 8, 6, 0xFFABCDEFu);
    mSet->mDirtyRect = Rect64{2, 2, 6, 5};
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    EXPECT_EQ(At(mSet, 2, 2), 0xFFABCDEFu);
    EXPECT_EQ(At(mSet, 6, 5), 0xFFABCDEFu);
    EXPECT_EQ(At(mSet, 1, 1), kSentinel);
    // Without the cover the bottom layer is drawn and its rule is refused.
    MarkWhole(mSet);
    mSet->mDirtyRect = Rect64{0, 0, 1, 1};
    EXPECT_EQ(Compose(), -1);
    EXPECT_EQ(g_bQuitRequested.load(), 1);  // message 100310 stops the engine
}

TEST_F(CompositorTest, RuleLayers)
{
    LayerRecord* layer = AddNode("W0/a", false, 2, 0, 0, kW, kH, 0xFF204060u);
    LayerRecord* rule = AddNode("W0/rule", false, 1, 0, 0, kW, kH, 0);
    rule->mVisible = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) rule->mPixels[y * kW + x] = x < kW / 2 ? 0x00 : 0xFF;
    strcpy(layer->mRulePath, "rule");
    layer->mRuleProgress = 128;
    layer->mRuleVagueness = 256;
    EXPECT_EQ(Compose(), 0);
    // Hard edge at 128: rule bytes >= 128 take the source, the others stay cleared.
    EXPECT_EQ(At(mSet, 2, 2), 0u);
    EXPECT_EQ(At(mSet, 12, 2) & 0xFFFFFF, 0x204060u);
    // A path that names no layer draws the layer without a rule.
    strcpy(layer->mRulePath, "nothing");
    MarkWhole(mSet);
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 2, 2), 0xFF204060u);
    // Progress 0 hides the layer, rule found or not.
    layer->mRuleProgress = 0;
    MarkWhole(mSet);
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 2, 2), 0u);
    // A rule layer of another size stops the frame with message 100310.
    strcpy(layer->mRulePath, "rule");
    layer->mRuleProgress = 100;
    layer->mHeight = kH - 1;
    MarkWhole(mSet);
    EXPECT_EQ(Compose(), -1);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(CompositorTest, RuleRamp)
{
    LayerRecord rec{};
    rec.mOpacity = 256;
    rec.mRuleProgress = 100;
    rec.mRuleVagueness = 256;  // hard edge at 256 - progress
    BuildRuleRamp(&rec);
    EXPECT_EQ(g_ruleRamp[155], 0);
    EXPECT_EQ(g_ruleRamp[156], 256);
    rec.mOpacity = 128;
    BuildRuleRamp(&rec);
    EXPECT_EQ(g_ruleRamp[255], 128);
    // Vague edge: min(255, p ((v >> 1) + 1) - 128 v + floor(i v / 2)) + 1, then x o >> 8;
    // the low end is not clamped.
    rec.mOpacity = 256;
    rec.mRuleProgress = 128;
    rec.mRuleVagueness = 64;
    BuildRuleRamp(&rec);
    EXPECT_EQ(g_ruleRamp[0], 128 * 33 - 128 * 64 + 1);
    EXPECT_EQ(g_ruleRamp[130], 128 * 33 - 128 * 64 + 130 * 32 + 1);
    EXPECT_EQ(g_ruleRamp[255], 256);
    rec.mOpacity = 100;
    BuildRuleRamp(&rec);
    EXPECT_EQ(g_ruleRamp[0], ((128 * 33 - 128 * 64 + 1) * 100) >> 8);
    // Values outside 0..256 are taken at the nearest end.
    rec.mOpacity = 30000;
    rec.mRuleVagueness = -5;
    BuildRuleRamp(&rec);
    EXPECT_EQ(g_ruleRamp[200], 129);  // vagueness 0: min(255, 128) + 1
}

TEST_F(CompositorTest, ToneAndSaturationValues)
{
    uint32_t src[4] = {0x11000000u, 0x22FFFFFFu, 0x33804020u, 0x44102030u};
    uint32_t dst[4] = {};
    ApplyColorTone(dst, src, 0, 0, 3, 0, 4, 4, 0xFFFFFF);
    EXPECT_EQ(dst[0], 0x11FDFDFDu);  // 0 -> 253
    EXPECT_EQ(dst[1], 0x22FFFFFFu);  // 255 stays
    ApplyColorTone(dst, src, 0, 0, 3, 0, 4, 4, 0x000000);
    EXPECT_EQ(dst[1], 0x22000000u);  // black, alpha kept
    ApplyColorTone(dst, src, 0, 0, 3, 0, 4, 4, 0x0000FF);  // blue is the low byte
    EXPECT_EQ(dst[1], 0x220000FFu);
    ApplyColorTone(dst, src, 0, 0, 3, 0, 4, 4, 0x808080);
    EXPECT_EQ(0, std::memcmp(dst, src, sizeof(src)));
    // The rectangle's top-left corner goes to the destination's first pixel.
    uint32_t two[2] = {};
    ApplyColorTone(two, src, 2, 0, 3, 0, 4, 2, 0x808080);
    EXPECT_EQ(two[0], src[2]);

    // Saturation 0: grey floor((B + G + R) / 3); 256 doubles the distance
    // from grey unless a channel would leave 0..255.
    uint32_t px[4] = {0x7F643C32u, 0x01C8645Au, 0x0200321Eu, 0x05646464u};  // A R G B
    uint32_t out[4] = {};
    ApplySaturation(out, px, 0, 0, 3, 0, 4, 4, 0);
    EXPECT_EQ(out[0], 0x7F464646u);  // (50 + 60 + 100) / 3 = 70
    ApplySaturation(out, px, 0, 0, 3, 0, 4, 4, 256);
    EXPECT_EQ(out[0], 0x7F82321Eu);  // B 50, G 60, R 100 around 70: 30, 50, 130
    EXPECT_EQ(out[1], 0x01FE4C3Au);  // B 90, G 100, R 200 around 130: scaled by 100/128
    EXPECT_EQ(out[3], 0x05646464u);  // grey stays
}

TEST_F(CompositorTest, ToneCopyIsBuiltFromTheLoadedImage)
{
    LayerRecord* layer = AddNode("W0/a", false, 1, 0, 0, 4, 4, 0xFF8040C0u);
    layer->mTone = 0x000000;
    g_llFrameCount = 77;
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 1, 1), 0xFF000000u);
    ASSERT_NE(layer->mToneCopy, nullptr);
    EXPECT_EQ(layer->mPixels, layer->mToneCopy);
    EXPECT_EQ(layer->mOwnedPixels[0], 0xFF8040C0u);
    EXPECT_EQ(layer->mToneStamp, 77);
    // Both at once act once on the loaded image, however often composed.
    layer->mTone = 0xFFFFFF;
    layer->mSaturation = 0;
    for (int32_t i = 0; i < 2; ++i) {
        MarkWhole(mSet);
        EXPECT_EQ(Compose(), 0);
    }
    // The tone first, then the grey of the toned pixel.
    uint32_t toned[1], grey[1];
    ApplyColorTone(toned, layer->mOwnedPixels, 0, 0, 0, 0, 4, 1, 0xFFFFFF);
    ApplySaturation(grey, toned, 0, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(At(mSet, 2, 2), grey[0]);
}

TEST_F(CompositorTest, NestedSetsAreOffsetInWindowComposition)
{
    LayerRecord* group = AddNode("W0/g", true, 1, 3, 2, 8, 4, 0);
    MarkWhole(group);
    AddNode("W0/g/a", false, 1, 1, 1, 2, 2, 0xFF00FF00u);
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 4, 3), 0xFF00FF00u);
    EXPECT_EQ(At(mSet, 5, 4), 0xFF00FF00u);
    EXPECT_EQ(At(mSet, 3, 2), 0u);
    EXPECT_EQ(At(mSet, 6, 5), 0u);
    // The set's own buffer is not drawn in window composition.
    EXPECT_EQ(group->mPixels[0], 0u);
}

TEST_F(CompositorTest, OwnBufferNestedSetIsDrawnWithoutAlpha)
{
    AddNode("W0/white", false, 1, 0, 0, kW, kH, 0xFFFFFFFFu);
    LayerRecord* sub = AddNode("W0/sub", true, 2, 4, 2, 4, 4, 0x12345678u);
    MarkWhole(sub);
    AddNode("W0/sub/a", false, 1, 1, 1, 2, 2, 0xFFFF0000u);
    EXPECT_EQ(ComposeLayerSet(FindObject(g_pLayerRoot, "W0", FindGroup), -1, 1, 0, 0, 0, 0, 0, kW - 1, kH - 1, 1), 0);
    EXPECT_EQ(sub->mHasAlpha, 0);
    EXPECT_EQ(mSet->mHasAlpha, 0);
    EXPECT_EQ(At(sub, 0, 0), 0u);  // the set's buffer was cleared, then its layer drawn
    EXPECT_EQ(At(sub, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(At(mSet, 4, 2), 0u);  // uncovered areas of the set show black
    EXPECT_EQ(At(mSet, 5, 3), 0xFFFF0000u);
    EXPECT_EQ(At(mSet, 3, 2), 0xFFFFFFFFu);
}

TEST_F(CompositorTest, BandingOverOneToFourWorkersGivesOneResult)
{
    auto build = [this]() {
        LayerRecord* a = AddNode("W0/a", false, 1, -2, -1, 13, 7, 0xFF306090u);
        a->mOpacity = 200;
        LayerRecord* b = AddNode("W0/b", false, 2, 3, 2, 9, 5, 0x80C08040u);
        b->mHasAlpha = 1;
        b->mBlendMode = static_cast<uint8_t>(BlendMode::Screen);
        LayerRecord* c = AddNode("W0/c", false, 3, 5, 0, 7, 8, 0xC0102030u);
        c->mHasAlpha = 1;
        c->mBlendMode = static_cast<uint8_t>(BlendMode::Add);
        c->mOpacity = 180;
        for (int32_t i = 0; i < 7 * 8; ++i) c->mPixels[i] = 0x01010101u * static_cast<uint32_t>(i * 4);
    };
    build();
    EXPECT_EQ(Compose(), 0);
    std::vector<uint32_t> reference(mSet->mPixels, mSet->mPixels + kW * kH);
    for (int32_t n = 1; n <= 4; ++n) {
        g_nWorkers = n;
        ASSERT_EQ(StartWorkerThreads(), 0);
        std::fill(mSet->mPixels, mSet->mPixels + kW * kH, kSentinel);
        MarkWhole(mSet);
        EXPECT_EQ(Compose(), 0);
        EXPECT_EQ(0, std::memcmp(reference.data(), mSet->mPixels, reference.size() * 4)) << n << " workers";
        StopWorkerThreads();
    }
}

TEST_F(CompositorTest, StripCompositionGivesTheLayerByLayerBytes)
{
    // A frame of odd size, taller than many strips, with 8 layers of mixed
    // modes, opacities and alpha, two ruled layers (each with its own ramp),
    // a toned layer drawn twice through a shared record, and layers reaching
    // past every edge. The reference blends layer after layer with the
    // dispatchers, as the composition did before it worked in strips.
    constexpr int32_t W = 333, H = 257;
    free(mSet->mOwnedPixels);
    mSet->mWidth = mSet->mBufferWidth = W;
    mSet->mHeight = mSet->mBufferHeight = H;
    mSet->mOwnedPixels = mSet->mPixels = NewPixels(W, H, kSentinel);
    std::mt19937 rng(7);
    auto fillRandom = [&rng](LayerRecord* r) {
        for (int32_t i = 0; i < r->mWidth * r->mHeight; ++i) r->mPixels[i] = rng();
    };
    struct Spec {
        int64_t mX, mY;
        int32_t mW, mH;
        BlendMode mMode;
        int32_t mOpacity;
        bool mAlpha;
    };
    const Spec kSpecs[] = {
        {0, 0, W, H, BlendMode::Normal, 256, true},        {-5, 3, 101, 250, BlendMode::Add, 200, true},
        {40, -7, 250, 99, BlendMode::Multiply, 256, true}, {100, 100, 300, 200, BlendMode::Screen, 256, false},
        {7, 11, 91, 77, BlendMode::Normal, 128, false},     {-30, -30, 400, 300, BlendMode::Overlay, 256, true},
        {1, 2, 17, 255, BlendMode::Lighten, 90, true},      {200, 5, 133, 252, BlendMode::Normal, 256, true},
    };
    std::vector<LayerRecord*> layers;
    char path[32];
    for (int32_t i = 0; i < 8; ++i) {
        const Spec& sp = kSpecs[i];
        snprintf(path, sizeof path, "W0/l%d", i);
        LayerRecord* l = AddNode(path, false, 10 + i, sp.mX, sp.mY, sp.mW, sp.mH, 0);
        fillRandom(l);
        l->mBlendMode = static_cast<uint8_t>(sp.mMode);
        l->mOpacity = static_cast<int16_t>(sp.mOpacity);
        l->mHasAlpha = sp.mAlpha ? 1 : 0;
        layers.push_back(l);
    }
    // Rules on layers 2 and 5, each from a hidden rule layer of its size.
    for (int32_t i : {2, 5}) {
        snprintf(path, sizeof path, "W0/rule%d", i);
        LayerRecord* rule = AddNode(path, false, 1, 0, 0, layers[i]->mWidth, layers[i]->mHeight, 0);
        fillRandom(rule);
        rule->mVisible = 0;
        snprintf(layers[i]->mRulePath, kLayerPathBytes, "rule%d", i);
        layers[i]->mRuleProgress = static_cast<int16_t>(i == 2 ? 100 : 180);
        layers[i]->mRuleVagueness = static_cast<int16_t>(i == 2 ? 64 : 256);
    }
    // Layer 4 toned, and drawn again on top through a shared record.
    layers[4]->mTone = 0x3050C0;
    ObjectNode* again = CreateObjectNode(g_pLayerRoot, "W0/again", 0, 99);
    ShareLayerRecord(again, layers[4]);
    std::vector<LayerRecord*> order = layers;
    order.push_back(layers[4]);

    // The reference, layer by layer.
    std::vector<uint32_t> expected(static_cast<size_t>(W) * H, 0);
    LayerRecord ref = *mSet;
    ref.mPixels = expected.data();
    for (LayerRecord* l : order) {
        BlitRect clip{};
        clip.mSrcX = l->mX;
        clip.mSrcY = l->mY;
        clip.mSrcWidth = l->mWidth;
        clip.mSrcHeight = l->mHeight;
        clip.mAreaWidth = W;
        clip.mAreaHeight = H;
        ClipBlitRect(&clip);
        LayerRecord drawn = *l;
        std::vector<uint32_t> toned;
        if (l->mTone != 0x808080) {
            toned.resize(static_cast<size_t>(l->mWidth) * l->mHeight + l->mWidth + 1);
            ApplyColorTone(toned.data(), l->mOwnedPixels, 0, 0, l->mWidth - 1, l->mHeight - 1, l->mWidth, l->mWidth,
                           l->mTone);
            drawn.mPixels = toned.data();
        }
        LayerRecord* rule = nullptr;
        if (l->mRulePath[0] != '\0') {
            rule = static_cast<LayerRecord*>(FindObject(g_pLayerRoot, (std::string("W0/") + l->mRulePath).c_str(),
                                                        FindLeaf)->mPayload);
            BuildRuleRamp(&drawn);
        }
        if (drawn.mHasAlpha) {
            if (rule) DispatchBlendRowsRuleAlpha(&ref, &drawn, rule, &clip);
            else DispatchBlendRowsAlpha(&ref, &drawn, &clip);
        } else {
            if (rule) DispatchBlendRowsRule(&ref, &drawn, rule, &clip);
            else DispatchBlendRows(&ref, &drawn, &clip);
        }
    }
    // Strips of 3 and 49 rows, and those the processor's cache chooses.
    const int64_t chosen = g_llBlendStripBytes;
    for (int64_t stripBytes : {int64_t{4096}, int64_t{65536}, int64_t{0}}) {
        for (int32_t n = 1; n <= 4; ++n) {
            SCOPED_TRACE(std::to_string(n) + " workers, strips of " + std::to_string(stripBytes) + " bytes");
            g_llBlendStripBytes = stripBytes;
            g_nWorkers = n;
            ASSERT_EQ(StartWorkerThreads(), 0);
            std::fill(mSet->mPixels, mSet->mPixels + W * H, kSentinel);
            MarkWhole(mSet);
            EXPECT_EQ(Compose(), 0);
            EXPECT_EQ(0, std::memcmp(expected.data(), mSet->mPixels, expected.size() * 4));
            StopWorkerThreads();
        }
    }
    // Four bands run one after another on this thread: the first band's run
    // takes every other band's strips, and those find nothing left.
    g_llBlendStripBytes = 4096;
    g_nWorkers = 4;
    std::fill(mSet->mPixels, mSet->mPixels + W * H, kSentinel);
    MarkWhole(mSet);
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(0, std::memcmp(expected.data(), mSet->mPixels, expected.size() * 4)) << "bands taken by one";
    g_llBlendStripBytes = chosen;
    // The shared record goes with the second node.
    again->mPayload = nullptr;
    --layers[4]->mRefCount;
}

TEST_F(CompositorTest, OddLayersAreHandledSafely)
{
    // No pixels, with tone and a rule layer without pixels: skipped, no crash.
    LayerRecord* empty = AddNode("W0/empty", false, 1, 0, 0, 4, 4, 0);
    free(empty->mOwnedPixels);
    empty->mOwnedPixels = empty->mPixels = nullptr;
    empty->mTone = 0x102030;
    LayerRecord* ruled = AddNode("W0/ruled", false, 2, 0, 0, 4, 4, 0xFF0000FFu);
    LayerRecord* rule = AddNode("W0/rule", false, 0, 0, 0, 4, 4, 0);
    rule->mVisible = 0;
    free(rule->mOwnedPixels);
    rule->mOwnedPixels = rule->mPixels = nullptr;
    strcpy(ruled->mRulePath, "rule");
    ruled->mRuleProgress = 50;
    // A mode outside 0..18 draws as Normal.
    LayerRecord* odd = AddNode("W0/odd", false, 3, 8, 0, 4, 4, 0xFF445566u);
    odd->mBlendMode = 200;
    // Layers far outside the set are skipped, never wrapped into the buffer.
    AddNode("W0/far1", false, 4, -(int64_t(1) << 32) + 2, 0, 8, 8, 0xFFFFFFFFu);
    AddNode("W0/far2", false, 5, int64_t(1) << 40, int64_t(1) << 40, 8, 8, 0xFFFFFFFFu);
    AddNode("W0/far3", false, 6, INT64_MAX - 3, INT64_MIN + 3, 8, 8, 0xFFFFFFFFu);
    EXPECT_EQ(Compose(), 0);
    EXPECT_EQ(At(mSet, 1, 1), 0xFF0000FFu);  // drawn without the rule
    EXPECT_EQ(At(mSet, 9, 1), 0xFF445566u);
    EXPECT_EQ(At(mSet, 14, 6), 0u);
}

}  // namespace
