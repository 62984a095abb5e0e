// Blend modes: every lookup table against its formula, the row forms of the
// four dispatch tables, the two exceptions and the dispatch index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

namespace {

// Rounds toward minus infinity, where C++ integer division rounds toward zero. The two part only
// on negative inexact quotients: FloorDivT(-300, 256) is -2, while -300 / 256 is -1. The blend
// expectations below rely on this whenever the mode value is darker than the destination.
int FloorDivT(int x, int n) { return static_cast<int>(std::floor(static_cast<double>(x) / n)); }
int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The modes' formulas, written out afresh.
int Expected(int mode, int s, int d)
{
    // s and d are single channel bytes, and each case returns the value at full weight, before any
    // opacity, alpha or rule is applied. Integer divisions truncate, so the order of multiplying
    // and dividing is part of each formula.
    switch (mode) {
    case 0: return s;
    case 1: return std::min(255, s + d);
    case 2: return std::max(0, s - d);
    case 3: return s * d / 255;
    // A zero destination has no quotient, so it is settled first: black over black stays 0 and any
    // other source gives 255.
    case 4: return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, 255 * s / d);
    case 5: return s + d - s * d / 255;
    case 6: return std::max(s, d);
    case 7: return std::min(s, d);
    case 8: return std::abs(s - d);
    // The product is divided before it is doubled. With s = 1 and d = 200 the quotient is 0 and
    // the result 201; doubling first would give 400 / 255 = 1 and a result of 200.
    case 9: return s + d - 2 * (s * d / 255);
    // Three pieces meet at d = 128, where the source comes through unchanged. Above it the result
    // runs from 2 * d - 257 at s = 0 up to 255 at s = 255, so d = 129 spans 1 to 255. Mode 14 is
    // the same formula with s and d exchanged.
    case 10: return d < 128 ? 2 * s * d / 255 : (d == 128 ? s : 2 * d - 257 + s * (512 - 2 * d) / 255);
    // The divisor runs from 256 down to 1, so s = 255 needs no special case: d = 0 stays 0 and any
    // larger d saturates.
    case 11: return std::min(255, 256 * d / (256 - s));
    case 12: return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case 13: return std::max(0, s + d - 255);
    case 14: return s < 128 ? 2 * s * d / 255 : (s == 128 ? d : 2 * s - 257 + d * (512 - 2 * s) / 255);
    // The square root runs from 16 at d = 0 to 1 at d = 255. For s = 0, d = 128 it is about 11.31,
    // the factor truncates to 16372, and 16372 * -128 / 32768 = -63.95 floors to -64, giving 64.
    // Truncating that quotient instead would give 65.
    case 15: {
        double r = std::sqrt(256.0 - d);
        if (s < 128) return Clamp(d + FloorDivT(static_cast<int>(std::trunc(16384.0 - r)) * (s - 128), 32768));
        if (d <= 32) return Clamp(d + FloorDivT(static_cast<int>(std::trunc(16384.0 - (768 - 8 * d) * r)) * (s - 128), 32768));
        return Clamp(d + FloorDivT(static_cast<int>(std::trunc(16384.0 - r)) * (s - 128), 65536));
    }
    case 16:
        // Both ends are taken out because their divisors vanish: 2 * s is 0 at s = 0, and 510 - 2
        // * s is 0 at s = 255.
        if (s == 0) return 0;
        if (s < 128) return std::max(0, static_cast<int>(std::trunc(255.0 * (2 * s + d - 255) / (2 * s))));
        if (s < 255) return std::min(255, 255 * d / (510 - 2 * s));
        return 255;
    case 17: return Clamp(d + 2 * s - 256);
    case 18: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
    // No byte equals -1, so a comparison with an unlisted mode fails.
    return -1;
}

class BlendTableTest : public ::testing::Test {
protected:
    // Runs once for the suite, not before each test. A test that installs the other row form
    // therefore has to put this one back for those that follow.
    static void SetUpTestSuite()
    {
        BuildBlendTables();
        InstallPixelKernels(3, true);
    }
};

TEST_F(BlendTableTest, EveryLookupTableMatchesItsFormula)
{
    for (int mode = 3; mode <= 18; ++mode) {
        const uint8_t* lut = BlendLutOf(mode);
        ASSERT_NE(lut, nullptr) << mode;
        // The source selects the row of 256 entries and the destination the column; exchanging
        // them would break the modes that are not symmetric, such as 4 or 11.
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d) ASSERT_EQ(lut[s * 256 + d], Expected(mode, s, d)) << "mode " << mode << " s " << s << " d " << d;
    }
    EXPECT_EQ(BlendLutOf(0), nullptr);
    EXPECT_EQ(BlendLutOf(2), nullptr);
    EXPECT_EQ(BlendLutOf(19), nullptr);
    // Indices 0 to 510 cover every sum of two bytes. For the second table an index of s - d + 255
    // gives the difference clamped at 0: 30 - 10 + 255 = 275 yields 20, and 10 - 30 + 255 = 235
    // yields 0.
    for (int i = 0; i < 511; ++i) {
        EXPECT_EQ(g_addClampTable[i], std::min(i, 255));
        EXPECT_EQ(g_subClampTable[i], std::max(0, i - 255));
    }
    // Row 0 has no quotient and is defined as zero. The other rows are not clamped to a byte: a =
    // 100, b = 200 holds 512.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(g_alphaDivTable[0][b], 0);
    for (int a = 1; a < 256; ++a)
        for (int b = 0; b < 256; ++b) ASSERT_EQ(g_alphaDivTable[a][b], 256 * b / a);
    EXPECT_EQ(g_alphaDivTable[1][255], 65280);  // needs the unsigned 16-bit range
    // The second index is b + 255, so negative differences have a place and the columns run from 0
    // to 511. Products truncate toward zero: a = 128, b = -3 in the 256 table is -1, not -2.
    for (int a = 0; a <= 256; ++a) {
        for (int b = -255; b <= 256; ++b) {
            ASSERT_EQ(g_signedProductTable[a][b + 255], static_cast<int>(std::trunc(a * b / 255.0)));
            ASSERT_EQ(g_signedProductTable256[a][b + 255], static_cast<int>(std::trunc(a * b / 256.0)));
        }
    }
}

