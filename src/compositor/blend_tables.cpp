// Blend modes: the lookup tables of the non-linear modes and the four tables
// of row functions that the blend workers call.
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compositor/kernel_formulas.h"
#include "compositor/pixel_kernels_impl.h"
#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

using kf::FloorDiv;
using kf::Max;
using kf::Min;
using kf::Shr8;

// Indexed by s + d, 0 to 510, and holds the sum capped at 255.
uint8_t g_addClampTable[511];
// Indexed by s - d + 255, so that a difference of -255 to 255 lands on 0 to 510; entries below 255
// hold 0, which is the floor of the subtraction.
uint8_t g_subClampTable[511];
// Row a, column b holds 256 * b / a, at most 65280 (b 255, a 1), so it fits 16 bits; row 0 is all
// zero.
uint16_t g_alphaDivTable[256][256];
// Entry [a][b + 255] holds a * b / 255 for a from 0 to 256 and b from -255 to 256; the offset
// keeps the column index from going negative.
int16_t g_signedProductTable[257][512];
int16_t g_signedProductTable256[257][512];
// The weight of a ruled pixel, looked up by the first byte of its rule pixel. The generic ruled
// rows read it while they run, so it has to hold still until the workers are done.
int32_t g_ruleRamp[256];
// One 64 KiB table per mode from kFirstLutMode on, indexed by s * 256 + d. BuildBlendTables fills
// them from BlendModeValue.
uint8_t g_blendLuts[kBlendModeCount - kFirstLutMode][65536];

// In all four tables a mode owns two neighbouring entries: 2 * mode for opacity below 256 and 2 *
// mode + 1 for full opacity, as BlendRowIndex computes.
BlendRowFn g_blendRowsOpaque[kBlendRowEntries];
BlendRowFn g_blendRowsAlpha[kBlendRowEntries];
BlendRuleRowFn g_blendRowsRule[kBlendRowEntries];
BlendRuleRowFn g_blendRowsRuleAlpha[kBlendRowEntries];

namespace {

bool s_bProductTablesBuilt = false;

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// L(s, d) of a mode, read through the tables that the rows use.
template <int M>
inline int32_t ModeValue(int32_t s, int32_t d)
{
    if constexpr (M == 0) {
        return s;
    } else if constexpr (M == 1) {
        return g_addClampTable[d + s];
    } else if constexpr (M == 2) {
        // s - d can be as low as -255; adding 255 makes it a valid index. For s 10 and d 30 the
        // index is 235, whose entry is 0.
        return g_subClampTable[s - d + 255];
    } else {
        return g_blendLuts[M - kFirstLutMode][s * 256 + d];
    }
}

// Singled out because its constant-opacity row rounds toward zero; its rows with per-pixel alpha
// floor like those of the other modes.
constexpr int kDifference = static_cast<int>(BlendMode::Difference);

#if defined(__SSE2__)
// The vector forms of the table rows: the mode's results are looked up for a
// run of up to 64 pixels, then mixed into the destination 4 pixels per step
// with exactly the arithmetic of the portable rows.
constexpr int32_t kRunPixels = 64;

inline __m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
// Selector 0xFF picks lane 3 of each group of four, so both pixels get their own alpha copied over
// all four of their lanes.
inline __m128i SpreadAlpha(__m128i px16) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF); }
// d + floor((l - d) x w / 256) (or truncated toward zero) in 16-bit lanes, w 0..256.
template <bool Trunc>
inline __m128i MixLanes(__m128i d, __m128i l, __m128i w)
{
    // The difference lies in -255 to 255 and w goes up to 256, so the product can reach 65280
    // either way, too much for a signed 16-bit lane. Low and high halves are therefore joined into
    // 32-bit products before the shift.
    __m128i x = _mm_sub_epi16(l, d);
    __m128i lo = _mm_mullo_epi16(x, w), hi = _mm_mulhi_epi16(x, w);
    __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
    if (Trunc) {
        // An arithmetic shift floors, so negative products first get 255 added to round toward
        // zero: -300 would shift to -2, while -300 + 255 = -45 shifts to -1, the same as -300 /
        // 256.
        p0 = _mm_add_epi32(p0, _mm_and_si128(_mm_srai_epi32(p0, 31), _mm_set1_epi32(255)));
        p1 = _mm_add_epi32(p1, _mm_and_si128(_mm_srai_epi32(p1, 31), _mm_set1_epi32(255)));
    }
    return _mm_add_epi16(d, _mm_packs_epi32(_mm_srai_epi32(p0, 8), _mm_srai_epi32(p1, 8)));
}
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The modes whose results are computed in the lanes rather than looked up.
template <int M>
constexpr bool kLaneMode = IsLaneBlendMode(M);

