// The table rows of the blend modes in 256-bit lanes, for processors with
// AVX2. Every table row works pixel by pixel (or byte by byte) with one
// formula, so these forms take the whole groups of 8 pixels at the start of a
// row and leave the rest to the 128-bit form; each byte is exactly what the
// portable row gives.
#include "compositor/pixel_kernels_impl.h"
#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>

// Everything down to the table's filling is built for AVX2 and runs only where
// the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

constexpr int kDifference = static_cast<int>(BlendMode::Difference);
constexpr int32_t kGroupBytes = 32;
// Pixels looked up at a time for the modes read from their tables.
constexpr int32_t kRunBytes = 256;

template <int M>
constexpr bool kLaneMode = IsLaneBlendMode(M);

inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m256i Lo16(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline __m256i Hi16(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
// The weights A + 1 of the pixels of Lo16 (pick 3, 7) or Hi16 (pick 11, 15)
// in their B, G, R lanes, and 0 in their alpha lanes (alpha kept).
inline __m256i AlphaWeights(__m256i px, int8_t a0, int8_t a1)
{
    constexpr int8_t z = -128;
    const __m256i pick = _mm256_setr_epi8(a0, z, a0, z, a0, z, z, z, a1, z, a1, z, a1, z, z, z,
                                          a0, z, a0, z, a0, z, z, z, a1, z, a1, z, a1, z, z, z);
    return _mm256_add_epi16(_mm256_shuffle_epi8(px, pick), _mm256_setr_epi16(1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0));
}

// d + floor((l - d) w / 256) in 16-bit lanes, w 0..256 (truncated toward zero
// for Difference): that is (256 d + (l - d) w) / 256, whose numerator lies
// within 0..65535, so it comes out exact from wrapping 16-bit arithmetic.
// Truncation adds 255 where l is below d. A weight of 0 keeps d.
template <bool Trunc>
inline __m256i MixLanes(__m256i d, __m256i l, __m256i w)
{
    const __m256i x = _mm256_sub_epi16(l, d);
    __m256i t = _mm256_add_epi16(_mm256_slli_epi16(d, 8), _mm256_mullo_epi16(x, w));
    if (Trunc) t = _mm256_add_epi16(t, _mm256_and_si256(_mm256_srai_epi16(x, 15), _mm256_set1_epi16(255)));
    return _mm256_srli_epi16(t, 8);
}

// floor(x / 255) for any 16-bit x: (x 0x8081) >> 23.
inline __m256i Div255(__m256i x)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}
// Overlay with the condition on d; HardLight is the same with s and d
// exchanged. Both sides are one product: floor(s a / 255) with a = 2d up to
// 128 and 512 - 2d above it, plus 2d - 257 above. At d = 128 that is
// floor(256 s / 255), which is s but for s = 255 (256): capped at 255.
inline __m256i OverlayLanes(__m256i s, __m256i d)
{
    const __m256i d2 = _mm256_add_epi16(d, d);
    const __m256i isLow = _mm256_cmpgt_epi16(_mm256_set1_epi16(129), d);
    const __m256i a = _mm256_blendv_epi8(_mm256_sub_epi16(_mm256_set1_epi16(512), d2), d2, isLow);
    const __m256i base = _mm256_andnot_si256(isLow, _mm256_sub_epi16(d2, _mm256_set1_epi16(257)));
    return _mm256_min_epi16(_mm256_add_epi16(base, Div255(_mm256_mullo_epi16(s, a))), _mm256_set1_epi16(255));
}
// L(s, d) in 16-bit lanes (values 0..255) for the modes computed in the lanes.
template <int M>
inline __m256i ModeLanes(__m256i s, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
    if constexpr (M == 1) return _mm256_min_epi16(_mm256_add_epi16(s, d), top);
    if constexpr (M == 2) return _mm256_max_epi16(_mm256_sub_epi16(s, d), zero);
    if constexpr (M == 3) return Div255(_mm256_mullo_epi16(s, d));
    if constexpr (M == 5) return _mm256_sub_epi16(_mm256_add_epi16(s, d), Div255(_mm256_mullo_epi16(s, d)));
    if constexpr (M == 6) return _mm256_max_epi16(s, d);
    if constexpr (M == 7) return _mm256_min_epi16(s, d);
    if constexpr (M == 8) return _mm256_sub_epi16(_mm256_max_epi16(s, d), _mm256_min_epi16(s, d));
    if constexpr (M == 9) {
        const __m256i p = Div255(_mm256_mullo_epi16(s, d));
        return _mm256_sub_epi16(_mm256_add_epi16(s, d), _mm256_add_epi16(p, p));
    }
    if constexpr (M == 10) return OverlayLanes(s, d);
    if constexpr (M == 13) return _mm256_max_epi16(_mm256_sub_epi16(_mm256_add_epi16(s, d), top), zero);
    if constexpr (M == 14) return OverlayLanes(d, s);
    if constexpr (M == 17) {
        const __m256i v = _mm256_sub_epi16(_mm256_add_epi16(d, _mm256_add_epi16(s, s)), _mm256_set1_epi16(256));
        return _mm256_max_epi16(_mm256_min_epi16(v, top), zero);
    }
    if constexpr (M == 18) {
        const __m256i s2 = _mm256_add_epi16(s, s);
        const __m256i isLow = _mm256_cmpgt_epi16(_mm256_set1_epi16(128), s);
        return _mm256_blendv_epi8(_mm256_max_epi16(d, _mm256_sub_epi16(s2, top)), _mm256_min_epi16(d, s2), isLow);
    }
    return s;
}

// The mode's results of the bytes [0, n) of a run, through its table.
template <int M>
inline void LookUp(uint8_t* out, const uint8_t* d, const uint8_t* s, int32_t n)
{
    const uint8_t* lut = g_blendLuts[M - kFirstLutMode];
    for (int32_t i = 0; i < n; ++i) out[i] = lut[s[i] * 256 + d[i]];
}

// Runs the 32-byte groups of a row: where the mode is computed in the lanes,
// group(d, s, l) with l unused; otherwise its results for a run of groups are
// looked up first and group(d, s, l) gets them. Returns the bytes done.
template <int M, typename F>
inline int32_t RunGroups(uint8_t* dst, const uint8_t* src, int32_t bytes, F group)
{
    const int32_t end = bytes / kGroupBytes * kGroupBytes;
    if constexpr (kLaneMode<M>) {
        for (int32_t i = 0; i < end; i += kGroupBytes) Store32(dst + i, group(Load32(dst + i), Load32(src + i), __m256i{}));
    } else {
        alignas(32) uint8_t lv[kRunBytes];
        for (int32_t base = 0; base < end; base += kRunBytes) {
            const int32_t n = end - base < kRunBytes ? end - base : kRunBytes;
            LookUp<M>(lv, dst + base, src + base, n);
            for (int32_t i = 0; i < n; i += kGroupBytes) {
                uint8_t* d = dst + base + i;
                Store32(d, group(Load32(d), Load32(src + base + i), _mm256_load_si256(reinterpret_cast<const __m256i*>(lv + i))));
            }
        }
    }
    return end;
}

// L(s, d) of one half (Lo16 or Hi16) of a group.
template <int M>
inline __m256i HalfMode(__m256i s16, __m256i d16, __m256i l16)
{
    if constexpr (kLaneMode<M>) return ModeLanes<M>(s16, d16);
    return l16;
}

template <int M>
int32_t OpaqueFullGroups(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes)
{
    const int32_t end = bytes / kGroupBytes * kGroupBytes;
    if constexpr (kLaneMode<M>) {
        for (int32_t i = 0; i < end; i += kGroupBytes) {
            const __m256i d = Load32(dst + i), s = Load32(src + i);
            Store32(dst + i, _mm256_packus_epi16(ModeLanes<M>(Lo16(s), Lo16(d)), ModeLanes<M>(Hi16(s), Hi16(d))));
        }
    } else {
        LookUp<M>(dst, dst, src, end);  // the table's results are the row's bytes
    }
    return end;
}

template <int M>
int32_t OpaquePartGroups(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(op));
    return RunGroups<M>(dst, src, bytes, [w](__m256i d, __m256i s, __m256i l) {
        const __m256i dl = Lo16(d), dh = Hi16(d);
        return _mm256_packus_epi16(MixLanes<M == kDifference>(dl, HalfMode<M>(Lo16(s), dl, Lo16(l)), w),
                                   MixLanes<M == kDifference>(dh, HalfMode<M>(Hi16(s), dh, Hi16(l)), w));
    });
}

