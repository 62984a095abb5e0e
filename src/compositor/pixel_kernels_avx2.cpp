// The alpha blend and add-alpha kernels in 256-bit lanes, for processors with
// AVX2 (starting with 512-bit steps where AVX-512 is in use). Each gives
// exactly the bytes of the 128-bit form; the alpha blends: the same groups of
// two pixels (64 or 32 bytes per step, then 16, then a last group of 8), the
// same aligned head and the same single pixels after the groups, through the
// same formulas.
#include "compositor/kernel_formulas.h"
#include "compositor/pixel_kernels_impl.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "compositor/lanes_avx2.h"
#define KV_WIDE_TARGET KV_TARGET_AVX2
#include "compositor/wide_lanes.h"

using namespace kf;

namespace {

// The same formulas on 16 and 8 bytes, in the low lane.
template <int L>
KV_TARGET_AVX2 inline __m128i AlphaLanes128(__m128i d, __m128i s, __m128i k)
{
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), k);
    const __m128i k1 = _mm_add_epi16(k, _mm_set1_epi16(1));
    if (L >= 2) return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(s, k1), 8), _mm_srli_epi16(_mm_mullo_epi16(d, inv), 8));
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_mullo_epi16(s, k1)), 8);
}
KV_TARGET_AVX2 inline __m128i SpreadAlpha128(__m128i px16)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
}

// weight: 0 the source alpha, else (alpha x op) >> 8 with op.
template <int L, bool kOpacity>
KV_TARGET_AVX2 int32_t AlphaGroups(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes, int32_t op)
{
    if (g_bAvx512BlendRows) i = Avx512AlphaBlendGroups<L, kOpacity>(dst, src, i, bytes, op);
    i = wide::AlphaBlendGroups<Lanes256, L, kOpacity>(dst, src, i, bytes, op);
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
KV_TARGET_AVX2 void AlphaBlendRowAvx2(uint8_t* dst, const uint8_t* src, int32_t bytes)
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
KV_TARGET_AVX2 void AlphaBlendOpacityRowAvx2(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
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
// times op / 256 below full opacity, 16 or 8 pixels per step; the pixels after
// the last whole step by the single-pixel formulas (the same bytes).
template <int L, bool kOpacity>
KV_TARGET_AVX2 void AddAlphaRowsAvx2(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    if (bytes <= 0) return;
    int32_t i = g_bAvx512BlendRows ? Avx512AddAlphaGroups<L, kOpacity>(dst, src, 0, bytes, op) : 0;
    i = wide::AddAlphaGroups<Lanes256, L, kOpacity>(dst, src, i, bytes, op);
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