// floor(x / 255) for x = a b up to 65025: (x + 1 + (x >> 8)) >> 8.
inline __m128i Div255(__m128i x)
{
    // At the largest x, 65025, the sum is 65025 + 1 + 254 = 65280, still within 16 unsigned bits,
    // and gives 255. The shifts must be logical, as such values have the sign bit set.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}
// Overlay with the condition on d; HardLight is the same with s and d exchanged.
inline __m128i OverlayLanes(__m128i s, __m128i d)
{
    const __m128i k128 = _mm_set1_epi16(128);
    // Exact only where d is below 128, where the product is at most 255 * 254 = 64770. Elsewhere
    // it may wrap, but the masks below drop those lanes.
    __m128i low = Div255(_mm_mullo_epi16(s, _mm_add_epi16(d, d)));
    // The upper half is 2d - 257 + s * (512 - 2d) / 255. For d 200 and s 100 that is 143 + 11200 /
    // 255 = 143 + 43 = 186.
    __m128i high = _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(d, d), _mm_set1_epi16(257)),
                                 Div255(_mm_mullo_epi16(s, _mm_sub_epi16(_mm_set1_epi16(512), _mm_add_epi16(d, d)))));
    // d equal to 128 gets a mask of its own because neither half fits it: the upper formula would
    // give -1 for s 0, where the mode's value is s itself.
    __m128i isLow = _mm_cmplt_epi16(d, k128), isMid = _mm_cmpeq_epi16(d, k128);
    __m128i r = _mm_or_si128(_mm_and_si128(isLow, low), _mm_andnot_si128(isLow, high));
    return _mm_or_si128(_mm_and_si128(isMid, s), _mm_andnot_si128(isMid, r));
}
// L(s, d) in 16-bit lanes (values 0..255) for the lane modes.
template <int M>
inline __m128i ModeLanes(__m128i s, __m128i d)
{
    // Products here may use all 16 bits and go straight to Div255, whose shifts are unsigned. Sums
    // and differences stay within -256 to 510, so signed minimum and maximum are right for them.
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
    if constexpr (M == 1) return _mm_min_epi16(_mm_add_epi16(s, d), top);
    if constexpr (M == 2) return _mm_max_epi16(_mm_sub_epi16(s, d), zero);
    if constexpr (M == 3) return Div255(_mm_mullo_epi16(s, d));
    if constexpr (M == 5) return _mm_sub_epi16(_mm_add_epi16(s, d), Div255(_mm_mullo_epi16(s, d)));
    if constexpr (M == 6) return _mm_max_epi16(s, d);
    if constexpr (M == 7) return _mm_min_epi16(s, d);
    // Larger minus smaller gives the absolute difference without a negative intermediate.
    if constexpr (M == 8) return _mm_sub_epi16(_mm_max_epi16(s, d), _mm_min_epi16(s, d));
    if constexpr (M == 9) {
        __m128i p = Div255(_mm_mullo_epi16(s, d));
        return _mm_sub_epi16(_mm_add_epi16(s, d), _mm_add_epi16(p, p));
    }
    if constexpr (M == 10) return OverlayLanes(s, d);
    if constexpr (M == 13) return _mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(s, d), top), zero);
    // The operands are exchanged on purpose, so that the condition falls on the source.
    if constexpr (M == 14) return OverlayLanes(d, s);
    if constexpr (M == 17) return _mm_max_epi16(_mm_min_epi16(_mm_sub_epi16(_mm_add_epi16(d, _mm_add_epi16(s, s)), _mm_set1_epi16(256)), top), zero);
    if constexpr (M == 18) {
        __m128i s2 = _mm_add_epi16(s, s);
        __m128i isLow = _mm_cmplt_epi16(s, _mm_set1_epi16(128));
        // Both branches are computed for each lane and the mask picks one: below 128 the smaller
        // of d and 2s, otherwise the larger of d and 2s - 255.
        return _mm_or_si128(_mm_and_si128(isLow, _mm_min_epi16(d, s2)),
                            _mm_andnot_si128(isLow, _mm_max_epi16(d, _mm_sub_epi16(s2, top))));
    }
    return s;
}

