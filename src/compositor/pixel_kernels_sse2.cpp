// The vector forms of the hot pixel kernels. Each gives exactly the bytes of
// its portable form: 16 bytes (two groups of two pixels) per step in 16-bit
// lanes, a last group of 8 bytes, and the single pixels before (aligned head)
// and after the groups through the same scalar formulas.
#include <cstring>

#include "compositor/kernel_formulas.h"
#include "compositor/pixel_kernels_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>

using namespace kf;

namespace {

// The loads and stores are the unaligned kind because HeadBytes looks at dst alone, so src may sit
// at another offset, and several kernels start at byte 0 without a head.
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Reads 8 bytes and zeroes the upper half, so a group of 8 can go through the same operation as 16
// bytes without reading past the row; Store8 then drops the upper half of the result.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
// Interleaving with zero turns unsigned bytes into lanes of 0..255. Lo16 takes bytes 0 to 7 and
// Hi16 bytes 8 to 15, so _mm_packus_epi16(low, high) restores the byte order and clamps to 0..255.
inline __m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
// The alpha of each of the two pixels in 16-bit lanes, copied to its four lanes.
inline __m128i SpreadAlpha(__m128i px16) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF); }
// In a little-endian 32-bit lane the top byte is the fourth in memory, the pixel's alpha.
inline __m128i AlphaMask() { return _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)); }
// Keeps the destination's alpha bytes.
inline __m128i KeepAlpha(__m128i result, __m128i d)
{
    __m128i m = AlphaMask();
    return _mm_or_si128(_mm_andnot_si128(m, result), _mm_and_si128(m, d));
}

// Runs a group operation over the groups of [begin, bytes): 16 bytes per step,
// then one group of 8. Returns where the groups end.
template <typename F>
inline int32_t RunGroups(uint8_t* dst, const uint8_t* src, int32_t begin, int32_t bytes, F op)
{
    // The caller must finish from the returned index; fewer than 8 bytes are left there. With
    // begin 4 and bytes 31, one step of 16 reaches 20, the group of 8 reaches 28, and 3 bytes
    // remain.
    int32_t i = begin;
    for (; bytes - i >= 16; i += 16) Store16(dst + i, op(Load16(dst + i), Load16(src + i)));
    if (bytes - i >= 8) {
        Store8(dst + i, op(Load8(dst + i), Load8(src + i)));
        i += 8;
    }
    return i;
}
// The same over whole pixels (kernels without a group/remainder split):
// 4 pixels per step, then 2; returns where the vector part ends.
template <typename F>
inline int32_t RunPixels(uint8_t* dst, const uint8_t* src, int32_t bytes, F op)
{
    // A row of 28 bytes runs as 16 + 8 and returns 24, which leaves one whole pixel to the
    // caller's scalar loop.
    return RunGroups(dst, src, 0, bytes / 8 * 8, op);
}

// d + floor((s - d) x w / 256) in 16-bit lanes (|s - d| x w within 16 bits).
inline __m128i LerpLanes(__m128i d, __m128i s, __m128i w)
{
    // The arithmetic shift rounds negative products down too: d = 10, s = 5, w = 100 gives -500 >>
    // 8 = -2, so 8. The weight must stay at or below 128, since 255 x 128 = 32640 still fits a
    // signed lane.
    return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, d), w), 8));
}
// The group formula of the mixing kernels on 16 bytes.
template <int L>
inline __m128i LerpGroup16(__m128i d, __m128i s, int32_t op)
{
    // The halfway mix rounds differently by level: for d = 1, s = 1 the byte average gives 1,
    // while the halves added below give 0 + 0 = 0.
    if (op == 128) {
        if (L >= 2) return _mm_avg_epu8(d, s);
        // SSE2 has no byte shift. The 16-bit shift moves the low bit of the upper byte into the
        // top of the lower one, and the mask clears it. The two halves add up to 254 at most, so
        // no byte carries.
        __m128i m = _mm_set1_epi8(0x7F);
        return _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(d, 1), m), _mm_and_si128(_mm_srli_epi16(s, 1), m));
    }
    if (op < 128) {
        __m128i w = _mm_set1_epi16(static_cast<int16_t>(op));
        return _mm_packus_epi16(LerpLanes(Lo16(d), Lo16(s), w), LerpLanes(Hi16(d), Hi16(s), w));
    }
    // Above 128 the roles are swapped to keep the weight at 127 or less; 255 x 200 would overflow
    // a signed lane. The result is still d + floor((s - d) x op / 256), because whole numbers move
    // freely out of the floor. An op of 256 gives weight 0 and so exactly s.
    __m128i w = _mm_set1_epi16(static_cast<int16_t>(256 - op));
    return _mm_packus_epi16(LerpLanes(Lo16(s), Lo16(d), w), LerpLanes(Hi16(s), Hi16(d), w));
}