// Weight A + 1 per pixel, times the opacity / 256 below full opacity; alpha kept.
template <int M, bool Full>
int32_t AlphaGroups(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    const __m256i vop = _mm256_set1_epi16(static_cast<int16_t>(op));
    return RunGroups<M>(dst, src, bytes, [=](__m256i d, __m256i s, __m256i l) {
        const __m256i dl = Lo16(d), dh = Hi16(d), sl = Lo16(s), sh = Hi16(s);
        __m256i wl = AlphaWeights(s, 3, 7), wh = AlphaWeights(s, 11, 15);
        if (!Full) {
            wl = _mm256_srli_epi16(_mm256_mullo_epi16(wl, vop), 8);
            wh = _mm256_srli_epi16(_mm256_mullo_epi16(wh, vop), 8);
        }
        return _mm256_packus_epi16(MixLanes<false>(dl, HalfMode<M>(sl, dl, Lo16(l)), wl),
                                   MixLanes<false>(dh, HalfMode<M>(sh, dh, Hi16(l)), wh));
    });
}

}  // namespace

#pragma GCC pop_options

namespace {

template <int M>
void FillMode(Avx2BlendGroups* t)
{
    t->mOpaque[2 * M] = OpaquePartGroups<M>;
    t->mOpaque[2 * M + 1] = OpaqueFullGroups<M>;
    t->mAlpha[2 * M] = AlphaGroups<M, false>;
    t->mAlpha[2 * M + 1] = AlphaGroups<M, true>;
}
template <int... M>
void FillModes(Avx2BlendGroups* t, std::integer_sequence<int, M...>)
{
    (FillMode<M + 1>(t), ...);
}

}  // namespace

const Avx2BlendGroups& Avx2TableRowGroups()
{
    static const Avx2BlendGroups groups = [] {
        Avx2BlendGroups t{};
        // Normal's rows are kernels of their own; every other mode has groups.
        if (ProcessorHasAvx2()) FillModes(&t, std::make_integer_sequence<int, kBlendModeCount - 1>{});
        return t;
    }();
    return groups;
}

#else

const Avx2BlendGroups& Avx2TableRowGroups()
{
    static const Avx2BlendGroups groups{};
    return groups;
}

#endif