// Lane modes at full opacity, every byte.
template <int M>
void RowOpaqueFullLanes(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i dv = Load16(dst + i), sv = Load16(src + i);
        // The low and high halves are widened, computed and packed in the same order, which puts
        // each byte back in its place. The lane results are already 0 to 255, so the saturating
        // pack changes nothing.
        __m128i r = _mm_packus_epi16(ModeLanes<M>(Lo16(sv), Lo16(dv)), ModeLanes<M>(Hi16(sv), Hi16(dv)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
    }
    // The last bytes, fewer than 16, go through the tables, which have to agree with the lanes bit
    // for bit or a row's right edge would differ.
    for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>(ModeValue<M>(src[i], dst[i]));
}

// Lane modes, every byte mixed with a constant opacity.
template <int M>
void RowOpaquePartLanes(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    // One weight for every lane. The formula of MixLanes holds for 0 to 256, the range to which
    // the dispatching code clamps the opacity.
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(op));
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i dv = Load16(dst + i), sv = Load16(src + i);
        __m128i dl = Lo16(dv), dh = Hi16(dv);
        __m128i r = _mm_packus_epi16(MixLanes<M == kDifference>(dl, ModeLanes<M>(Lo16(sv), dl), w),
                                     MixLanes<M == kDifference>(dh, ModeLanes<M>(Hi16(sv), dh), w));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
    }
    for (; i < bytes; ++i) {
        int32_t diff = ModeValue<M>(src[i], dst[i]) - dst[i];
        dst[i] = static_cast<uint8_t>(dst[i] + (M == kDifference ? (diff * op) / 256 : Shr8(diff * op)));
    }
}
// Lane modes with per-pixel alpha (B, G, R; alpha kept).
template <int M, bool Full>
void RowAlphaLanes(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    // Works in whole pixels; bytes left over after the last group of four are not touched.
    const int32_t pixels = bytes / 4;
    const __m128i one = _mm_set1_epi16(1), vop = _mm_set1_epi16(static_cast<int16_t>(op));
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int32_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        __m128i dv = Load16(dst + 4 * i), sv = Load16(src + 4 * i);
        __m128i dl = Lo16(dv), dh = Hi16(dv), sl = Lo16(sv), sh = Hi16(sv);
        // The weight is alpha + 1, 1 to 256, so that alpha 255 replaces the destination by the
        // mode's value exactly, with no division by 255.
        __m128i wl = _mm_add_epi16(SpreadAlpha(sl), one), wh = _mm_add_epi16(SpreadAlpha(sh), one);
        // Full skips this product for more than speed: 256 * 256 would wrap to 0 in a 16-bit lane.
        // Below full opacity it is at most 255 * 256 = 65280, which the logical shift reads
        // correctly.
        if (!Full) {
            wl = _mm_srli_epi16(_mm_mullo_epi16(wl, vop), 8);
            wh = _mm_srli_epi16(_mm_mullo_epi16(wh, vop), 8);
        }
        __m128i r = _mm_packus_epi16(MixLanes<false>(dl, ModeLanes<M>(sl, dl), wl), MixLanes<false>(dh, ModeLanes<M>(sh, dh), wh));
        // The mixing also ran over the alpha lanes, so the destination's own alpha bytes are put
        // back before the store.
        r = _mm_or_si128(_mm_andnot_si128(alpha, r), _mm_and_si128(alpha, dv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), r);
    }
    for (; i < pixels; ++i) {
        int32_t w = src[4 * i + 3] + 1;
        if (!Full) w = (op * w) >> 8;
        for (int32_t c = 0; c < 3; ++c) {
            int32_t dc = dst[4 * i + c];
            dst[4 * i + c] = static_cast<uint8_t>(dc + Shr8((ModeValue<M>(src[4 * i + c], dc) - dc) * w));
        }
    }
}