template <int L>
void LerpRowVec(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    if (L >= 2) {
        // The head decides which bytes go through Lerp and which through LerpGroup16, so moving
        // this boundary changes the formula a byte gets. The groups must continue from the same i.
        for (int32_t head = HeadBytes(dst, bytes); i < head; ++i) dst[i] = Lerp(dst[i], src[i], op);
    }
    i = RunGroups(dst, src, i, bytes, [op](__m128i d, __m128i s) { return LerpGroup16<L>(d, s, op); });
    for (; i < bytes; ++i) dst[i] = Lerp(dst[i], src[i], op);
}

template <int L>
void LerpRowsToVec(uint8_t* dst, const uint8_t* src1, const uint8_t* src2, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    // RunGroups can't serve here: it takes its first operand from dst, while this kernel mixes
    // src1 with src2 and only writes dst. There is no aligned head at either level.
    for (; bytes - i >= 16; i += 16) Store16(dst + i, LerpGroup16<L>(Load16(src1 + i), Load16(src2 + i), op));
    if (bytes - i >= 8) {
        Store8(dst + i, LerpGroup16<L>(Load8(src1 + i), Load8(src2 + i), op));
        i += 8;
    }
    for (; i < bytes; ++i) dst[i] = Lerp(src1[i], src2[i], op);
}

// The alpha group formulas with a per-pixel weight k (A, or A x op >> 8).
template <int L>
inline __m128i AlphaLanes(__m128i d, __m128i s, __m128i k)
{
    // The weights k + 1 and 256 - k add up to 257, which makes both ends exact: k = 255 gives s x
    // 256 >> 8 = s plus d >> 8 = 0, and k = 0 gives d.
    __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), k);
    __m128i k1 = _mm_add_epi16(k, _mm_set1_epi16(1));
    // Level 2 rounds each product down by itself, level 1 rounds the sum once. For d = s = 100, k
    // = 100 the first gives 39 + 60 = 99, the second 25700 >> 8 = 100. The joint sum peaks at 255
    // x 257 = 65535, which just fits an unsigned lane, so the shifts must be logical.
    if (L >= 2) return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(s, k1), 8), _mm_srli_epi16(_mm_mullo_epi16(d, inv), 8));
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_mullo_epi16(s, k1)), 8);
}

template <int L>
void AlphaBlendRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    if (L >= 2) {
        // The head advances by whole pixels, because SpreadAlpha needs every group to start on a
        // pixel's first byte.
        for (int32_t head = HeadBytes(dst, bytes); i < head; i += 4) AlphaBlendPixel(dst + i, src + i, src[i + 3] + 1);
    }
    i = RunGroups(dst, src, i, bytes, [](__m128i d, __m128i s) {
        __m128i sl = Lo16(s), sh = Hi16(s);
        return _mm_packus_epi16(AlphaLanes<L>(Lo16(d), sl, SpreadAlpha(sl)), AlphaLanes<L>(Hi16(d), sh, SpreadAlpha(sh)));
    });
    // Bytes at the end that don't make up a whole pixel are left as they are.
    for (; i + 4 <= bytes; i += 4) AlphaBlendPixel(dst + i, src + i, src[i + 3] + 1);
}

template <int L>
void AlphaBlendOpacityRowVec(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    if (L >= 2) {
        for (int32_t head = HeadBytes(dst, bytes); i < head; i += 4) AlphaBlendOpacityPixel<L>(dst + i, src + i, op);
    }
    __m128i vop = _mm_set1_epi16(static_cast<int16_t>(op));
    i = RunGroups(dst, src, i, bytes, [vop](__m128i d, __m128i s) {
        __m128i sl = Lo16(s), sh = Hi16(s);
        // The scaled alpha fits for op up to 256, as 255 x 256 = 65280. An op of 256 gives back
        // the alpha itself; A = 255 with op = 128 gives k = 127.
        __m128i kl = _mm_srli_epi16(_mm_mullo_epi16(SpreadAlpha(sl), vop), 8);
        __m128i kh = _mm_srli_epi16(_mm_mullo_epi16(SpreadAlpha(sh), vop), 8);
        return _mm_packus_epi16(AlphaLanes<L>(Lo16(d), sl, kl), AlphaLanes<L>(Hi16(d), sh, kh));
    });
    for (; i + 4 <= bytes; i += 4) AlphaBlendOpacityPixel<L>(dst + i, src + i, op);
}

