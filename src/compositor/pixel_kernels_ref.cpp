// The portable forms of the pixel kernels, both levels. They are the
// reference for the vector forms: every kernel gives exactly these bytes,
// including which pixels take the group formula and which the single-pixel
// formula.
#include <cstring>

#include "compositor/kernel_formulas.h"
#include "compositor/pixel_kernels_impl.h"

using namespace kf;

namespace {

// The size test also stops a negative count from turning into a huge size_t.
void ZeroFillRef(uint8_t* dst, int64_t bytes)
{
    if (bytes > 0) std::memset(dst, 0, static_cast<size_t>(bytes));
}
void FillBytesRef(uint8_t* dst, int64_t bytes, uint32_t value)
{
    if (bytes > 0) std::memset(dst, static_cast<int>(value & 0xFF), static_cast<size_t>(bytes));
}
// Writes the value lowest byte first whatever the processor's byte order: 0xFF102030 is stored as
// 30 20 10 FF. One to three bytes left at the end stay untouched.
void FillDwordsRef(uint8_t* dst, int64_t bytes, uint32_t value)
{
    uint8_t word[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 24)};
    for (int64_t i = 0; i + 4 <= bytes; i += 4) std::memcpy(dst + i, word, 4);
}
void CopyBytesRef(uint8_t* dst, const uint8_t* src, int64_t bytes)
{
    if (bytes > 0) std::memcpy(dst, src, static_cast<size_t>(bytes));
}

// Level 2 runs single bytes up to an 8-byte boundary of dst, then groups of 8, then single bytes;
// level 1 has no head. With dst 4 bytes past a boundary and 32 bytes to do, that is 4, 24 and 4.
// The split shows in the output: for d = 10, s = 11, op = 128 the single formula gives 10 and the
// level 2 group gives 11.
template <int L>
void LerpRowRef(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    if (L >= 2) {
        for (int32_t head = HeadBytes(dst, bytes); i < head; ++i) dst[i] = Lerp(dst[i], src[i], op);
    }
    int32_t groupsEnd = i + (bytes - i) / 8 * 8;
    for (; i < groupsEnd; ++i) dst[i] = LerpGroup(dst[i], src[i], op, L);
    for (; i < bytes; ++i) dst[i] = Lerp(dst[i], src[i], op);
}

// src1 takes the part of the destination, so op 0 yields src1 and op 256 yields src2. Neither
// level has an aligned head here; groups start at byte 0.
template <int L>
void LerpRowsToRef(uint8_t* dst, const uint8_t* src1, const uint8_t* src2, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t groupsEnd = bytes / 8 * 8;
    int32_t i = 0;
    for (; i < groupsEnd; ++i) dst[i] = LerpGroup(src1[i], src2[i], op, L);
    for (; i < bytes; ++i) dst[i] = Lerp(src1[i], src2[i], op);
}

// The groups blend the alpha byte along with the colours, while the single pixels of head and tail
// keep the destination alpha. Moving a pixel between group and tail therefore changes its result.
template <int L>
void AlphaBlendRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    if (L >= 2) {
        for (int32_t head = HeadBytes(dst, bytes); i < head; i += 4) AlphaBlendPixel(dst + i, src + i, src[i + 3] + 1);
    }
    int32_t groupsEnd = i + (bytes - i) / 8 * 8;
    for (; i < groupsEnd; i += 4) {
        int32_t a = src[i + 3];
        // Level 1 shifts the sum once and level 2 shifts each term: d = s = 1 with a = 100 gives 1
        // at level 1 and 0 at level 2.
        for (int32_t c = 0; c < 4; ++c)
            dst[i + c] = L >= 2 ? AlphaGroupL2(dst[i + c], src[i + c], a) : AlphaGroupL1(dst[i + c], src[i + c], a);
    }
    for (; i + 4 <= bytes; i += 4) AlphaBlendPixel(dst + i, src + i, src[i + 3] + 1);
}