// Modes with a lane formula leave at once. For the others the lookups fill a small buffer, since
// SSE2 has no table gather, and only the mixing is done in vectors.
template <int M>
void RowOpaquePartVec(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if constexpr (kLaneMode<M>) return RowOpaquePartLanes<M>(dst, src, op, bytes);
    // 256 bytes on the stack, aligned to 16 because the loop below uses the aligned load.
    alignas(16) uint8_t lv[kRunPixels * 4];
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(op));
    for (int32_t base = 0; base < bytes; base += kRunPixels * 4) {
        // The last run may be shorter than 64 pixels, and its tail below 16 bytes is mixed by the
        // scalar loop from the same buffer.
        const int32_t n = bytes - base < kRunPixels * 4 ? bytes - base : kRunPixels * 4;
        uint8_t* d = dst + base;
        const uint8_t* s = src + base;
        for (int32_t i = 0; i < n; ++i) lv[i] = static_cast<uint8_t>(ModeValue<M>(s[i], d[i]));
        int32_t i = 0;
        for (; i + 16 <= n; i += 16) {
            __m128i dv = Load16(d + i), l = _mm_load_si128(reinterpret_cast<const __m128i*>(lv + i));
            __m128i r = _mm_packus_epi16(MixLanes<M == kDifference>(Lo16(dv), Lo16(l), w),
                                         MixLanes<M == kDifference>(Hi16(dv), Hi16(l), w));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
        }
        for (; i < n; ++i) {
            int32_t diff = lv[i] - d[i];
            d[i] = static_cast<uint8_t>(d[i] + (M == kDifference ? (diff * op) / 256 : Shr8(diff * op)));
        }
    }
}

// As in RowOpaquePartVec, values are looked up for a run and then mixed, but here each pixel is
// weighted by its source alpha, further scaled by the opacity unless Full.
template <int M, bool Full>
void RowAlphaVec(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if constexpr (kLaneMode<M>) return RowAlphaLanes<M, Full>(dst, src, op, bytes);
    alignas(16) uint8_t lv[kRunPixels * 4];
    const int32_t pixels = bytes / 4;
    const __m128i one = _mm_set1_epi16(1), vop = _mm_set1_epi16(static_cast<int16_t>(op));
    for (int32_t base = 0; base < pixels; base += kRunPixels) {
        const int32_t n = pixels - base < kRunPixels ? pixels - base : kRunPixels;
        uint8_t* d = dst + base * 4;
        const uint8_t* s = src + base * 4;
        for (int32_t i = 0; i < n * 4; i += 4) {
            lv[i] = static_cast<uint8_t>(ModeValue<M>(s[i], d[i]));
            lv[i + 1] = static_cast<uint8_t>(ModeValue<M>(s[i + 1], d[i + 1]));
            lv[i + 2] = static_cast<uint8_t>(ModeValue<M>(s[i + 2], d[i + 2]));
            lv[i + 3] = d[i + 3];  // alpha mixes with itself: kept
        }
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            __m128i dv = Load16(d + 4 * i), sv = Load16(s + 4 * i);
            __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(lv + 4 * i));
            __m128i wl = _mm_add_epi16(SpreadAlpha(Lo16(sv)), one), wh = _mm_add_epi16(SpreadAlpha(Hi16(sv)), one);
            if (!Full) {
                wl = _mm_srli_epi16(_mm_mullo_epi16(wl, vop), 8);
                wh = _mm_srli_epi16(_mm_mullo_epi16(wh, vop), 8);
            }
            // No mask is needed here: the buffer's alpha bytes equal the destination's, so their
            // difference is 0 and any weight leaves them as they are.
            __m128i r = _mm_packus_epi16(MixLanes<false>(Lo16(dv), Lo16(l), wl), MixLanes<false>(Hi16(dv), Hi16(l), wh));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), r);
        }
        for (; i < n; ++i) {
            int32_t w = s[4 * i + 3] + 1;
            if (!Full) w = (op * w) >> 8;
            for (int32_t c = 0; c < 3; ++c) {
                int32_t dc = d[4 * i + c];
                d[4 * i + c] = static_cast<uint8_t>(dc + Shr8((lv[4 * i + c] - dc) * w));
            }
        }
    }
}
#endif

// The wide groups of a row: the AVX-512 table where it is in use, else AVX2.
inline const WideBlendGroups& WideGroups() { return g_bAvx512BlendRows ? Avx512TableRowGroups() : Avx2TableRowGroups(); }