// The per-pixel rule formula (RulePixel), 4 pixels per step: w = g_ruleRamp[blue byte of
// the rule pixel]; where w > 1, B, G, R: d - floor(w (d - s) / 256).
void RulePixelsVec(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t bytes)
{
    const int32_t pixels = bytes / 4;
    const __m128i one = _mm_set1_epi32(1);
    int32_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const uint8_t* r = rule + 4 * i;
        // SSE2 can't look up a table by lane, so the four weights are read one by one.
        // _mm_set_epi32 takes the highest lane first, hence the falling order.
        __m128i w = _mm_set_epi32(g_ruleRamp[r[12]], g_ruleRamp[r[8]], g_ruleRamp[r[4]], g_ruleRamp[r[0]]);
        __m128i on = _mm_cmpgt_epi32(w, one);
        // When no pixel of the four has a weight above 1, dst is neither read nor written.
        if (_mm_movemask_epi8(on) == 0) continue;
        __m128i w16 = _mm_packs_epi32(w, w);  // weights fit 16 bits (the ramp's inputs are within 0..256)
        // Doubling each weight twice fills the four lanes of its pixel: w0 w0 w1 w1 and so on,
        // then wl holds w0 four times and w1 four times, and wh does the same for w2 and w3.
        __m128i ww = _mm_unpacklo_epi16(w16, w16);
        __m128i wl = _mm_unpacklo_epi32(ww, ww), wh = _mm_unpackhi_epi32(ww, ww);
        __m128i dv = Load16(dst + 4 * i), sv = Load16(src + 4 * i);
        auto lanes = [](__m128i d, __m128i s, __m128i wt) {
            __m128i x = _mm_sub_epi16(d, s);
            // A difference of up to 255 either way times a weight of 256 doesn't fit 16 signed
            // bits, so the low and high halves are joined into 32-bit products. The arithmetic
            // shift rounds down: d = 10, s = 20, w = 100 gives -1000 >> 8 = -4, so 14.
            __m128i lo = _mm_mullo_epi16(x, wt), hi = _mm_mulhi_epi16(x, wt);
            __m128i p = _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 8), _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 8));
            return _mm_sub_epi16(d, p);
        };
        __m128i res = _mm_packus_epi16(lanes(Lo16(dv), Lo16(sv), wl), lanes(Hi16(dv), Hi16(sv), wh));
        __m128i take = _mm_andnot_si128(AlphaMask(), on);  // B, G, R of the weighted pixels
        // Bytes outside the mask, alpha included, are written back with the value they had.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(_mm_and_si128(take, res), _mm_andnot_si128(take, dv)));
    }
    for (; i < pixels; ++i) RulePixel(dst + 4 * i, src + 4 * i, rule + 4 * i);
}

template <int L>
void RuleBlendRowVec(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t progress, int32_t vagueness,
                     int32_t bytes)
{
    if (bytes <= 0) return;
    // This path passes on neither progress nor vagueness, so g_ruleRamp must already hold the
    // weights for them. Vagueness 256 belongs here as well: in the lanes below, progress 256 and a
    // rule byte of 255 would reach 256 x 129 - 32768 + 32640 = 32896, past a signed lane.
    if (L < 2 || vagueness == 256) {
        RulePixelsVec(dst, src, rule, bytes);
        return;
    }
    int32_t h = vagueness >> 1;
    // The part of the weight that is the same for the whole row, often negative. With vagueness 64
    // and progress 128 it is 128 x 33 - 8192 = -3968; a rule byte of 128 adds 32 x 128 and gives
    // 128, so the final weight is 129.
    __m128i base = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(progress * (h + 1) - 128 * vagueness)));
    __m128i vh = _mm_set1_epi16(static_cast<int16_t>(h));
    __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    auto lanes = [&](__m128i d, __m128i s, __m128i r) {
        __m128i m = _mm_add_epi16(base, _mm_mullo_epi16(vh, r));
        // Clamping to 0..255 and then adding 1 gives weights of 1..256. At 256 the formula below
        // yields exactly s, at 1 exactly d, since both products then shift to 0.
        m = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(m, zero), top), one);
        // The two products are rounded down separately, so they must not be merged into (s - d) x
        // m. Each is at most 65280 and needs the logical shift.
        return _mm_sub_epi16(_mm_add_epi16(d, _mm_srli_epi16(_mm_mullo_epi16(s, m), 8)),
                             _mm_srli_epi16(_mm_mullo_epi16(d, m), 8));
    };
    int32_t i = 0;
    // Here every byte, alpha included, is weighted by the rule byte at its own position, unlike
    // the table path, which takes one weight per pixel. The third input row is why RunGroups isn't
    // used.
    for (; bytes - i >= 16; i += 16) {
        __m128i d = Load16(dst + i), s = Load16(src + i), r = Load16(rule + i);
        Store16(dst + i, _mm_packus_epi16(lanes(Lo16(d), Lo16(s), Lo16(r)), lanes(Hi16(d), Hi16(s), Hi16(r))));
    }
    if (bytes - i >= 8) {
        __m128i d = Load8(dst + i), s = Load8(src + i), r = Load8(rule + i);
        Store8(dst + i, _mm_packus_epi16(lanes(Lo16(d), Lo16(s), Lo16(r)), zero));
        i += 8;
    }
    RuleBytes(dst, src, rule, i, bytes);
}

void AddRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    // The saturating add stops at 255, as Min does in the scalar loop: 200 + 100 gives 255. Alpha
    // bytes are added like the others.
    int32_t i = RunGroups(dst, src, 0, bytes, [](__m128i d, __m128i s) { return _mm_adds_epu8(d, s); });
    for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>(Min(255, dst[i] + src[i]));
}

void AddOpacityRowVec(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    __m128i vop = _mm_set1_epi16(static_cast<int16_t>(op));
    int32_t i = RunGroups(dst, src, 0, bytes, [vop](__m128i d, __m128i s) {
        // The product fits for op up to 256. The sum may pass 255 and is clamped by the pack: d =
        // 200, s = 200, op = 128 gives 200 + 100, stored as 255.
        __m128i l = _mm_add_epi16(Lo16(d), _mm_srli_epi16(_mm_mullo_epi16(Lo16(s), vop), 8));
        __m128i h = _mm_add_epi16(Hi16(d), _mm_srli_epi16(_mm_mullo_epi16(Hi16(s), vop), 8));
        return _mm_packus_epi16(l, h);
    });
    for (; i < bytes; ++i) dst[i] = AddOpacityRem(dst[i], src[i], op);
}

// Add weighted per pixel by f (16-bit lanes, 0..256): d + floor(min(s, 255 - d) x f / 256).
inline __m128i AddWeightedLanes(__m128i d, __m128i room, __m128i f)
{
    return _mm_add_epi16(d, _mm_srli_epi16(_mm_mullo_epi16(room, f), 8));
}

// The unnamed parameter is ignored; it keeps the signature that the AddAlphaRow slot of the table
// calls for.
template <int L>
void AddAlphaRowVec(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes)
{
    if (bytes <= 0) return;
    __m128i one = _mm_set1_epi16(1), cap = _mm_set1_epi16(255);
    int32_t i = RunPixels(dst, src, bytes, [=](__m128i d, __m128i s) {
        // Flipping all bits of d gives 255 - d for each byte. Limiting s to that before weighting
        // means the sum can't pass 255.
        __m128i room = _mm_min_epu8(s, _mm_xor_si128(d, _mm_set1_epi8(-1)));
        __m128i sl = Lo16(s), sh = Hi16(s);
        __m128i fl = _mm_add_epi16(SpreadAlpha(sl), one), fh = _mm_add_epi16(SpreadAlpha(sh), one);
        // At level 2 the weight stops at 255, so even an opaque pixel adds slightly less: a room
        // of 200 gives 200 x 255 >> 8 = 199, where level 1 with weight 256 adds the full 200.
        if (L >= 2) {
            fl = _mm_min_epi16(fl, cap);
            fh = _mm_min_epi16(fh, cap);
        }
        __m128i r = _mm_packus_epi16(AddWeightedLanes(Lo16(d), Lo16(room), fl), AddWeightedLanes(Hi16(d), Hi16(room), fh));
        return KeepAlpha(r, d);
    });
    for (; i + 4 <= bytes; i += 4) AddAlphaPixel<L>(dst + i, src + i);
}