template <int L>
void AlphaBlendOpacityRowRef(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    if (L >= 2) {
        for (int32_t head = HeadBytes(dst, bytes); i < head; i += 4) AlphaBlendOpacityPixel<L>(dst + i, src + i, op);
    }
    int32_t groupsEnd = i + (bytes - i) / 8 * 8;
    for (; i < groupsEnd; i += 4) {
        // The opacity scales the alpha before the group formula: alpha 200 with op 128 gives k =
        // 100. At op 256, k is the alpha itself.
        int32_t k = (src[i + 3] * op) >> 8;
        for (int32_t c = 0; c < 4; ++c)
            dst[i + c] = L >= 2 ? AlphaGroupL2(dst[i + c], src[i + c], k) : AlphaGroupL1(dst[i + c], src[i + c], k);
    }
    for (; i + 4 <= bytes; i += 4) AlphaBlendOpacityPixel<L>(dst + i, src + i, op);
}

template <int L>
void RuleBlendRowRef(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t progress, int32_t vagueness,
                     int32_t bytes)
{
    if (bytes <= 0) return;
    // This path takes each weight from g_ruleRamp, so the ramp must be filled for this layer
    // before the call. It uses the blue rule byte for the whole pixel and leaves alpha alone.
    if (L < 2 || vagueness == 256) {
        for (int32_t i = 0; i + 4 <= bytes; i += 4) RulePixel(dst + i, src + i, rule + i);
        return;
    }
    int32_t groupsEnd = bytes / 8 * 8;
    int32_t i = 0;
    // Here the weight is computed, not looked up, and each byte, alpha included, uses its own rule
    // byte. Progress 128, vagueness 64 and rule byte 128 give 4224 - 8192 + 4096 = 128, so the
    // weight is 129. The tail bytes still read the ramp.
    for (; i < groupsEnd; ++i) dst[i] = RuleGroupByte(dst[i], src[i], RuleGroupWeight(progress, vagueness, rule[i]));
    RuleBytes(dst, src, rule, i, bytes);
}

void AddRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(Min(255, dst[i] + src[i]));
}
// The group scales the source and then saturates; the tail saturates and then scales. For d = 200,
// s = 100, op = 128 the group gives 250 and the tail 227.
void AddOpacityRowRef(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t groupsEnd = bytes / 8 * 8;
    int32_t i = 0;
    for (; i < groupsEnd; ++i) dst[i] = AddOpacityGroup(dst[i], src[i], op);
    for (; i < bytes; ++i) dst[i] = AddOpacityRem(dst[i], src[i], op);
}
// The unnamed opacity argument is ignored. With source alpha 255 the factor is 256 at level 1 and
// 255 at level 2, so s = 100 over d = 0 adds 100 or 99.
template <int L>
void AddAlphaRowRef(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) AddAlphaPixel<L>(dst + i, src + i);
}
template <int L>
void AddAlphaOpacityRowRef(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) AddAlphaOpacityPixel<L>(dst + i, src + i, op);
}
// The destination is taken from the source, not the reverse: s = 80, d = 50 gives 30, and s below
// d gives 0.
void SubtractRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(Max(0, src[i] - dst[i]));
}
void MultiplyRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    MultiplyBytesFrom(dst, src, 0, bytes);
}
// The two formulas can differ by one: d = 128, s = 1 gives 128 in a group and 129 in the tail.
void ScreenRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t groupsEnd = bytes / 8 * 8;
    int32_t i = 0;
    for (; i < groupsEnd; ++i) dst[i] = ScreenGroup(dst[i], src[i]);
    for (; i < bytes; ++i) dst[i] = ScreenExact(dst[i], src[i]);
}
// One formula serves the whole row, so position does not matter. Op 0 keeps d and op 256 gives the
// exact screen value.
void ScreenOpacityRowRef(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) dst[i] = ScreenOpacity(dst[i], src[i], op);
}
void LightenRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(Max(dst[i], src[i]));
}
void DarkenRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(Min(dst[i], src[i]));
}
void LinearBurnRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) dst[i] = LinearBurn(dst[i], src[i]);
}
// A source byte of 128 leaves the destination unchanged; lower values darken and higher ones
// lighten, saturated to 0..255.
void LinearLightRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) dst[i] = LinearLight(dst[i], src[i]);
}
// Reads 2 x pixels source pixels from each of two rows, so both rows must be that long.
template <int L>
void Downsample2x2RowRef(uint8_t* dst, const uint8_t* src, int32_t strideInPixels, int32_t pixels)
{
    // Widened before the multiplication so that a large stride cannot overflow 32 bits.
    const uint8_t* below = src + static_cast<int64_t>(strideInPixels) * 4;
    for (int32_t i = 0; i < pixels; ++i) {
        for (int32_t c = 0; c < 4; ++c) {
            int32_t a = src[8 * i + c], b = src[8 * i + 4 + c];
            int32_t x = below[8 * i + c], y = below[8 * i + 4 + c];
            // Level 2 rounds up at each of its two averaging steps, level 1 truncates the sum
            // once: the bytes 0, 0, 0, 1 give 1 at level 2 and 0 at level 1.
            if (L >= 2) {
                int32_t left = (a + x + 1) >> 1, right = (b + y + 1) >> 1;
                dst[4 * i + c] = static_cast<uint8_t>((left + right + 1) >> 1);
            } else {
                dst[4 * i + c] = static_cast<uint8_t>((a + b + x + y) >> 2);
            }
        }
    }
}

