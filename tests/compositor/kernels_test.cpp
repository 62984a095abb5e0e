// Pixel kernels: the level choice, worked values of every kernel family at
// both levels (including which pixels take the group formula and which the
// single-pixel formula), and the vector forms against the portable forms.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "include/blend_mode.h"
#include "include/engine_state.h"
#include "include/pixel_kernels.h"

namespace {

class KernelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildBlendTables(); }
    void TearDown() override { InstallPixelKernels(3, true); }
};

// A row buffer whose start is 16-byte aligned; the row starts at byte 0 or 4.
struct Row {
    alignas(16) uint8_t mBytes[256];
    uint8_t* At(int32_t align) { return mBytes + align; }
};

void FillPixels(uint8_t* p, int32_t pixels, std::array<uint8_t, 4> px)
{
    for (int32_t i = 0; i < pixels; ++i) std::memcpy(p + 4 * i, px.data(), 4);
}

using Px = std::array<uint8_t, 4>;

TEST_F(KernelTest, LevelFollowsProcessorAndSettings)
{
    struct Case {
        uint8_t sse, sse2, allowSse, allowSse2;
        int32_t level;
    } cases[] = {
        {0, 0, 1, 1, 1},  // no SSE at all
        {1, 0, 1, 1, 2},  // SSE only
        {1, 0, 0, 1, 1},  // SSE disallowed, no SSE2
        {1, 1, 1, 1, 3},
        {1, 1, 0, 1, 3},  // SSE2 allowed with SSE disallowed still gets the SSE routines
        {1, 1, 1, 0, 2},
        {1, 1, 0, 0, 1},
        {0, 1, 0, 1, 3},
    };
    for (const Case& c : cases) {
        CpuFeatures f{};
        f.mSse = c.sse;
        f.mSse2 = c.sse2;
        EXPECT_EQ(ChooseKernelLevel(f, c.allowSse, c.allowSse2), c.level)
            << int(c.sse) << int(c.sse2) << int(c.allowSse) << int(c.allowSse2);
    }
#if defined(__x86_64__)
    // The settings choose among what this processor has (SSE and SSE2 always).
    const uint8_t sse = g_bAllowSse, sse2 = g_bAllowSse2;
    g_bAllowSse = 0;
    g_bAllowSse2 = 0;
    SelectPixelKernels();
    EXPECT_EQ(g_nKernelLevel, 1);
    EXPECT_EQ(g_kernels.LerpRow, GetPixelKernelSet(1, true)->LerpRow);
    g_bAllowSse = 1;
    SelectPixelKernels();
    EXPECT_EQ(g_nKernelLevel, 2);
    g_bAllowSse = 0;
    g_bAllowSse2 = 1;
    SelectPixelKernels();
    EXPECT_EQ(g_nKernelLevel, 3);
    EXPECT_EQ(g_kernels.LerpRow, GetPixelKernelSet(2, true)->LerpRow);
    g_bAllowSse = sse;
    g_bAllowSse2 = sse2;
#endif
    InstallPixelKernels(1, true);
    EXPECT_EQ(g_kernels.LerpRow, GetPixelKernelSet(1, true)->LerpRow);
    InstallPixelKernels(3, true);
    EXPECT_EQ(g_kernels.LerpRow, GetPixelKernelSet(2, true)->LerpRow);
    EXPECT_EQ(g_nKernelLevel, 3);
    InstallPixelKernels(2, false);
    EXPECT_EQ(g_kernels.AlphaBlendRow, GetPixelKernelSet(2, false)->AlphaBlendRow);
    // The shared kernels are one routine for both levels.
    EXPECT_EQ(GetPixelKernelSet(1, false)->AddOpacityRow, GetPixelKernelSet(2, false)->AddOpacityRow);
    EXPECT_NE(GetPixelKernelSet(1, false)->LerpRow, GetPixelKernelSet(2, false)->LerpRow);
}