TEST_F(BlendTableTest, ModeEdgeValues)
{
    struct Case {
        int mode, s, d, expect;
    } cases[] = {
        {2, 255, 0, 255}, {2, 0, 255, 0},                    // the source minus the destination
        {4, 1, 0, 255},   {4, 0, 0, 0},     {4, 255, 0, 255},  // Divide by a zero destination
        {10, 0, 129, 1},  {10, 0, 255, 253},                 // Overlay
        {14, 129, 0, 1},  {14, 255, 0, 253},                 // HardLight mirrors it
        {12, 0, 254, 0},  {12, 0, 255, 255},                 // ColorBurn
        {16, 0, 200, 0},  {16, 255, 3, 255},                 // VividLight
        {15, 0, 128, 64}, {15, 255, 128, 159},               // SoftLight darkens ~64, lightens ~32
    };
    for (const Case& c : cases) EXPECT_EQ(BlendModeValue(c.mode, c.s, c.d), c.expect) << c.mode << " " << c.s << " " << c.d;
}

TEST_F(BlendTableTest, DispatchIndex)
{
    // The index is twice the mode, plus one when the opacity is 256 or more. Mode 5 at 256 gives
    // 11, and mode 18 at 128 gives 36.
    EXPECT_EQ(BlendRowIndex(0, 256), 1);
    EXPECT_EQ(BlendRowIndex(0, 255), 0);
    EXPECT_EQ(BlendRowIndex(5, 256), 11);
    EXPECT_EQ(BlendRowIndex(18, 128), 36);
    EXPECT_EQ(BlendRowIndex(18, 256), 37);
    // A mode outside 0..18 counts as Normal.
    EXPECT_EQ(BlendRowIndex(19, 256), 1);
    EXPECT_EQ(BlendRowIndex(255, 3), 0);
    EXPECT_EQ(BlendRowIndex(-1, 256), 1);
    EXPECT_EQ(BlendRowIndex(2, 999), 5);
    for (int i = 0; i < kBlendRowEntries; ++i) {
        EXPECT_NE(g_blendRowsOpaque[i], nullptr);
        EXPECT_NE(g_blendRowsAlpha[i], nullptr);
        EXPECT_NE(g_blendRowsRule[i], nullptr);
        EXPECT_NE(g_blendRowsRuleAlpha[i], nullptr);
    }
    // Rule entries: one function for both opacities except Normal's.
    for (int m = 1; m < kBlendModeCount; ++m) EXPECT_EQ(g_blendRowsRule[2 * m], g_blendRowsRule[2 * m + 1]) << m;
    EXPECT_NE(g_blendRowsRule[0], g_blendRowsRule[1]);
}