// The bytes of a row's start that its wide groups blended (0 where none run);
// dst and src are moved past them.
inline int32_t RunWideGroups(BlendGroupsFn groups, uint8_t*& dst, const uint8_t*& src, int32_t op, int32_t bytes)
{
    // A null entry means that the table has no wide form for this mode or processor. Returning 0
    // with dst and src unmoved lets the caller's narrower loops take the whole row.
    if (!g_bAvx2BlendRows || groups == nullptr || bytes <= 0) return 0;
    const int32_t done = groups(dst, src, op, bytes);
    dst += done;
    src += done;
    return done;
}

// The generic rows share one pattern: the wide groups take the start of the row, then the SSE2
// form takes the rest if it is switched on, and the portable loop serves otherwise. All three must
// give the same bytes.
template <int M>
void RowOpaqueFull(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    bytes -= RunWideGroups(WideGroups().mOpaque[2 * M + 1], dst, src, op, bytes);
#if defined(__SSE2__)
    // At full opacity there is nothing to mix, so vectors help only where the mode itself is
    // computed in lanes; the other modes keep to the lookup loop below.
    if constexpr (kLaneMode<M>) {
        if (g_bVectorBlendRows) return RowOpaqueFullLanes<M>(dst, src, bytes);
    }
#endif
    for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(ModeValue<M>(src[i], dst[i]));
}
template <int M>
void RowOpaquePart(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    bytes -= RunWideGroups(WideGroups().mOpaque[2 * M], dst, src, op, bytes);
#if defined(__SSE2__)
    if (g_bVectorBlendRows) return RowOpaquePartVec<M>(dst, src, op, bytes);
#endif
    for (int32_t i = 0; i < bytes; ++i) {
        int32_t d = dst[i];
        // The rounding shows with small negative steps: a diff of -1 at opacity 128 gives -128,
        // which floors to -1 and lowers d by one, but truncates to 0 and leaves d alone.
        int32_t diff = ModeValue<M>(src[i], d) - d;
        // Difference truncates toward zero where the others floor.
        dst[i] = static_cast<uint8_t>(d + (M == kDifference ? (diff * op) / 256 : Shr8(diff * op)));
    }
}
template <int M>
void RowAlphaFull(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    bytes -= RunWideGroups(WideGroups().mAlpha[2 * M + 1], dst, src, op, bytes);
#if defined(__SSE2__)
    if (g_bVectorBlendRows) return RowAlphaVec<M, true>(dst, src, op, bytes);
#endif
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        // Alpha 255 gives weight 256, so the shift by 8 returns the full difference. The inner
        // loop stops at three channels, leaving the destination's alpha as it was.
        int32_t w = src[i + 3] + 1;
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            dst[i + c] = static_cast<uint8_t>(d + Shr8((ModeValue<M>(src[i + c], d) - d) * w));
        }
    }
}
template <int M>
void RowAlphaPart(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    bytes -= RunWideGroups(WideGroups().mAlpha[2 * M], dst, src, op, bytes);
#if defined(__SSE2__)
    if (g_bVectorBlendRows) return RowAlphaVec<M, false>(dst, src, op, bytes);
#endif
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        // Opacity and alpha combine into one weight, rounded down once before the mixing: opacity
        // 128 with alpha 127 gives 128 * 128 >> 8 = 64, a quarter. The vector forms round at the
        // same point.
        int32_t f = (op * (src[i + 3] + 1)) >> 8;
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            dst[i + c] = static_cast<uint8_t>(d + Shr8((ModeValue<M>(src[i + c], d) - d) * f));
        }
    }
}
// The two unnamed parameters are progress and vagueness; they exist to match BlendRuleRowFn, and
// the weights come from g_ruleRamp alone. The layer's opacity does not enter.
template <int M>
void RowRule(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t, int32_t, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t w = g_ruleRamp[rule[i]];
        // Weights of 1 or less leave the pixel exactly as it is; without this test a weight of 1
        // would still lower a channel by one wherever the mode's value is below d.
        if (w <= 1) continue;
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            dst[i + c] = static_cast<uint8_t>(d + Shr8((ModeValue<M>(src[i + c], d) - d) * w));
        }
    }
}
template <int M>
void RowRuleAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t, int32_t, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t w = g_ruleRamp[rule[i]];
        if (w <= 1) continue;
        // Normal weighs by A, every other mode by A + 1.
        int32_t wa = w * (src[i + 3] + (M == 0 ? 0 : 1));
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            // Two weights on a scale of 256 are multiplied, hence the shift by 16. With w 256 and
            // alpha 255, a difference of 100 gives 100 for most modes (weight 65536) but 99 for
            // Normal (weight 65280).
            dst[i + c] = static_cast<uint8_t>(d + (((ModeValue<M>(src[i + c], d) - d) * wa) >> 16));
        }
    }
}

