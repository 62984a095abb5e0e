// The alpha blend and add-alpha kernels in 256-bit lanes, for processors with
// AVX2. Each gives exactly the bytes of the 128-bit form; the alpha blends: the same groups of two pixels
// (32 bytes per step, then 16, then a last group of 8), the same aligned head
// and the same single pixels after the groups, through the same formulas.
#include "compositor/kernel_formulas.h"
#include "compositor/pixel_kernels_impl.h"

#if defined(__x86_64__)
#include <immintrin.h>

using namespace kf;

namespace {

__attribute__((target("avx2"))) inline __m256i Lo16(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
__attribute__((target("avx2"))) inline __m256i Hi16(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
// The alphas of the pixels that Lo16 (half 0) or Hi16 (half 1) of px holds,
// each in its pixel's four 16-bit lanes (or its B, G, R lanes, 0 in the
// alpha lane, without inAlphaLane).
__attribute__((target("avx2"))) inline __m256i AlphasOfHalf(__m256i px, int half, bool inAlphaLane = true)
{
    constexpr int8_t z = -128;
    const int8_t a0 = static_cast<int8_t>(3 + 8 * half), a1 = static_cast<int8_t>(7 + 8 * half);
    const int8_t b0 = inAlphaLane ? a0 : z, b1 = inAlphaLane ? a1 : z;
    return _mm256_shuffle_epi8(px, _mm256_setr_epi8(a0, z, a0, z, a0, z, b0, z, a1, z, a1, z, a1, z, b1, z,
                                                    a0, z, a0, z, a0, z, b0, z, a1, z, a1, z, a1, z, b1, z));
}
// The first level's formula: (d (256 - k) + s (k + 1)) >> 8, at most 65535.
__attribute__((target("avx2"))) inline __m256i AlphaLanesL1(__m256i d, __m256i s, __m256i k)
{
    const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(256), k);
    const __m256i k1 = _mm256_add_epi16(k, _mm256_set1_epi16(1));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, inv), _mm256_mullo_epi16(s, k1)), 8);
}
// The second level's formula on the bytes shifted up by 8 (x 256 in each
// lane): floor(x w / 256) is then the high half of the product.
__attribute__((target("avx2"))) inline __m256i AlphaLanesShifted(__m256i d8, __m256i s8, __m256i k)
{
    const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(256), k);
    const __m256i k1 = _mm256_add_epi16(k, _mm256_set1_epi16(1));
    return _mm256_add_epi16(_mm256_mulhi_epu16(s8, k1), _mm256_mulhi_epu16(d8, inv));
}
__attribute__((target("avx2"))) inline __m256i Lo16Shifted(__m256i v) { return _mm256_unpacklo_epi8(_mm256_setzero_si256(), v); }
__attribute__((target("avx2"))) inline __m256i Hi16Shifted(__m256i v) { return _mm256_unpackhi_epi8(_mm256_setzero_si256(), v); }
// The same formulas on 16 and 8 bytes, in the low lane.
template <int L>
__attribute__((target("avx2"))) inline __m128i AlphaLanes128(__m128i d, __m128i s, __m128i k)
{
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), k);
    const __m128i k1 = _mm_add_epi16(k, _mm_set1_epi16(1));
    if (L >= 2) return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(s, k1), 8), _mm_srli_epi16(_mm_mullo_epi16(d, inv), 8));
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_mullo_epi16(s, k1)), 8);
}
__attribute__((target("avx2"))) inline __m128i SpreadAlpha128(__m128i px16)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
}

// weight: 0 the source alpha, else (alpha x op) >> 8 with op.
template <int L, bool kOpacity>
__attribute__((target("avx2"))) int32_t AlphaGroups(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes, int32_t op)
{
    const __m256i vop = _mm256_set1_epi16(static_cast<int16_t>(op));
    for (; bytes - i >= 32; i += 32) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i kl = AlphasOfHalf(s, 0), kh = AlphasOfHalf(s, 1);
        if (kOpacity) {
            kl = _mm256_srli_epi16(_mm256_mullo_epi16(kl, vop), 8);
            kh = _mm256_srli_epi16(_mm256_mullo_epi16(kh, vop), 8);
        }
        __m256i r;
        if (L >= 2) {
            r = _mm256_packus_epi16(AlphaLanesShifted(Lo16Shifted(d), Lo16Shifted(s), kl),
                                    AlphaLanesShifted(Hi16Shifted(d), Hi16Shifted(s), kh));
        } else {
            r = _mm256_packus_epi16(AlphaLanesL1(Lo16(d), Lo16(s), kl), AlphaLanesL1(Hi16(d), Hi16(s), kh));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
    }
    const __m128i vop128 = _mm_set1_epi16(static_cast<int16_t>(op));
    auto group = [vop128](__m128i d, __m128i s) {
        const __m128i z = _mm_setzero_si128();
        const __m128i sl = _mm_unpacklo_epi8(s, z), sh = _mm_unpackhi_epi8(s, z);
        __m128i kl = SpreadAlpha128(sl), kh = SpreadAlpha128(sh);
        if (kOpacity) {
            kl = _mm_srli_epi16(_mm_mullo_epi16(kl, vop128), 8);
            kh = _mm_srli_epi16(_mm_mullo_epi16(kh, vop128), 8);
        }
        return _mm_packus_epi16(AlphaLanes128<L>(_mm_unpacklo_epi8(d, z), sl, kl),
                                AlphaLanes128<L>(_mm_unpackhi_epi8(d, z), sh, kh));
    };
    if (bytes - i >= 16) {
        const __m128i r = group(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
        i += 16;
    }
    if (bytes - i >= 8) {
        const __m128i r = group(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), r);
        i += 8;
    }
    return i;
}