TEST_F(KernelTest, DetectionAgreesWithTheBuild)
{
    DetectCpuFeatures();
#if defined(__x86_64__)
    EXPECT_TRUE(IsCpuidSupported());
    EXPECT_EQ(g_cpuFeatures.mSse2, 1);  // every x86-64 processor has SSE2
    EXPECT_EQ(g_cpuFeatures.mSse, 1);
#else
    EXPECT_EQ(g_cpuFeatures.mSse, 0);
#endif
}

// One worked case: a row of `pixels` pixels (all d), source all s, at a
// destination alignment, and the expected pixels.
struct Worked {
    std::string mName;
    int32_t mLevel;
    int32_t mAlign;
    int32_t mPixels;
    Px mD, mS;
    int32_t mOp;
    std::vector<Px> mExpect;
};

using KernelCall = std::function<void(const PixelKernelTable&, uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)>;

KernelCall CallFor(const std::string& name)
{
    if (name == "LerpRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.LerpRow(d, s, op, n); };
    if (name == "LerpRowsTo")
        return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.LerpRowsTo(d, d, s, op, n); };
    if (name == "AlphaBlendRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.AlphaBlendRow(d, s, n); };
    if (name == "AlphaBlendOpacityRow")
        return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.AlphaBlendOpacityRow(d, s, op, n); };
    if (name == "AddRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.AddRow(d, s, n); };
    if (name == "AddOpacityRow")
        return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.AddOpacityRow(d, s, op, n); };
    if (name == "AddAlphaRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.AddAlphaRow(d, s, op, n); };
    if (name == "AddAlphaOpacityRow")
        return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.AddAlphaOpacityRow(d, s, op, n); };
    if (name == "SubtractRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.SubtractRow(d, s, n); };
    if (name == "MultiplyRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.MultiplyRow(d, s, n); };
    if (name == "ScreenRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.ScreenRow(d, s, n); };
    if (name == "ScreenOpacityRow")
        return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.ScreenOpacityRow(d, s, op, n); };
    if (name == "LightenRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.LightenRow(d, s, n); };
    if (name == "DarkenRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.DarkenRow(d, s, n); };
    if (name == "LinearBurnRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.LinearBurnRow(d, s, n); };
    if (name == "LinearLightRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.LinearLightRow(d, s, n); };
    if (name == "AlphaOverRow") return [](auto& k, uint8_t* d, const uint8_t* s, int32_t, int32_t n) { k.AlphaOverRow(d, s, n); };
    if (name == "AlphaOverOpacityRow")
        return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.AlphaOverOpacityRow(d, s, op, n); };
    if (name == "AlphaOverDstOpacityRow")
        return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.AlphaOverDstOpacityRow(d, s, op, n); };
    if (name == "AlphaOverBothOpacityRow")
        return [](auto& k, uint8_t* d, const uint8_t* s, int32_t op, int32_t n) { k.AlphaOverBothOpacityRow(d, s, 256, op, n); };
    return nullptr;
}

std::vector<Px> Rep(int32_t n, Px p) { return std::vector<Px>(static_cast<size_t>(n), p); }

const std::vector<Worked>& WorkedCases()
{
    static const std::vector<Worked> cases = {
        // Opacity 128 switches the group formula: (d >> 1) + (s >> 1) on level 1,
        // (d + s + 1) >> 1 on level 2; the single last pixel uses d + floor((s - d) op / 256).
        {"LerpRow", 1, 0, 3, {1, 1, 1, 1}, {2, 2, 2, 2}, 128, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {"LerpRow", 2, 0, 3, {1, 1, 1, 1}, {2, 2, 2, 2}, 128, {{2, 2, 2, 2}, {2, 2, 2, 2}, {1, 1, 1, 1}}},
        // Level 2 starts a misaligned row with one single pixel.
        {"LerpRow", 2, 4, 3, {1, 1, 1, 1}, {2, 2, 2, 2}, 128, {{1, 1, 1, 1}, {2, 2, 2, 2}, {2, 2, 2, 2}}},
        {"LerpRow", 1, 4, 3, {1, 1, 1, 1}, {2, 2, 2, 2}, 128, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {"LerpRow", 1, 0, 3, {9, 9, 9, 9}, {200, 200, 200, 200}, 0, Rep(3, {9, 9, 9, 9})},
        {"LerpRow", 2, 0, 3, {9, 9, 9, 9}, {200, 200, 200, 200}, 256, Rep(3, {200, 200, 200, 200})},
        {"LerpRow", 1, 0, 1, {200, 200, 200, 200}, {10, 10, 10, 10}, 64, {{152, 152, 152, 152}}},
        {"LerpRowsTo", 1, 0, 3, {1, 1, 1, 1}, {2, 2, 2, 2}, 128, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {"LerpRowsTo", 2, 4, 3, {1, 1, 1, 1}, {2, 2, 2, 2}, 128, {{2, 2, 2, 2}, {2, 2, 2, 2}, {1, 1, 1, 1}}},
        // A = 0 leaves the group untouched but takes one off the single pixel
        // (d + floor((s - d) / 256)); the group blends alpha too, the single pixel keeps it.
        {"AlphaBlendRow", 1, 0, 3, {100, 100, 100, 7}, {50, 50, 50, 0}, 0, {{100, 100, 100, 7}, {100, 100, 100, 7}, {99, 99, 99, 7}}},
        {"AlphaBlendRow", 2, 0, 3, {100, 100, 100, 7}, {50, 50, 50, 0}, 0, {{100, 100, 100, 7}, {100, 100, 100, 7}, {99, 99, 99, 7}}},
        {"AlphaBlendRow", 2, 4, 3, {100, 100, 100, 7}, {50, 50, 50, 0}, 0, {{99, 99, 99, 7}, {100, 100, 100, 7}, {100, 100, 100, 7}}},
        {"AlphaBlendRow", 1, 4, 3, {100, 100, 100, 7}, {50, 50, 50, 0}, 0, {{100, 100, 100, 7}, {100, 100, 100, 7}, {99, 99, 99, 7}}},
        // A = 255 copies B, G, R; the group's alpha becomes 255.
        {"AlphaBlendRow", 1, 0, 3, {10, 20, 30, 0}, {200, 150, 100, 255}, 0, {{200, 150, 100, 255}, {200, 150, 100, 255}, {200, 150, 100, 0}}},
        {"AlphaBlendRow", 2, 0, 3, {10, 20, 30, 0}, {200, 150, 100, 255}, 0, {{200, 150, 100, 255}, {200, 150, 100, 255}, {200, 150, 100, 0}}},
        // k = (A x op) >> 8 = 127: level 1 groups (d (256 - k) + s (k + 1)) >> 8,
        // level 2 groups sum two floors; level 1's single pixel sums floors too.
        {"AlphaBlendOpacityRow", 1, 0, 3, {255, 1, 0, 255}, {0, 255, 255, 255}, 128,
         {{128, 128, 127, 255}, {128, 128, 127, 255}, {128, 127, 127, 255}}},
        {"AlphaBlendOpacityRow", 2, 0, 3, {255, 1, 0, 255}, {0, 255, 255, 255}, 128,
         {{128, 127, 127, 255}, {128, 127, 127, 255}, {127, 128, 127, 255}}},
        {"AddRow", 1, 0, 2, {200, 10, 0, 255}, {100, 10, 0, 1}, 0, Rep(2, {255, 20, 0, 255})},
        // Groups: min(255, d + (s op >> 8)); the single pixel: d + floor((min(255, d + s) - d) op / 256).
        {"AddOpacityRow", 1, 0, 3, {200, 200, 200, 200}, {100, 100, 100, 100}, 128, {{250, 250, 250, 250}, {250, 250, 250, 250}, {227, 227, 227, 227}}},
        {"AddOpacityRow", 2, 4, 3, {200, 200, 200, 200}, {100, 100, 100, 100}, 128, {{250, 250, 250, 250}, {250, 250, 250, 250}, {227, 227, 227, 227}}},
        // Level 1 weighs by A + 1, level 2 by min(A + 1, 255); alpha kept.
        {"AddAlphaRow", 1, 0, 3, {0, 100, 250, 9}, {200, 200, 200, 255}, 0, Rep(3, {200, 255, 255, 9})},
        {"AddAlphaRow", 2, 0, 3, {0, 100, 250, 9}, {200, 200, 200, 255}, 0, Rep(3, {199, 254, 254, 9})},
        {"AddAlphaOpacityRow", 1, 0, 1, {0, 0, 0, 9}, {200, 200, 200, 255}, 128, {{100, 100, 100, 9}}},
        {"AddAlphaOpacityRow", 2, 0, 1, {0, 0, 0, 9}, {200, 200, 200, 255}, 128, {{99, 99, 99, 9}}},
        {"SubtractRow", 1, 0, 3, {30, 10, 0, 255}, {10, 30, 255, 0}, 0, Rep(3, {0, 20, 255, 0})},
        {"MultiplyRow", 2, 0, 3, {200, 255, 100, 255}, {200, 128, 100, 255}, 0, Rep(3, {157, 128, 39, 255})},
        // Groups: d + s - ((d (s + 1)) >> 8); the single pixel: s + d - floor(s d / 255).
        {"ScreenRow", 1, 0, 3, {128, 128, 128, 128}, {1, 1, 1, 1}, 0, {{128, 128, 128, 128}, {128, 128, 128, 128}, {129, 129, 129, 129}}},
        {"ScreenRow", 2, 4, 3, {128, 128, 128, 128}, {1, 1, 1, 1}, 0, {{128, 128, 128, 128}, {128, 128, 128, 128}, {129, 129, 129, 129}}},
        {"ScreenOpacityRow", 1, 0, 3, {0, 100, 255, 0}, {255, 0, 0, 0}, 128, Rep(3, {127, 100, 255, 0})},
        {"LightenRow", 2, 0, 3, {5, 200, 0, 9}, {6, 100, 0, 8}, 0, Rep(3, {6, 200, 0, 9})},
        {"DarkenRow", 1, 0, 3, {5, 200, 0, 9}, {6, 100, 0, 8}, 0, Rep(3, {5, 100, 0, 8})},
        {"LinearBurnRow", 2, 0, 3, {200, 100, 255, 0}, {100, 100, 255, 0}, 0, Rep(3, {45, 0, 255, 0})},
        {"LinearLightRow", 1, 0, 3, {100, 0, 255, 200}, {100, 0, 255, 10}, 0, Rep(3, {44, 0, 255, 0})},
        // Onto a transparent destination the source is copied exactly; with both
        // transparent the colour stays.
        {"AlphaOverRow", 1, 0, 2, {9, 9, 9, 0}, {10, 20, 30, 200}, 0, Rep(2, {10, 20, 30, 200})},
        {"AlphaOverRow", 2, 0, 1, {9, 9, 9, 0}, {10, 20, 30, 0}, 0, {{9, 9, 9, 0}}},
        {"AlphaOverRow", 1, 0, 1, {0, 0, 0, 255}, {255, 255, 255, 128}, 0, {{127, 127, 127, 255}}},
        // A faint source over a transparent destination: N = 1 and a weight of
        // almost 2; every channel is saturated (not 408 or -100).
        {"AlphaOverOpacityRow", 1, 0, 1, {100, 100, 100, 0}, {255, 0, 100, 255}, 2, {{255, 0, 100, 1}}},
        {"AlphaOverOpacityRow", 2, 0, 1, {0, 0, 0, 0}, {10, 20, 30, 200}, 256, {{10, 20, 30, 200}}},
        {"AlphaOverDstOpacityRow", 1, 0, 1, {50, 60, 70, 255}, {0, 0, 0, 0}, 128, {{50, 60, 70, 127}}},
        {"AlphaOverBothOpacityRow", 1, 0, 1, {0, 0, 0, 0}, {255, 255, 255, 255}, 256, {{254, 254, 254, 255}}},
        // Dst opacity 256 and source opacity 1: the floor of a tiny step times
        // S would leave 0..255; it is saturated.
        {"AlphaOverBothOpacityRow", 2, 0, 1, {10, 10, 10, 0}, {5, 5, 5, 255}, 1, {{0, 0, 0, 0}}},
    };
    return cases;
}

TEST_F(KernelTest, WorkedValuesOfEveryFamily)
{
    for (const Worked& w : WorkedCases()) {
        for (bool vector : {false, true}) {
            const PixelKernelTable& k = *GetPixelKernelSet(w.mLevel, vector);
            Row dst, src;
            std::memset(dst.mBytes, 0xEE, sizeof(dst.mBytes));
            FillPixels(dst.At(w.mAlign), w.mPixels, w.mD);
            FillPixels(src.At(w.mAlign), w.mPixels, w.mS);
            CallFor(w.mName)(k, dst.At(w.mAlign), src.At(w.mAlign), w.mOp, w.mPixels * 4);
            for (int32_t i = 0; i < w.mPixels; ++i) {
                Px got;
                std::memcpy(got.data(), dst.At(w.mAlign) + 4 * i, 4);
                EXPECT_EQ(got, w.mExpect[static_cast<size_t>(i)])
                    << w.mName << " level " << w.mLevel << " align " << w.mAlign << " pixel " << i
                    << (vector ? " vector" : " portable");
            }
            EXPECT_EQ(dst.At(w.mAlign)[w.mPixels * 4], 0xEE) << w.mName << " wrote past the row";
        }
    }
}

TEST_F(KernelTest, MultiplyStrayBytesUseTheExactProduct)
{
    for (bool vector : {false, true}) {
        Row dst, src;
        std::memset(dst.mBytes, 200, 5);
        std::memset(src.mBytes, 200, 5);
        GetPixelKernelSet(2, vector)->MultiplyRow(dst.At(0), src.At(0), 5);
        EXPECT_EQ(dst.mBytes[3], 157);  // (d (s + 1)) >> 8
        EXPECT_EQ(dst.mBytes[4], 156);  // floor(s d / 255)
    }
}

TEST_F(KernelTest, RuleBlendRowWeights)
{
    for (bool vector : {false, true}) {
        for (int32_t i = 0; i < 256; ++i) g_ruleRamp[i] = i < 128 ? 0 : 128;
        for (int32_t level : {1, 2}) {
            // Hard edge: blue byte of the rule picks the weight; w <= 1 leaves the pixel.
            Row dst, src, rule;
            FillPixels(dst.At(0), 2, {100, 100, 100, 100});
            FillPixels(src.At(0), 2, {0, 0, 0, 0});
            FillPixels(rule.At(0), 1, {200, 0, 0, 0});
            FillPixels(rule.At(4), 1, {10, 255, 255, 255});
            GetPixelKernelSet(level, vector)->RuleBlendRow(dst.At(0), src.At(0), rule.At(0), 100, 256, 8);
            EXPECT_EQ(Px({dst.mBytes[0], dst.mBytes[1], dst.mBytes[2], dst.mBytes[3]}), Px({50, 50, 50, 100}));
            EXPECT_EQ(Px({dst.mBytes[4], dst.mBytes[5], dst.mBytes[6], dst.mBytes[7]}), Px({100, 100, 100, 100}));
        }
        // Vague edge: level 2 groups weigh every byte by its own rule byte,
        // m = clamp(p ((v >> 1) + 1) - 128 v + (v >> 1) r) + 1 = 129 for p 128, v 0;
        // the odd last pixel goes byte by byte through the ramp (0 here: unchanged).
        for (int32_t i = 0; i < 256; ++i) g_ruleRamp[i] = 0;
        Row dst, src, rule;
        FillPixels(dst.At(0), 3, {100, 100, 100, 100});
        FillPixels(src.At(0), 3, {0, 0, 0, 0});
        FillPixels(rule.At(0), 3, {7, 7, 7, 7});
        GetPixelKernelSet(2, vector)->RuleBlendRow(dst.At(0), src.At(0), rule.At(0), 128, 0, 12);
        for (int32_t b = 0; b < 8; ++b) EXPECT_EQ(dst.mBytes[b], 50) << b;
        for (int32_t b = 8; b < 12; ++b) EXPECT_EQ(dst.mBytes[b], 100) << b;
        // Level 1 ignores the vagueness: ramp 0 leaves everything.
        FillPixels(dst.At(0), 3, {100, 100, 100, 100});
        GetPixelKernelSet(1, vector)->RuleBlendRow(dst.At(0), src.At(0), rule.At(0), 128, 0, 12);
        for (int32_t b = 0; b < 12; ++b) EXPECT_EQ(dst.mBytes[b], 100) << b;
    }
}

TEST_F(KernelTest, MemoryKernels)
{
    for (int32_t level : {1, 2}) {
        const PixelKernelTable& k = *GetPixelKernelSet(level, true);
        Row r;
        std::memset(r.mBytes, 0xAA, sizeof(r.mBytes));
        k.FillDwords(r.At(0), 10, 0x11223344u);
        const uint8_t words[] = {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11, 0xAA, 0xAA};
        EXPECT_EQ(0, std::memcmp(r.mBytes, words, sizeof(words)));
        k.FillBytes(r.At(4), 35, 0x1FF);
        for (int32_t i = 4; i < 39; ++i) EXPECT_EQ(r.mBytes[i], 0xFF);
        EXPECT_EQ(r.mBytes[39], 0xAA);
        k.ZeroFill(r.At(4), 13);
        for (int32_t i = 4; i < 17; ++i) EXPECT_EQ(r.mBytes[i], 0);
        EXPECT_EQ(r.mBytes[17], 0xFF);
        void* z = AllocZeroed(1000);
        ASSERT_NE(z, nullptr);
        for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(static_cast<uint8_t*>(z)[i], 0);
        free(z);
        // 2 x 2 averages: level 1 sums four, level 2 averages vertical averages.
        const uint8_t src[16] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 2, 2};  // two rows of two pixels
        uint8_t out[4] = {};
        k.Downsample2x2Row(out, src, 2, 1);
        EXPECT_EQ(out[0], level == 1 ? 0 : 1);
    }
}

// Every row kernel with an empty (or negative) length leaves memory alone.
TEST_F(KernelTest, EmptyRowsTouchNothing)
{
    const char* names[] = {"LerpRow", "LerpRowsTo", "AlphaBlendRow", "AlphaBlendOpacityRow", "AddRow", "AddOpacityRow",
                           "AddAlphaRow", "AddAlphaOpacityRow", "SubtractRow", "MultiplyRow", "ScreenRow",
                           "ScreenOpacityRow", "LightenRow", "DarkenRow", "LinearBurnRow", "LinearLightRow",
                           "AlphaOverRow", "AlphaOverOpacityRow", "AlphaOverDstOpacityRow", "AlphaOverBothOpacityRow"};
    for (int32_t level : {1, 2}) {
        for (bool vector : {false, true}) {
            const PixelKernelTable& k = *GetPixelKernelSet(level, vector);
            for (const char* name : names) {
                for (int32_t bytes : {0, -4}) {
                    Row dst, src;
                    std::memset(dst.mBytes, 0x5A, sizeof(dst.mBytes));
                    std::memset(src.mBytes, 0xC3, sizeof(src.mBytes));
                    CallFor(name)(k, dst.At(4), src.At(4), 100, bytes);
                    for (uint8_t b : dst.mBytes) ASSERT_EQ(b, 0x5A) << name << " level " << level;
                }
            }
            Row dst, src, rule;
            std::memset(dst.mBytes, 0x5A, sizeof(dst.mBytes));
            k.RuleBlendRow(dst.At(0), src.At(0), rule.At(0), 100, 20, 0);
            k.FillDwords(dst.At(0), -8, 0);
            k.ZeroFill(dst.At(0), 0);
            k.CopyBytes(dst.At(0), src.At(0), -1);
            for (uint8_t b : dst.mBytes) ASSERT_EQ(b, 0x5A);
        }
    }
}

// The vector forms give the portable forms' bytes on random rows of 1 to 9
// pixels (and odd byte lengths) at both destination alignments.
TEST_F(KernelTest, VectorFormsMatchPortableForms)
{
    const char* names[] = {"LerpRow", "LerpRowsTo", "AlphaBlendRow", "AlphaBlendOpacityRow", "AddRow", "AddOpacityRow",
                           "AddAlphaRow", "AddAlphaOpacityRow", "SubtractRow", "MultiplyRow", "ScreenRow",
                           "ScreenOpacityRow", "LightenRow", "DarkenRow", "LinearBurnRow", "LinearLightRow"};
    const int32_t ops[] = {0, 1, 2, 64, 127, 128, 129, 200, 255, 256};
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> byte(0, 255);
    for (int32_t level : {1, 2}) {
        const PixelKernelTable& ref = *GetPixelKernelSet(level, false);
        const PixelKernelTable& vec = *GetPixelKernelSet(level, true);
        for (const char* name : names) {
            KernelCall call = CallFor(name);
            for (int32_t bytes = 1; bytes <= 40; ++bytes) {
                for (int32_t align : {0, 4}) {
                    for (int32_t op : ops) {
                        for (int32_t round = 0; round < 3; ++round) {
                            Row d1, d2, s;
                            for (int32_t i = 0; i < 64; ++i) {
                                d1.mBytes[i] = d2.mBytes[i] = static_cast<uint8_t>(byte(rng));
                                s.mBytes[i] = static_cast<uint8_t>(byte(rng));
                            }
                            // Edge values are where formulas part.
                            if (round == 1)
                                for (int32_t i = 0; i < 64; i += 3) s.mBytes[i] = static_cast<uint8_t>(i & 1 ? 255 : 0);
                            call(ref, d1.At(align), s.At(align), op, bytes);
                            call(vec, d2.At(align), s.At(align), op, bytes);
                            ASSERT_EQ(0, std::memcmp(d1.mBytes, d2.mBytes, 64))
                                << name << " level " << level << " bytes " << bytes << " align " << align << " op " << op;
                        }
                    }
                }
            }
        }
        // The rule kernel, hard and vague edges, with a ramp of negative to full weights.
        for (int32_t i = 0; i < 256; ++i) g_ruleRamp[i] = (i * 37) % 357 - 100;  // -100 to 256
        for (int32_t bytes = 1; bytes <= 40; ++bytes) {
            for (int32_t v : {0, 1, 17, 128, 255, 256}) {
                for (int32_t p : {1, 64, 128, 255}) {
                    Row d1, d2, s, r;
                    for (int32_t i = 0; i < 64; ++i) {
                        d1.mBytes[i] = d2.mBytes[i] = static_cast<uint8_t>(byte(rng));
                        s.mBytes[i] = static_cast<uint8_t>(byte(rng));
                        r.mBytes[i] = static_cast<uint8_t>(byte(rng));
                    }
                    ref.RuleBlendRow(d1.At(0), s.At(0), r.At(0), p, v, bytes);
                    vec.RuleBlendRow(d2.At(0), s.At(0), r.At(0), p, v, bytes);
                    ASSERT_EQ(0, std::memcmp(d1.mBytes, d2.mBytes, 64)) << "rule level " << level << " v " << v << " p " << p;
                }
            }
        }
    }
}

}  // namespace