// The Porter-Duff over family (straight alpha). P(x, y) = floor(x y / 255).
inline int32_t Product255(int32_t x, int32_t y) { return (x * y) / 255; }
// 256 is full opacity, which the later shift by 8 turns back into a factor of one.
inline int32_t ClampOpacity(int32_t op) { return op < 0 ? 0 : (op > 256 ? 256 : op); }

void AlphaOverRowRef(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t D = dst[i + 3], S = src[i + 3];
        // The combined alpha stays within 0..255, so it is a valid table index: D = S = 128 gives
        // 256 - 64 = 192.
        int32_t N = D + S - Product255(D, S);
        dst[i + 3] = static_cast<uint8_t>(N);
        int32_t w = g_alphaDivTable[N][S];
        for (int32_t c = 0; c < 3; ++c) dst[i + c] = static_cast<uint8_t>(dst[i + c] + Shr8((src[i + c] - dst[i + c]) * w));
    }
}
// The opacity can give weights above 256 (a thin destination under a faint
// source): every channel is saturated to 0..255.
void AlphaOverOpacityRowRef(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    op = ClampOpacity(op);
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t D = dst[i + 3], S = src[i + 3];
        // Only the alpha that the source would add is scaled: D = S = 128 with op 128 gives 128 +
        // 32 = 160.
        int32_t N = D + Shr8((S - Product255(D, S)) * op);
        dst[i + 3] = static_cast<uint8_t>(N);
        // The table is indexed by the unscaled source alpha and the opacity is multiplied in
        // afterwards. The weight then carries 16 fraction bits, hence the shift by 16 below.
        int64_t w = static_cast<int64_t>(g_alphaDivTable[N][S]) * op;
        for (int32_t c = 0; c < 3; ++c) {
            int64_t v = dst[i + c] + ((src[i + c] - dst[i + c]) * w >> 16);
            dst[i + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}
void AlphaOverDstOpacityRowRef(uint8_t* dst, const uint8_t* src, int32_t dstOp, int32_t bytes)
{
    dstOp = ClampOpacity(dstOp);
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        // The destination is faded before the blend and the result is stored, so even a
        // transparent source changes it: alpha 200 with dstOp 128 and S = 0 becomes 100.
        int32_t D = (dst[i + 3] * dstOp) >> 8;
        int32_t S = src[i + 3];
        int32_t N = D + S - Product255(D, S);
        dst[i + 3] = static_cast<uint8_t>(N);
        int32_t w = g_alphaDivTable[N][S];
        for (int32_t c = 0; c < 3; ++c) dst[i + c] = static_cast<uint8_t>(dst[i + c] + Shr8((src[i + c] - dst[i + c]) * w));
    }
}
// As above, a faint source over a thin destination could leave 0..255:
// every channel is saturated.
void AlphaOverBothOpacityRowRef(uint8_t* dst, const uint8_t* src, int32_t dstOp, int32_t srcOp, int32_t bytes)
{
    dstOp = ClampOpacity(dstOp);
    srcOp = ClampOpacity(srcOp);
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t D = (dst[i + 3] * dstOp) >> 8;
        int32_t S = src[i + 3];
        // The overlap is (S + 1) x D / 256 here, not Product255, so the alpha can differ from that
        // of the other three kernels.
        int32_t N = (D + Shr8((S - (((S + 1) * D) >> 8)) * srcOp)) & 0xFF;
        dst[i + 3] = static_cast<uint8_t>(N);
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            // Divides directly instead of using the table; N + 1 keeps the divisor above zero when
            // both alphas are 0. With d = 100, s = 200, S = 128, N = 192 and srcOp 256 the result
            // is 100 + 12800 / 193 = 166.
            int32_t v = d + (Shr8((src[i + c] - d) * srcOp) * S) / (N + 1);
            dst[i + c] = Sat8(v);
        }
    }
}