template <int L>
__attribute__((target("avx2"))) void AlphaBlendRowAvx2(uint8_t* dst, const uint8_t* src, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    if (L >= 2) {
        for (int32_t head = HeadBytes(dst, bytes); i < head; i += 4) AlphaBlendPixel(dst + i, src + i, src[i + 3] + 1);
    }
    i = AlphaGroups<L, false>(dst, src, i, bytes, 0);
    for (; i + 4 <= bytes; i += 4) AlphaBlendPixel(dst + i, src + i, src[i + 3] + 1);
}

template <int L>
__attribute__((target("avx2"))) void AlphaBlendOpacityRowAvx2(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = 0;
    if (L >= 2) {
        for (int32_t head = HeadBytes(dst, bytes); i < head; i += 4) AlphaBlendOpacityPixel<L>(dst + i, src + i, op);
    }
    i = AlphaGroups<L, true>(dst, src, i, bytes, op);
    for (; i + 4 <= bytes; i += 4) AlphaBlendOpacityPixel<L>(dst + i, src + i, op);
}

// Add weighted by the source alpha (A + 1, the second level at most 255),
// times op / 256 below full opacity, 8 pixels per step; the pixels after the
// last whole step by the single-pixel formulas (the same bytes).
template <int L, bool kOpacity>
__attribute__((target("avx2"))) void AddAlphaRowsAvx2(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    const bool scaled = kOpacity && op < 256;  // (256 x f) >> 8 = f; the product would not fit 16 bits
    const __m256i cap = _mm256_set1_epi16(255), vop = _mm256_set1_epi16(static_cast<int16_t>(op));
    // A + 1 in the B, G, R lanes and 0 in the alpha lane, which keeps the alpha.
    const __m256i plus = _mm256_setr_epi16(1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0);
    int32_t i = 0;
    for (; bytes - i >= 32; i += 32) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i room = _mm256_min_epu8(s, _mm256_xor_si256(d, _mm256_set1_epi8(-1)));
        __m256i fl = _mm256_add_epi16(AlphasOfHalf(s, 0, false), plus);
        __m256i fh = _mm256_add_epi16(AlphasOfHalf(s, 1, false), plus);
        if (L >= 2) {
            fl = _mm256_min_epi16(fl, cap);
            fh = _mm256_min_epi16(fh, cap);
        }
        if (scaled) {
            fl = _mm256_srli_epi16(_mm256_mullo_epi16(fl, vop), 8);
            fh = _mm256_srli_epi16(_mm256_mullo_epi16(fh, vop), 8);
        }
        // floor(room f / 256) as the high half of (room x 256) f.
        const __m256i rl = _mm256_add_epi16(Lo16(d), _mm256_mulhi_epu16(Lo16Shifted(room), fl));
        const __m256i rh = _mm256_add_epi16(Hi16(d), _mm256_mulhi_epu16(Hi16Shifted(room), fh));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(rl, rh));
    }
    for (; i + 4 <= bytes; i += 4) {
        if (kOpacity) {
            AddAlphaOpacityPixel<L>(dst + i, src + i, op);
        } else {
            AddAlphaPixel<L>(dst + i, src + i);
        }
    }
}
template <int L>
void AddAlphaRowAvx2(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes)
{
    AddAlphaRowsAvx2<L, false>(dst, src, 0, bytes);
}

}  // namespace

bool ProcessorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

PixelKernelTable WithAvx2Kernels(const PixelKernelTable& base, int32_t level)
{
    PixelKernelTable t = base;
    if (level >= 2) {
        t.AlphaBlendRow = AlphaBlendRowAvx2<2>;
        t.AlphaBlendOpacityRow = AlphaBlendOpacityRowAvx2<2>;
        t.AddAlphaRow = AddAlphaRowAvx2<2>;
        t.AddAlphaOpacityRow = AddAlphaRowsAvx2<2, true>;
    } else {
        t.AlphaBlendRow = AlphaBlendRowAvx2<1>;
        t.AlphaBlendOpacityRow = AlphaBlendOpacityRowAvx2<1>;
        t.AddAlphaRow = AddAlphaRowAvx2<1>;
        t.AddAlphaOpacityRow = AddAlphaRowsAvx2<1, true>;
    }
    return t;
}

#else

bool ProcessorHasAvx2() { return false; }
PixelKernelTable WithAvx2Kernels(const PixelKernelTable& base, int32_t) { return base; }

#endif