// The row forms of every mode without a kernel row, against the formulas.
TEST_F(BlendTableTest, RowFormsFollowTheFormulas)
{
  for (bool vector : {false, true}) {
    InstallPixelKernels(3, vector);
    // Seeded inside the loop, so the portable and vector forms are given the same bytes.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Modes whose opaque entry at full opacity is skipped here; below 256 just 0, 1 and 5 are.
    // AlphaRowsGiveEveryModeValueExactly skips the same modes from 2 upward, so the two lists must
    // change together.
    const int kernelOpaqueFull[] = {0, 1, 2, 3, 5, 6, 7, 13, 17};
    // Rule bytes 0 to 11 give weights of 1 or less, which must leave the pixel alone; byte 12 is
    // the first that blends.
    for (int i = 0; i < 256; ++i) g_ruleRamp[i] = i - 10;  // negative to 245
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        for (int op : {1, 100, 128, 255, 256}) {
            const int full = op == 256 ? 1 : 0;
            constexpr int kN = 4 * 70 + 2;  // past one run of 64 pixels, with stray bytes
            uint8_t src[kN], rule[kN], d0[kN], d1[kN];
            for (int i = 0; i < kN; ++i) {
                src[i] = static_cast<uint8_t>(byte(rng));
                rule[i] = static_cast<uint8_t>(byte(rng));
                d0[i] = static_cast<uint8_t>(byte(rng));
            }
            // Opaque entry (kernel rows are checked against their kernels below).
            bool kernelRow = full ? std::find(std::begin(kernelOpaqueFull), std::end(kernelOpaqueFull), mode) !=
                                        std::end(kernelOpaqueFull)
                                  : (mode == 0 || mode == 1 || mode == 5);
            if (!kernelRow) {
                std::memcpy(d1, d0, kN);
                g_blendRowsOpaque[2 * mode + full](d1, src, op, kN);
                // Opaque entries blend every byte, so the alpha byte and the two stray bytes are
                // checked as well, unlike in the entries below.
                for (int i = 0; i < kN; ++i) {
                    int L = Expected(mode, src[i], d0[i]);
                    // Mode 8 truncates its step and the others floor it. For L - d = -5 at opacity
                    // 100 the step is -1.95, which becomes -1 in mode 8 and -2 elsewhere.
                    int want = full ? L
                                    : (mode == 8 ? d0[i] + static_cast<int>(std::trunc((L - d0[i]) * op / 256.0))
                                                 : d0[i] + FloorDivT((L - d0[i]) * op, 256));
                    ASSERT_EQ(d1[i], want) << "opaque mode " << mode << " op " << op << " byte " << i;
                }
            }
            // Alpha entry.
            if (mode >= 2) {
                std::memcpy(d1, d0, kN);
                g_blendRowsAlpha[2 * mode + full](d1, src, op, kN);
                for (int i = 0; i < kN; ++i) {
                    if (i >= kN / 4 * 4) {  // stray bytes after the last whole pixel
                        ASSERT_EQ(d1[i], d0[i]);
                        continue;
                    }
                    // Setting the two low bits finds the alpha byte of the pixel: i = 5 reads byte
                    // 7.
                    int a = src[i | 3];
                    // Using a + 1 makes an alpha of 255 weigh exactly 256. Opacity is folded in
                    // and truncated before the blend: 128 * 201 / 256 gives 100. At full opacity
                    // an alpha of 0 still weighs 1, so a mode value below the destination lowers
                    // it by one through the floor.
                    int w = full ? a + 1 : op * (a + 1) / 256;
                    int want = (i & 3) == 3 ? d0[i] : d0[i] + FloorDivT((Expected(mode, src[i], d0[i]) - d0[i]) * w, 256);
                    ASSERT_EQ(d1[i], want) << "alpha mode " << mode << " op " << op << " byte " << i;
                }
            }
            // Rule entries (the Normal opacity-256 entry is the rule kernel).
            if (!(mode == 0 && full)) {
                std::memcpy(d1, d0, kN);
                // The arguments 100 and 30 do not enter the expected value; the weight comes from
                // g_ruleRamp alone.
                g_blendRowsRule[2 * mode + full](d1, src, rule, 100, 30, kN);
                for (int i = 0; i < kN; ++i) {
                    if (i >= kN / 4 * 4) {  // stray bytes after the last whole pixel
                        ASSERT_EQ(d1[i], d0[i]);
                        continue;
                    }
                    // The first byte of the rule pixel serves all its channels: i = 6 reads byte
                    // 4.
                    int w = g_ruleRamp[rule[i & ~3]];
                    // The cut at 1 matters because a weight of 1 put through the floor would still
                    // darken by one wherever L is below d.
                    int want = ((i & 3) == 3 || w <= 1) ? d0[i]
                                                         : d0[i] + FloorDivT((Expected(mode, src[i], d0[i]) - d0[i]) * w, 256);
                    ASSERT_EQ(d1[i], want) << "rule mode " << mode << " byte " << i;
                }
            }
            std::memcpy(d1, d0, kN);
            g_blendRowsRuleAlpha[2 * mode](d1, src, rule, 100, 30, kN);
            for (int i = 0; i < kN / 4 * 4; ++i) {
                int w = g_ruleRamp[rule[i & ~3]];
                // Both factors are on a scale of 256, hence the division by 65536 below. A ramp
                // weight of 128 with alpha 255 gives 128 * 256 = 32768, exactly half, or 32640 for
                // mode 0.
                int wa = w * (src[i | 3] + (mode == 0 ? 0 : 1));  // Normal weighs by A
                int want = ((i & 3) == 3 || w <= 1) ? d0[i]
                                                     : d0[i] + FloorDivT((Expected(mode, src[i], d0[i]) - d0[i]) * wa, 65536);
                ASSERT_EQ(d1[i], want) << "rule alpha mode " << mode << " byte " << i;
            }
        }
    }
  }
  InstallPixelKernels(3, true);
}