// Only kernels whose bytes depend on the level are instantiated with L; the others are shared by
// both tables.
template <int L>
PixelKernelTable MakeRefTable()
{
    PixelKernelTable t{};
    t.ZeroFill = ZeroFillRef;
    t.FillBytes = FillBytesRef;
    t.FillDwords = FillDwordsRef;
    t.CopyBytes = CopyBytesRef;
    t.LerpRow = LerpRowRef<L>;
    t.AlphaBlendRow = AlphaBlendRowRef<L>;
    t.AlphaBlendOpacityRow = AlphaBlendOpacityRowRef<L>;
    t.RuleBlendRow = RuleBlendRowRef<L>;
    t.LerpRowsTo = LerpRowsToRef<L>;
    t.AddRow = AddRowRef;
    t.AddOpacityRow = AddOpacityRowRef;
    t.AddAlphaRow = AddAlphaRowRef<L>;
    t.AddAlphaOpacityRow = AddAlphaOpacityRowRef<L>;
    t.SubtractRow = SubtractRowRef;
    t.MultiplyRow = MultiplyRowRef;
    t.ScreenRow = ScreenRowRef;
    t.ScreenOpacityRow = ScreenOpacityRowRef;
    t.LightenRow = LightenRowRef;
    t.DarkenRow = DarkenRowRef;
    t.LinearBurnRow = LinearBurnRowRef;
    t.LinearLightRow = LinearLightRowRef;
    t.Downsample2x2Row = Downsample2x2RowRef<L>;
    t.AlphaOverRow = AlphaOverRowRef;
    t.AlphaOverOpacityRow = AlphaOverOpacityRowRef;
    t.AlphaOverDstOpacityRow = AlphaOverDstOpacityRowRef;
    t.AlphaOverBothOpacityRow = AlphaOverBothOpacityRowRef;
    return t;
}

}  // namespace

const PixelKernelTable& PortableKernelSet(int32_t level)
{
    // Both tables are built on the first call and live until the program ends, so callers may keep
    // the reference.
    static const PixelKernelTable level1 = MakeRefTable<1>();
    static const PixelKernelTable level2 = MakeRefTable<2>();
    return level >= 2 ? level2 : level1;
}