// The rows that a kernel of the installed set does.
void RowCopy(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.CopyBytes(dst, src, bytes); }
// These thin rows give the kernels the common signature of the tables. Each call goes through
// g_kernels, so the tables need no refill when another set of kernels is installed.
void RowLerp(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes) { g_kernels.LerpRow(dst, src, op, bytes); }
void RowAlphaBlend(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.AlphaBlendRow(dst, src, bytes); }
void RowAlphaBlendOpacity(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    g_kernels.AlphaBlendOpacityRow(dst, src, op, bytes);
}
void RowRuleBlend(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t progress, int32_t vagueness, int32_t bytes)
{
    // Unlike RowRule, this one hands progress and vagueness on to the kernel.
    g_kernels.RuleBlendRow(dst, src, rule, progress, vagueness, bytes);
}
void RowAdd(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.AddRow(dst, src, bytes); }
void RowAddOpacity(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes) { g_kernels.AddOpacityRow(dst, src, op, bytes); }
void RowAddAlpha(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes) { g_kernels.AddAlphaRow(dst, src, op, bytes); }
void RowAddAlphaOpacity(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    g_kernels.AddAlphaOpacityRow(dst, src, op, bytes);
}
void RowSubtract(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.SubtractRow(dst, src, bytes); }
void RowMultiply(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.MultiplyRow(dst, src, bytes); }
void RowScreen(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.ScreenRow(dst, src, bytes); }
void RowScreenOpacity(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    g_kernels.ScreenOpacityRow(dst, src, op, bytes);
}
void RowLighten(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.LightenRow(dst, src, bytes); }
void RowDarken(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.DarkenRow(dst, src, bytes); }
void RowLinearBurn(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.LinearBurnRow(dst, src, bytes); }
void RowLinearLight(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.LinearLightRow(dst, src, bytes); }

// Installs the seven row forms of a mode.
template <int M>
void InstallRowForms()
{
    g_blendRowsOpaque[2 * M] = RowOpaquePart<M>;
    g_blendRowsOpaque[2 * M + 1] = RowOpaqueFull<M>;
    g_blendRowsAlpha[2 * M] = RowAlphaPart<M>;
    g_blendRowsAlpha[2 * M + 1] = RowAlphaFull<M>;
    // Both opacity entries get the same row, as the ruled forms take no opacity.
    g_blendRowsRule[2 * M] = RowRule<M>;
    g_blendRowsRule[2 * M + 1] = RowRule<M>;
    g_blendRowsRuleAlpha[2 * M] = RowRuleAlpha<M>;
    // The callers clear the lowest bit of the index for this table, so full opacity also lands on
    // the even entry.
    g_blendRowsRuleAlpha[2 * M + 1] = RowRuleAlpha<M>;  // never indexed; kept valid
}
template <int... M>
void InstallAllRowForms(std::integer_sequence<int, M...>)
{
    (InstallRowForms<M>(), ...);
}