// An opaque source pixel (A = 255) at full opacity gives L itself: every
// (s, d) pair of every mode through the alpha rows of both forms, and the
// opaque rows at full opacity likewise.
TEST_F(BlendTableTest, AlphaRowsGiveEveryModeValueExactly)
{
    std::vector<uint8_t> src, dst;
    for (int s = 0; s < 256; ++s) {
        // Three neighbouring destination values share one pixel, so steps of 3 reach all 256 of
        // them. The last step, d = 255, repeats 255 in the other two channels.
        for (int d = 0; d < 256; d += 3) {
            int d1 = std::min(d + 1, 255), d2 = std::min(d + 2, 255);
            uint8_t sp[4] = {static_cast<uint8_t>(s), static_cast<uint8_t>(s), static_cast<uint8_t>(s), 255};
            uint8_t dp[4] = {static_cast<uint8_t>(d), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2), 77};
            src.insert(src.end(), sp, sp + 4);
            dst.insert(dst.end(), dp, dp + 4);
        }
    }
    for (bool vector : {false, true}) {
        InstallPixelKernels(3, vector);
        for (int mode = 2; mode < kBlendModeCount; ++mode) {
            std::vector<uint8_t> out = dst;
            g_blendRowsAlpha[2 * mode + 1](out.data(), src.data(), 256, static_cast<int32_t>(out.size()));
            for (size_t i = 0; i < out.size(); ++i) {
                // Alpha 255 weighs 256, so the floor division is exact and L must appear
                // unrounded, while the destination alpha keeps its 77.
                int want = (i & 3) == 3 ? 77 : Expected(mode, src[i], dst[i]);
                ASSERT_EQ(out[i], want) << "mode " << mode << " s " << int(src[i]) << " d " << int(dst[i]) << " vector " << vector;
            }
            // The opaque table rows at 256 give L on every byte, alpha included
            // (the kernel rows have their own arithmetic).
            if (mode == 2 || mode == 3 || mode == 5 || mode == 6 || mode == 7 || mode == 13 || mode == 17) continue;
            // The alpha row has overwritten the buffer, so the destination is restored before the
            // opaque row runs.
            out = dst;
            g_blendRowsOpaque[2 * mode + 1](out.data(), src.data(), 256, static_cast<int32_t>(out.size()));
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], Expected(mode, src[i], dst[i])) << "opaque mode " << mode << " byte " << i;
        }
    }
    InstallPixelKernels(3, true);
}

