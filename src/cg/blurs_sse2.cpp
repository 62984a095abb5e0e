// The blur passes with the 128-bit integer instructions every x86-64
// processor has. Sums are kept in 32-bit lanes, four channels of a pixel per
// register; the quotients are exact: floor(a / d) = trunc((a + 0.5) x (1 / d))
// holds in double precision for every sum here, and in single precision for
// the box sums (at most 513 x 255).
#include <algorithm>
#include <cstdlib>

#include "cg/blur_passes.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace {

// Blurs a BlurArea along its rows or columns, with a weighted or an equal-weight window that is
// cut off at the image's edges. The weighted passes sum all taps anew for every pixel, two taps
// per multiply; the box passes keep a running sum, adding the entering pixel and taking away the
// leaving one. Both turn sums into averages with a reciprocal and pack them to bytes. Input is
// read again after output has been written, so the two buffers must not overlap.
inline __m128i Widen(uint32_t px)
{
    const __m128i z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(px)), z), z);
}
// Only two doubles fit a register, so the upper two lanes are shifted down and divided separately.
// The added half keeps an exact multiple from falling just below its quotient when 1 / d is
// rounded: with d = 3, sum 9 gives 3.17, cut to 3, and sum 8 gives 2.83, cut to 2.
inline __m128i QuotientD(__m128i sum, __m128d inv)
{
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(sum), half), inv));
    const __m128i hi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_srli_si128(sum, 8)), half), inv));
    return _mm_unpacklo_epi64(lo, hi);
}
inline __m128i QuotientF(__m128i sum, __m128 inv)
{
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(0.5f)), inv));
}
inline uint32_t PackOne(__m128i q)
{
    const __m128i w = _mm_packs_epi32(q, q);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}
inline __m128i PackFour(__m128i q0, __m128i q1, __m128i q2, __m128i q3)
{
    return _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
}
// The 16-bit weight pairs (w[2j], w[2j + 1]) of n weights, the missing odd one 0.
int32_t WeightPairs(const int32_t* w, int32_t n, __m128i* pairs)
{
    int32_t j = 0;
    for (int32_t k = 0; k < n; k += 2, ++j) {
        // The pair goes through a signed 16-bit multiply, so each weight must fit in 16 signed
        // bits. Weights 1, 2, 1 give the pairs (1, 2) and (1, 0).
        const int32_t w1 = k + 1 < n ? w[k + 1] : 0;
        pairs[j] = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w1) << 16) | (static_cast<uint32_t>(w[k]) & 0xFFFFu)));
    }
    return j;
}

// Adds to four pixel sums the taps a (weight pair's first) and b (its second),
// four pixels each.
inline void AddTapPair(__m128i va, __m128i vb, __m128i pair, __m128i* acc)
{
    const __m128i z = _mm_setzero_si128();
    const __m128i al = _mm_unpacklo_epi8(va, z), ah = _mm_unpackhi_epi8(va, z);
    const __m128i bl = _mm_unpacklo_epi8(vb, z), bh = _mm_unpackhi_epi8(vb, z);
    // Interleaving the same channel of both taps lets one multiply-add put a x w0 + b x w1 in a
    // 32-bit lane: 10 and 20 with weights 1 and 2 add 50.
    acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi16(al, bl), pair));
    acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi16(al, bl), pair));
    acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi16(ah, bh), pair));
    acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi16(ah, bh), pair));
}
inline __m128i Load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four outputs from n taps whose first pixels are at tap(t) (four pixels each).
template <typename TapAt>
inline __m128i WeightedFour(TapAt tap, int32_t n, const __m128i* pairs, __m128d inv)
{
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    int32_t t = 0, j = 0;
    for (; t + 1 < n; t += 2, ++j) AddTapPair(Load4(tap(t)), Load4(tap(t + 1)), pairs[j], acc);
    // A window of odd length leaves one tap over; its partner is zero pixels, matching the zero
    // weight WeightPairs put there.
    if (t < n) AddTapPair(Load4(tap(t)), _mm_setzero_si128(), pairs[j], acc);
    return PackFour(QuotientD(acc[0], inv), QuotientD(acc[1], inv), QuotientD(acc[2], inv), QuotientD(acc[3], inv));
}

}  // namespace