template <int L>
void AddAlphaOpacityRowVec(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    __m128i one = _mm_set1_epi16(1), cap = _mm_set1_epi16(255);
    __m128i vop = _mm_set1_epi16(static_cast<int16_t>(op));
    bool full = op >= 256;  // (256 x a) >> 8 = a; the product would not fit 16 bits
    int32_t i = RunPixels(dst, src, bytes, [=](__m128i d, __m128i s) {
        __m128i room = _mm_min_epu8(s, _mm_xor_si128(d, _mm_set1_epi8(-1)));
        __m128i sl = Lo16(s), sh = Hi16(s);
        __m128i fl = _mm_add_epi16(SpreadAlpha(sl), one), fh = _mm_add_epi16(SpreadAlpha(sh), one);
        if (L >= 2) {
            fl = _mm_min_epi16(fl, cap);
            fh = _mm_min_epi16(fh, cap);
        }
        // At level 1 an opaque pixel has weight 256, and 256 x 256 = 65536 would wrap to 0. For op
        // up to 255 the product is at most 65280.
        if (!full) {
            fl = _mm_srli_epi16(_mm_mullo_epi16(fl, vop), 8);
            fh = _mm_srli_epi16(_mm_mullo_epi16(fh, vop), 8);
        }
        __m128i r = _mm_packus_epi16(AddWeightedLanes(Lo16(d), Lo16(room), fl), AddWeightedLanes(Hi16(d), Hi16(room), fh));
        return KeepAlpha(r, d);
    });
    for (; i + 4 <= bytes; i += 4) AddAlphaOpacityPixel<L>(dst + i, src + i, op);
}

void SubtractRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    // The operands are in this order on purpose: the result is source minus destination, stopped
    // at 0. d = 50, s = 200 gives 150; the other way round gives 0.
    int32_t i = RunGroups(dst, src, 0, bytes, [](__m128i d, __m128i s) { return _mm_subs_epu8(s, d); });
    for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>(Max(0, src[i] - dst[i]));
}

inline __m128i MultiplyLanes(__m128i d, __m128i s)
{
    // Adding 1 to s makes white neutral: s = 255 gives d x 256 >> 8 = d, and s = 0 gives 0. The
    // largest product, 255 x 256 = 65280, fits the lane.
    return _mm_srli_epi16(_mm_mullo_epi16(d, _mm_add_epi16(s, _mm_set1_epi16(1))), 8);
}
void MultiplyRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = RunPixels(dst, src, bytes, [](__m128i d, __m128i s) {
        return _mm_packus_epi16(MultiplyLanes(Lo16(d), Lo16(s)), MultiplyLanes(Hi16(d), Hi16(s)));
    });
    MultiplyBytesFrom(dst, src, i, bytes);
}

void ScreenRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = RunGroups(dst, src, 0, bytes, [](__m128i d, __m128i s) {
        __m128i dl = Lo16(d), sl = Lo16(s), dh = Hi16(d), sh = Hi16(s);
        // Screen is the sum less the product: d = s = 100 gives 200 - (10100 >> 8) = 161. With s =
        // 0 the result is d, with s = 255 it is 255.
        __m128i l = _mm_sub_epi16(_mm_add_epi16(dl, sl), MultiplyLanes(dl, sl));
        __m128i h = _mm_sub_epi16(_mm_add_epi16(dh, sh), MultiplyLanes(dh, sh));
        return _mm_packus_epi16(l, h);
    });
    for (; i < bytes; ++i) dst[i] = ScreenExact(dst[i], src[i]);
}

// floor(s d / 255) exactly, for s d up to 65025: (x + 1 + (x >> 8)) >> 8.
inline __m128i Product255Lanes(__m128i d, __m128i s)
{
    // A plain shift by 8 would divide by 256 and give 0 for x = 255; here 255 + 1 + 0 = 256 gives
    // 1. At the top, 65025 + 1 + 254 = 65280 still fits the lane and gives 255.
    __m128i x = _mm_mullo_epi16(d, s);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}
void ScreenOpacityRowVec(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    const __m128i vop = _mm_set1_epi16(static_cast<int16_t>(op));
    auto lanes = [vop](__m128i d, __m128i s) {
        // The screen value is never below d: (S - d) x op stays within 16 unsigned bits.
        __m128i screen = _mm_sub_epi16(_mm_add_epi16(d, s), Product255Lanes(d, s));
        // For d = s = 100 the screen value is 200 - 39 = 161; with op = 128, 61 x 128 >> 8 = 30 is
        // added to d, which gives 130.
        return _mm_add_epi16(d, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(screen, d), vop), 8));
    };
    int32_t i = RunGroups(dst, src, 0, bytes, [lanes](__m128i d, __m128i s) {
        return _mm_packus_epi16(lanes(Lo16(d), Lo16(s)), lanes(Hi16(d), Hi16(s)));
    });
    for (; i < bytes; ++i) dst[i] = ScreenOpacity(dst[i], src[i], op);
}

void LightenRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    // The compare is per byte, so the result can mix channels of both pixels, and alpha takes the
    // larger value too.
    int32_t i = RunGroups(dst, src, 0, bytes, [](__m128i d, __m128i s) { return _mm_max_epu8(d, s); });
    for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>(Max(dst[i], src[i]));
}
void DarkenRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = RunGroups(dst, src, 0, bytes, [](__m128i d, __m128i s) { return _mm_min_epu8(d, s); });
    for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>(Min(dst[i], src[i]));
}
void LinearBurnRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    // Subtracting 255 - s with a stop at 0 gives max(0, d + s - 255) without leaving bytes: 200
    // and 100 give 45, 100 and 100 give 0.
    int32_t i = RunGroups(dst, src, 0, bytes,
                          [](__m128i d, __m128i s) { return _mm_subs_epu8(d, _mm_xor_si128(s, _mm_set1_epi8(-1))); });
    for (; i < bytes; ++i) dst[i] = LinearBurn(dst[i], src[i]);
}
void LinearLightRowVec(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    // The formula is d + 2s - 256, so s = 128 leaves d unchanged. The lanes run from -256 to 509,
    // and the signed-to-unsigned pack clamps both ends to 0..255.
    __m128i k = _mm_set1_epi16(256);
    int32_t i = RunGroups(dst, src, 0, bytes, [k](__m128i d, __m128i s) {
        __m128i sl = Lo16(s), sh = Hi16(s);
        __m128i l = _mm_sub_epi16(_mm_add_epi16(Lo16(d), _mm_add_epi16(sl, sl)), k);
        __m128i h = _mm_sub_epi16(_mm_add_epi16(Hi16(d), _mm_add_epi16(sh, sh)), k);
        return _mm_packus_epi16(l, h);
    });
    for (; i < bytes; ++i) dst[i] = LinearLight(dst[i], src[i]);
}

template <int L>
PixelKernelTable MakeVectorTable(const PixelKernelTable& portable)
{
    // Starting from a copy of the portable table leaves a usable kernel in any slot that isn't
    // replaced below.
    PixelKernelTable t = portable;
    t.LerpRow = LerpRowVec<L>;
    t.AlphaBlendRow = AlphaBlendRowVec<L>;
    t.AlphaBlendOpacityRow = AlphaBlendOpacityRowVec<L>;
    t.RuleBlendRow = RuleBlendRowVec<L>;
    t.LerpRowsTo = LerpRowsToVec<L>;
    t.AddRow = AddRowVec;
    t.AddOpacityRow = AddOpacityRowVec;
    t.AddAlphaRow = AddAlphaRowVec<L>;
    t.AddAlphaOpacityRow = AddAlphaOpacityRowVec<L>;
    t.SubtractRow = SubtractRowVec;
    t.MultiplyRow = MultiplyRowVec;
    t.ScreenRow = ScreenRowVec;
    t.ScreenOpacityRow = ScreenOpacityRowVec;
    t.LightenRow = LightenRowVec;
    t.DarkenRow = DarkenRowVec;
    t.LinearBurnRow = LinearBurnRowVec;
    t.LinearLightRow = LinearLightRowVec;
    return t;
}

}  // namespace

const PixelKernelTable& VectorKernelSet(int32_t level)
{
    // The widest forms the processor runs.
    static const bool avx2 = ProcessorHasAvx2();
    // Both tables are built once, on the first call, and the returned reference stays valid
    // afterwards. avx2 must be declared before them because their initialisers read it.
    // WithAvx2Kernels is given the finished SSE2 table as its base.
    static const PixelKernelTable level1 = avx2 ? WithAvx2Kernels(MakeVectorTable<1>(PortableKernelSet(1)), 1)
                                                : MakeVectorTable<1>(PortableKernelSet(1));
    static const PixelKernelTable level2 = avx2 ? WithAvx2Kernels(MakeVectorTable<2>(PortableKernelSet(2)), 2)
                                                : MakeVectorTable<2>(PortableKernelSet(2));
    // Any level below 2 gets the level 1 table, and any above 2 the level 2 table.
    return level >= 2 ? level2 : level1;
}

#else

// Without SSE2 at compile time callers get the portable kernels through the same function, so they
// need no switch of their own.
const PixelKernelTable& VectorKernelSet(int32_t level) { return PortableKernelSet(level); }

#endif