TEST_F(BlendTableTest, KernelRowsCallTheInstalledKernels)
{
    uint8_t src[36], a[36], b[36];
    for (int i = 0; i < 36; ++i) {
        src[i] = static_cast<uint8_t>(i * 7);
        a[i] = b[i] = static_cast<uint8_t>(255 - i * 5);
    }
    g_blendRowsOpaque[1](a, src, 256, 36);
    EXPECT_EQ(0, std::memcmp(a, src, 36));  // Normal at 256 copies
    // The copy left source bytes in a, so both buffers restart from the same value before the
    // entry and its kernel are compared.
    std::memset(a, 100, 36);
    std::memset(b, 100, 36);
    g_blendRowsOpaque[2 * 5](a, src, 77, 36);
    g_kernels.ScreenOpacityRow(b, src, 77, 36);
    EXPECT_EQ(0, std::memcmp(a, b, 36));
    // Both buffers carry on from the matching Screen result. The entry gets 256 and the kernel 0
    // as third argument, and the bytes must still agree.
    g_blendRowsAlpha[2 * 1 + 1](a, src, 256, 36);
    g_kernels.AddAlphaRow(b, src, 0, 36);
    EXPECT_EQ(0, std::memcmp(a, b, 36));
}

TEST_F(BlendTableTest, TheTwoExceptions)
{
    // Difference at opacity 128 with L - d = -3 adds -1 (truncation), not -2.
    uint8_t d[4] = {10, 10, 10, 10}, s[4] = {17, 17, 17, 17};
    g_blendRowsOpaque[2 * 8](d, s, 128, 4);
    EXPECT_EQ(d[0], 9);
    uint8_t d2[4] = {10, 10, 10, 10};
    g_blendRowsOpaque[2 * 6](d2, s, 128, 4);  // Lighten floors: 10 + floor(7 x 128 / 256) = 13
    EXPECT_EQ(d2[0], 13);
    // Normal through a rule with alpha weighs by A: an opaque pixel under a
    // full ramp lands one short of a brighter source; Lighten weighs by A + 1.
    for (int i = 0; i < 256; ++i) g_ruleRamp[i] = 256;
    uint8_t n[4] = {100, 100, 100, 50}, src[4] = {200, 200, 200, 255}, rule[4] = {0, 0, 0, 0};
    // The ramp weight 256 times alpha 255 is 65280, and 100 * 65280 / 65536 floors to 99, giving
    // 199. Lighten multiplies by 256 instead, which gives the full step of 100.
    g_blendRowsRuleAlpha[0](n, src, rule, 128, 256, 4);
    EXPECT_EQ(n[0], 199);
    EXPECT_EQ(n[3], 50);
    uint8_t l[4] = {100, 100, 100, 50};
    g_blendRowsRuleAlpha[2 * 6](l, src, rule, 128, 256, 4);
    EXPECT_EQ(l[0], 200);
}

}  // namespace