bool WeightedPassHVec(const BlurArea& a)
{
    const int32_t w = a.mWidth, r = a.mRadius, n = 2 * r + 1;
    // Room for a radius of up to 256: 513 weights make 257 pairs.
    __m128i pairs[257];
    WeightPairs(a.mWeights, n, pairs);
    int64_t total = 0;
    for (int32_t k = 0; k < n; ++k) total += a.mWeights[k];
    const __m128d inv = _mm_set1_pd(1.0 / static_cast<double>(total));
    const int64_t hi = static_cast<int64_t>(w) - 1 - r;  // last position with a whole window
    for (int32_t y = 0; y < a.mHeight; ++y) {
        const uint32_t* in = a.mIn + static_cast<int64_t>(y) * a.mInStride;
        uint32_t* out = a.mOut + static_cast<int64_t>(y) * a.mOutStride;
        int64_t p = 0;
        for (; p < w && p < r; ++p)
            out[p] = WeightedWindowPixel(in, 1, 0, std::min<int64_t>(p + r, w - 1), a.mWeights);
        // All four windows must be whole, since they share one set of weights and one divisor, and
        // the last load reads up to in[p + r + 3]. With w = 10 and r = 2, hi is 7: columns 2 to 5
        // go through here and 6 to 9 through the loop below.
        for (; p + 3 <= hi; p += 4) {
            const uint32_t* base = in + p - r;
            Store4(out + p, WeightedFour([base](int32_t t) { return base + t; }, n, pairs, inv));
        }
        for (; p < w; ++p)
            out[p] = WeightedWindowPixel(in, 1, p - r, std::min<int64_t>(p + r, w - 1), a.mWeights);
    }
    return true;
}

bool WeightedPassVVec(const BlurArea& a)
{
    const int32_t w = a.mWidth, h = a.mHeight, r = a.mRadius;
    int32_t ones[2 * 256 + 1];
    for (int32_t& o : ones) o = 1;
    __m128i pairs[257];
    for (int32_t y = 0; y < h; ++y) {
        const int64_t s = std::max<int64_t>(y - r, 0), e = std::min<int64_t>(y + r, h - 1);
        const int32_t len = static_cast<int32_t>(e - s + 1);
        int64_t total = 0;
        // A window cut off at the top or bottom uses the weights from index 0 on, so only those
        // are summed: with r = 2, row 0 of a tall image gives rows 0 to 2 the weights 0 to 2.
        for (int32_t k = 0; k < len; ++k) total += a.mWeights[k];
        const int32_t* weights = a.mWeights;
        // The leading weights of a cut-off window may add up to 0; equal weights then give the
        // plain mean and keep the divisor from being 0.
        if (total == 0) {
            weights = ones;
            total = len;
        }
        WeightPairs(weights, len, pairs);
        const __m128d inv = _mm_set1_pd(1.0 / static_cast<double>(total));
        const uint32_t* first = a.mIn + s * a.mInStride;
        const int64_t stride = a.mInStride;
        uint32_t* out = a.mOut + static_cast<int64_t>(y) * a.mOutStride;
        int32_t x = 0;
        for (; x + 4 <= w; x += 4) {
            const uint32_t* col = first + x;
            Store4(out + x, WeightedFour([col, stride](int32_t t) { return col + t * stride; }, len, pairs, inv));
        }
        for (; x < w; ++x) out[x] = WeightedWindowPixel(a.mIn + x, a.mInStride, s, e, a.mWeights);
    }
    return true;
}