void FillRowTables()
{
    // The generic forms go in first, for every mode, and the assignments below then replace single
    // entries. Swapping the two steps would overwrite the kernels' rows; entries not named below
    // keep the generic form.
    InstallAllRowForms(std::make_integer_sequence<int, kBlendModeCount>{});
    auto idx = [](BlendMode m) { return 2 * static_cast<int32_t>(m); };
    // Normal.
    g_blendRowsOpaque[idx(BlendMode::Normal) + 1] = RowCopy;
    g_blendRowsOpaque[idx(BlendMode::Normal)] = RowLerp;
    g_blendRowsAlpha[idx(BlendMode::Normal) + 1] = RowAlphaBlend;
    g_blendRowsAlpha[idx(BlendMode::Normal)] = RowAlphaBlendOpacity;
    // Only the full-opacity entry changes; Normal below full opacity stays with RowRule.
    g_blendRowsRule[idx(BlendMode::Normal) + 1] = RowRuleBlend;
    // Add.
    g_blendRowsOpaque[idx(BlendMode::Add) + 1] = RowAdd;
    g_blendRowsOpaque[idx(BlendMode::Add)] = RowAddOpacity;
    g_blendRowsAlpha[idx(BlendMode::Add) + 1] = RowAddAlpha;
    g_blendRowsAlpha[idx(BlendMode::Add)] = RowAddAlphaOpacity;
    // The simple modes at full opacity, and Screen below it.
    g_blendRowsOpaque[idx(BlendMode::Subtract) + 1] = RowSubtract;
    g_blendRowsOpaque[idx(BlendMode::Multiply) + 1] = RowMultiply;
    g_blendRowsOpaque[idx(BlendMode::Screen) + 1] = RowScreen;
    g_blendRowsOpaque[idx(BlendMode::Screen)] = RowScreenOpacity;
    g_blendRowsOpaque[idx(BlendMode::Lighten) + 1] = RowLighten;
    g_blendRowsOpaque[idx(BlendMode::Darken) + 1] = RowDarken;
    g_blendRowsOpaque[idx(BlendMode::LinearBurn) + 1] = RowLinearBurn;
    g_blendRowsOpaque[idx(BlendMode::LinearLight) + 1] = RowLinearLight;
}

// Moves d by an amount proportional to s - 128, so source 128 returns d unchanged. The factor t is
// cut to an integer before the multiplication, and that rounding is part of the result.
int32_t SoftLightValue(int32_t s, int32_t d)
{
    if (s < 128) {
        int32_t t = static_cast<int32_t>(16384.0 - std::sqrt(256.0 - d));
        return Clamp255(d + FloorDiv(t * (s - 128), 32768));
    }
    if (d <= 32) {
        // For dark destinations the root is scaled by 768 - 8d. With d 0 and s 255, t is 16384 -
        // 768 * 16 = 4096, and 4096 * 127 / 32768 gives 15.
        int32_t t = static_cast<int32_t>(16384.0 - (768 - 8 * d) * std::sqrt(256.0 - d));
        return Clamp255(d + FloorDiv(t * (s - 128), 32768));
    }
    // Brighter destinations divide by twice as much. With d 200 and s 255, t is 16376, and 16376 *
    // 127 / 65536 adds 31, giving 231.
    int32_t t = static_cast<int32_t>(16384.0 - std::sqrt(256.0 - d));
    return Clamp255(d + FloorDiv(t * (s - 128), 65536));
}

}  // namespace

// The defining formula of each mode, for s and d from 0 to 255; both serve as table indices here.
// Screen, Overlay and HardLight need BuildSignedProductTables to have run first. A change here
// alters the lookup tables but not the lane formulas, which must be changed alike.
int32_t BlendModeValue(int32_t mode, int32_t s, int32_t d)
{
    switch (static_cast<BlendMode>(mode)) {
    case BlendMode::Normal: return s;
    case BlendMode::Add: return Min(255, s + d);
    case BlendMode::Subtract: return Max(0, s - d);
    case BlendMode::Multiply: return (s * d) / 255;
    case BlendMode::Divide:
        // Division by a zero destination is settled first: 0 over 0 counts as 0, anything else as
        // 255.
        if (d == 0) return s == 0 ? 0 : 255;
        return Min(255, (255 * s) / d);
    case BlendMode::Screen: return s + d - g_signedProductTable[s][d + 255];
    case BlendMode::Lighten: return Max(s, d);
    case BlendMode::Darken: return Min(s, d);
    case BlendMode::Difference: return s > d ? s - d : d - s;
    case BlendMode::Exclusion: return s + d - 2 * ((s * d) / 255);
    case BlendMode::Overlay:
        // Doubling d picks the table's row, at most 254, and the offset of 255 turns s into its
        // column, so this reads 2 * d * s / 255.
        if (d < 128) return g_signedProductTable[2 * d][s + 255];
        if (d == 128) return s;
        return 2 * d - 257 + g_signedProductTable[s][512 - 2 * d + 255];
    // The divisor is 256 - s, at least 1, so s 255 needs no special case: any d above 0 is capped
    // at 255 and d 0 stays 0.
    case BlendMode::ColorDodge: return Min(255, (256 * d) / (256 - s));
    // s + 1 keeps the divisor above zero. With s 0, only d 255 stays at 255; d 254 already gives
    // 255 - 256 and is raised to 0.
    case BlendMode::ColorBurn: return Max(0, 255 - (256 * (255 - d)) / (s + 1));
    case BlendMode::LinearBurn: return Max(0, s + d - 255);
    case BlendMode::HardLight:
        if (s < 128) return g_signedProductTable[2 * s][d + 255];
        if (s == 128) return d;
        return 2 * s - 257 + g_signedProductTable[d][512 - 2 * s + 255];
    case BlendMode::SoftLight: return SoftLightValue(s, d);
    case BlendMode::VividLight:
        // The two ends are handled apart because the formulas would divide by zero there: 2 * s at
        // s 0 and 510 - 2 * s at s 255.
        if (s == 0) return 0;
        if (s < 128) return Max(0, (255 * (2 * s + d - 255)) / (2 * s));
        if (s < 255) return Min(255, (255 * d) / (510 - 2 * s));
        return 255;
    case BlendMode::LinearLight: return Clamp255(d + 2 * s - 256);
    case BlendMode::PinLight: return s < 128 ? Min(d, 2 * s) : Max(d, 2 * s - 255);
    }
    // A mode number without a case acts like Normal.
    return s;
}