bool BoxPassHVec(const BlurArea& a)
{
    const int64_t w = a.mWidth, r = a.mRadius;
    for (int32_t y = 0; y < a.mHeight; ++y) {
        const uint32_t* in = a.mIn + static_cast<int64_t>(y) * a.mInStride;
        uint32_t* out = a.mOut + static_cast<int64_t>(y) * a.mOutStride;
        __m128i sum = _mm_setzero_si128();
        for (int64_t q = 0; q <= std::min(r, w - 1); ++q) sum = _mm_add_epi32(sum, Widen(in[q]));
        int64_t len = -1;
        __m128 inv = _mm_setzero_ps();
        for (int64_t p = 0; p < w; ++p) {
            const int64_t now = std::min(p + r, w - 1) - std::max<int64_t>(p - r, 0) + 1;
            // The divisor changes only near the edges: with w = 5 and r = 1 the lengths are 2, 3,
            // 3, 3, 2. The starting len of -1 forces the first computation.
            if (now != len) {
                len = now;
                inv = _mm_set1_ps(1.0f / static_cast<float>(len));
            }
            out[p] = PackOne(QuotientF(sum, inv));
            // The sum moves on to the window of p + 1 only after pixel p is stored. The two tests
            // skip columns beyond either end of the row.
            if (p + 1 + r < w) sum = _mm_add_epi32(sum, Widen(in[p + 1 + r]));
            if (p - r >= 0) sum = _mm_sub_epi32(sum, Widen(in[p - r]));
        }
    }
    return true;
}

bool BoxPassVVec(const BlurArea& a)
{
    const int32_t w = a.mWidth;
    const int64_t h = a.mHeight, r = a.mRadius;
    // One register per column holds the running sums of its four channels, so the image is walked
    // row by row instead of column by column.
    __m128i* sums = static_cast<__m128i*>(std::malloc(static_cast<size_t>(w) * sizeof(__m128i)));
    if (sums == nullptr) return false;
    const __m128i z = _mm_setzero_si128();
    // Adds (sign 1) or takes away (sign -1) one row of the input from the column sums.
    auto addRow = [&](int64_t q, bool subtract) {
        const uint32_t* row = a.mIn + q * a.mInStride;
        int32_t x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i v = Load4(row + x);
            const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
            const __m128i px[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z), _mm_unpacklo_epi16(hi, z),
                                   _mm_unpackhi_epi16(hi, z)};
            for (int32_t i = 0; i < 4; ++i)
                sums[x + i] = subtract ? _mm_sub_epi32(sums[x + i], px[i]) : _mm_add_epi32(sums[x + i], px[i]);
        }
        for (; x < w; ++x) sums[x] = subtract ? _mm_sub_epi32(sums[x], Widen(row[x])) : _mm_add_epi32(sums[x], Widen(row[x]));
    };
    for (int32_t x = 0; x < w; ++x) sums[x] = z;
    for (int64_t q = 0; q <= std::min(r, h - 1); ++q) addRow(q, false);
    for (int64_t y = 0; y < h; ++y) {
        const int64_t len = std::min(y + r, h - 1) - std::max<int64_t>(y - r, 0) + 1;
        const __m128 inv = _mm_set1_ps(1.0f / static_cast<float>(len));
        uint32_t* out = a.mOut + y * a.mOutStride;
        int32_t x = 0;
        for (; x + 4 <= w; x += 4)
            Store4(out + x, PackFour(QuotientF(sums[x], inv), QuotientF(sums[x + 1], inv), QuotientF(sums[x + 2], inv),
                                     QuotientF(sums[x + 3], inv)));
        for (; x < w; ++x) out[x] = PackOne(QuotientF(sums[x], inv));
        // Row y must be written before its sums change. The row taken away was added earlier, so
        // no lane drops below 0.
        if (y + 1 + r < h) addRow(y + 1 + r, false);
        if (y - r >= 0) addRow(y - r, true);
    }
    std::free(sums);
    return true;
}

#else

// On other processors each pass reports false and leaves the output untouched.
bool WeightedPassHVec(const BlurArea&) { return false; }
bool WeightedPassVVec(const BlurArea&) { return false; }
bool BoxPassHVec(const BlurArea&) { return false; }
bool BoxPassVVec(const BlurArea&) { return false; }

#endif