const uint8_t* BlendLutOf(int32_t mode)
{
    // Modes below kFirstLutMode have no table, so callers must be ready for null. The pointer
    // returned is into static storage and is not to be freed.
    if (mode < kFirstLutMode || mode >= kBlendModeCount) return nullptr;
    return g_blendLuts[mode - kFirstLutMode];
}

int32_t BlendRowIndex(int32_t mode, int32_t opacity)
{
    // An unknown mode becomes Normal, which keeps the index inside the tables. Mode 5 gives 10 at
    // opacity 128 and 11 at 256.
    if (mode < 0 || mode >= kBlendModeCount) mode = static_cast<int32_t>(BlendMode::Normal);
    return mode * 2 + (opacity >= 256 ? 1 : 0);
}

void BuildSignedProductTables()
{
    // Repeated calls return at once, so code that needs just these tables can ask for them without
    // building the rest.
    if (s_bProductTablesBuilt) return;
    for (int32_t a = 0; a <= 256; ++a) {
        for (int32_t b = -255; b <= 256; ++b) {
            // Integer division truncates toward zero, so negative columns are not floored: 10 *
            // -100 / 255 is -3, not -4.
            g_signedProductTable[a][b + 255] = static_cast<int16_t>((a * b) / 255);
            g_signedProductTable256[a][b + 255] = static_cast<int16_t>((a * b) / 256);
        }
    }
    s_bProductTablesBuilt = true;
}

// Has to finish before any blend row is dispatched, since it fills both the row functions and the
// tables they read.
void BuildBlendTables()
{
    // The Screen, Overlay and HardLight tables read the product table.
    BuildSignedProductTables();
    FillRowTables();
    // Alpha 0 gets its own row of zeros, as the formula of the next loop would divide by it.
    for (int32_t b = 0; b < 256; ++b) g_alphaDivTable[0][b] = 0;
    for (int32_t a = 1; a < 256; ++a)
        for (int32_t b = 0; b < 256; ++b) g_alphaDivTable[a][b] = static_cast<uint16_t>((256 * b) / a);
    for (int32_t i = 0; i < 511; ++i) g_addClampTable[i] = static_cast<uint8_t>(Min(i, 255));
    for (int32_t i = 0; i < 511; ++i) g_subClampTable[i] = static_cast<uint8_t>(Max(0, i - 255));
    // Each table is laid out with the source choosing a run of 256 entries and the destination the
    // entry within it, matching the index used by ModeValue.
    for (int32_t mode = kFirstLutMode; mode < kBlendModeCount; ++mode) {
        uint8_t* lut = g_blendLuts[mode - kFirstLutMode];
        for (int32_t s = 0; s < 256; ++s)
            for (int32_t d = 0; d < 256; ++d) lut[s * 256 + d] = static_cast<uint8_t>(BlendModeValue(mode, s, d));
    }
}
