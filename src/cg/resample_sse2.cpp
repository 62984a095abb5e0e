// The resamplers' rows with the 128-bit integer instructions every x86-64
// processor has. Each gives the bytes of the portable form: the same integer
// sums (exact in 32-bit lanes where they are used), quotients truncated
// toward zero through a correctly rounded double division (exact for these
// sizes), and the portable form wherever a pixel's taps are not all inside.
#include <algorithm>
#include <cstdlib>

#include "cg/resample_tables.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace {

inline __m128i Load8(const uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load16(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Four 32-bit sums over d, truncated toward zero.
inline __m128i DivideTrunc(__m128i sum, __m128d d)
{
    const __m128i lo = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(sum), d));
    const __m128i hi = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(sum, 8)), d));
    return _mm_unpacklo_epi64(lo, hi);
}
inline uint32_t PackClamped(__m128i q)
{
    const __m128i w = _mm_packs_epi32(q, q);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}
// Lanczos: an alpha above 252 becomes 255 (then every byte is clamped).
inline __m128i LiftAlpha(__m128i q)
{
    const __m128i alphaLane = _mm_set_epi32(255, 0, 0, 0);
    return _mm_or_si128(q, _mm_and_si128(_mm_cmpgt_epi32(q, _mm_set1_epi32(252)), alphaLane));
}
// 16-bit pair (a, b) in every 32-bit lane.
inline __m128i Pair(int32_t a, int32_t b)
{
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) & 0xFFFFu)));
}
// A weight split for madd: w = high x 32768 + low, low in -16384..16383.
inline void SplitWeight(int32_t w, int32_t* high, int32_t* low)
{
    *high = (w + 16384) >> 15;
    *low = w - *high * 32768;
}

// ---- bicubic ---------------------------------------------------------------------------

struct BicubicWeights {
    __m128i mPairs[4][2];  // per tap row: (w0, w1) and (w2, w3)
    double mSum;
};

}  // namespace

void BicubicRowVec(const BicubicRow& row)
{
    int32_t ky[4];
    BicubicAxisWeights(row.mFraction, ky);
    // The 16 weights of every column fraction for this row's fraction.
    static thread_local BicubicWeights s_table[256];
    static thread_local int32_t s_tableFraction = -1;
    if (s_tableFraction != row.mFraction || g_bicubicKernel[0] == 0) {
        for (int32_t p = 0; p < 256; ++p) {
            int32_t kx[4];
            BicubicAxisWeights(p, kx);
            int64_t sum = 0;
            for (int32_t m = 0; m < 4; ++m) {
                int32_t w[4];
                for (int32_t n = 0; n < 4; ++n) {
                    w[n] = BicubicTapWeight(ky[m], kx[n]);
                    sum += w[n];
                }
                s_table[p].mPairs[m][0] = Pair(w[0], w[1]);
                s_table[p].mPairs[m][1] = Pair(w[2], w[3]);
            }
            s_table[p].mSum = static_cast<double>(sum == 0 ? 1 : sum);
        }
        s_tableFraction = row.mFraction;
    }
    const int64_t total = static_cast<int64_t>(row.mSrcWidth) * row.mSrcHeight;
    const int64_t firstRow = (static_cast<int64_t>(row.mBaseRow) - 1) * row.mSrcWidth;
    const __m128i z = _mm_setzero_si128();
    for (int32_t j = 0; j < row.mWidth; ++j) {
        const int64_t rx = row.mColumns[j];
        const int64_t sx = row.mX0 + (rx >> 8);
        const int64_t base = firstRow + sx - 1;
        // Taps outside the buffer (and columns outside the picture): the portable form.
        if (sx < 0 || sx >= row.mSrcWidth || base < 0 || base + 3 * static_cast<int64_t>(row.mSrcWidth) + 3 >= total) {
            row.mDst[j] = BicubicPixelRef(row, j);
            continue;
        }
        const BicubicWeights& w = s_table[rx & 255];
        __m128i acc = z;
        const uint32_t* p = row.mSrc + base;
        for (int32_t m = 0; m < 4; ++m, p += row.mSrcWidth) {
            const __m128i v = Load16(p);
            const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8)), w.mPairs[m][0]));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8)), w.mPairs[m][1]));
        }
        row.mDst[j] = PackClamped(DivideTrunc(acc, _mm_set1_pd(w.mSum)));
    }
}

// ---- Lanczos ---------------------------------------------------------------------------

namespace {

// The weight pairs of every position, split for madd: per pair of taps the
// low parts and the high parts.
struct LanczosPairs {
    __m128i* mLow;
    __m128i* mHigh;
    int32_t mStride;  // pairs per position
};
bool MakeLanczosPairs(const LanczosPass& p, LanczosPairs* out)
{
    const LanczosTaps& taps = *p.mTaps;
    // Every sum of weight x byte must stay within 32 bits.
    if (static_cast<int64_t>(p.mMaxWeight) * 255 >= (int64_t{1} << 31)) return false;
    out->mStride = (taps.mStride + 1) / 2;
    const size_t n = static_cast<size_t>(out->mStride) * (static_cast<size_t>(p.mDstLen) + 1);
    out->mLow = static_cast<__m128i*>(std::malloc(n * sizeof(__m128i)));
    out->mHigh = static_cast<__m128i*>(std::malloc(n * sizeof(__m128i)));
    if (out->mLow == nullptr || out->mHigh == nullptr) {
        std::free(out->mLow);
        std::free(out->mHigh);
        return false;
    }
    for (int32_t t = 0; t < p.mDstLen; ++t) {
        const int32_t* weight = taps.mWeight + static_cast<int64_t>(t) * taps.mStride;
        const int32_t count = taps.mCount[t];
        for (int32_t k = 0, j = 0; k < count; k += 2, ++j) {
            int32_t h0, l0, h1 = 0, l1 = 0;
            SplitWeight(weight[k], &h0, &l0);
            if (k + 1 < count) SplitWeight(weight[k + 1], &h1, &l1);
            out->mLow[static_cast<int64_t>(t) * out->mStride + j] = Pair(l0, l1);
            out->mHigh[static_cast<int64_t>(t) * out->mStride + j] = Pair(h0, h1);
        }
    }
    return true;
}
void FreeLanczosPairs(LanczosPairs* p)
{
    std::free(p->mLow);
    std::free(p->mHigh);
}
inline __m128i Combine(__m128i low, __m128i high) { return _mm_add_epi32(low, _mm_slli_epi32(high, 15)); }
inline __m128d Divisor(const LanczosTaps& taps, int32_t t)
{
    const int64_t d = 1 + taps.mWeightSum[t];
    return _mm_set1_pd(static_cast<double>(d == 0 ? 1 : d));
}

}  // namespace

bool LanczosPassHVec(const LanczosPass& p)
{
    LanczosPairs pairs;
    if (!MakeLanczosPairs(p, &pairs)) return false;
    const LanczosTaps& taps = *p.mTaps;
    const __m128i z = _mm_setzero_si128();
    for (int32_t line = 0; line < p.mLines; ++line) {
        const uint32_t* src = p.mSrc + line * p.mSrcLine;
        uint32_t* dst = p.mDst + line * p.mDstLine;
        for (int32_t t = 0; t < p.mDstLen; ++t) {
            const int32_t* index = taps.mIndex + static_cast<int64_t>(t) * taps.mStride;
            const __m128i* low = pairs.mLow + static_cast<int64_t>(t) * pairs.mStride;
            const __m128i* high = pairs.mHigh + static_cast<int64_t>(t) * pairs.mStride;
            const int32_t count = taps.mCount[t];
            __m128i accLow = z, accHigh = z;
            for (int32_t k = 0, j = 0; k < count; k += 2, ++j) {
                const __m128i a = _mm_cvtsi32_si128(static_cast<int32_t>(src[index[k] * p.mSrcStep]));
                const __m128i b =
                    k + 1 < count ? _mm_cvtsi32_si128(static_cast<int32_t>(src[index[k + 1] * p.mSrcStep])) : z;
                const __m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), z);
                accLow = _mm_add_epi32(accLow, _mm_madd_epi16(v, low[j]));
                accHigh = _mm_add_epi32(accHigh, _mm_madd_epi16(v, high[j]));
            }
            dst[t * p.mDstStep] = PackClamped(LiftAlpha(DivideTrunc(Combine(accLow, accHigh), Divisor(taps, t))));
        }
    }
    FreeLanczosPairs(&pairs);
    return true;
}

bool LanczosPassVVec(const LanczosPass& p)
{
    // Lines are columns next to each other: four of them at a time.
    if (p.mSrcLine != 1 || p.mDstLine != 1) return false;
    LanczosPairs pairs;
    if (!MakeLanczosPairs(p, &pairs)) return false;
    const LanczosTaps& taps = *p.mTaps;
    const __m128i z = _mm_setzero_si128();
    for (int32_t t = 0; t < p.mDstLen; ++t) {
        const int32_t* index = taps.mIndex + static_cast<int64_t>(t) * taps.mStride;
        const __m128i* low = pairs.mLow + static_cast<int64_t>(t) * pairs.mStride;
        const __m128i* high = pairs.mHigh + static_cast<int64_t>(t) * pairs.mStride;
        const int32_t count = taps.mCount[t];
        const __m128d d = Divisor(taps, t);
        uint32_t* dst = p.mDst + t * p.mDstStep;
        int32_t x = 0;
        for (; x + 4 <= p.mLines; x += 4) {
            __m128i accLow[4] = {z, z, z, z}, accHigh[4] = {z, z, z, z};
            for (int32_t k = 0, j = 0; k < count; k += 2, ++j) {
                const __m128i va = Load16(p.mSrc + index[k] * p.mSrcStep + x);
                const __m128i vb = k + 1 < count ? Load16(p.mSrc + index[k + 1] * p.mSrcStep + x) : z;
                const __m128i al = _mm_unpacklo_epi8(va, z), ah = _mm_unpackhi_epi8(va, z);
                const __m128i bl = _mm_unpacklo_epi8(vb, z), bh = _mm_unpackhi_epi8(vb, z);
                const __m128i px[4] = {_mm_unpacklo_epi16(al, bl), _mm_unpackhi_epi16(al, bl), _mm_unpacklo_epi16(ah, bh),
                                       _mm_unpackhi_epi16(ah, bh)};
                for (int32_t i = 0; i < 4; ++i) {
                    accLow[i] = _mm_add_epi32(accLow[i], _mm_madd_epi16(px[i], low[j]));
                    accHigh[i] = _mm_add_epi32(accHigh[i], _mm_madd_epi16(px[i], high[j]));
                }
            }
            for (int32_t i = 0; i < 4; ++i)
                dst[x + i] = PackClamped(LiftAlpha(DivideTrunc(Combine(accLow[i], accHigh[i]), d)));
        }
        for (; x < p.mLines; ++x) dst[x] = LanczosPixelRef(p, p.mSrc + x, t);
    }
    FreeLanczosPairs(&pairs);
    return true;
}

// ---- bilinear rows of operation 41 -------------------------------------------------------

namespace {

// Two samples (entries e and e + 1) of one source row pair: bytes
// ((top >> 8) x (256 - fy) + (bottom >> 8) x fy) >> 8 in 16-bit lanes.
inline __m128i TwoSamples(const uint32_t* src, int64_t i0, int64_t i1, int32_t width, __m128i fx, __m128i fy)
{
    const __m128i z = _mm_setzero_si128();
    const __m128i k256 = _mm_set1_epi16(256);
    const __m128i fxInv = _mm_sub_epi16(k256, fx);
    const __m128i top = _mm_unpacklo_epi32(Load8(src + i0), Load8(src + i1));
    const __m128i bottom = _mm_unpacklo_epi32(Load8(src + i0 + width), Load8(src + i1 + width));
    const __m128i t = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, z), fxInv), _mm_mullo_epi16(_mm_unpackhi_epi8(top, z), fx)), 8);
    const __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(bottom, z), fxInv),
                                                   _mm_mullo_epi16(_mm_unpackhi_epi8(bottom, z), fx)),
                                     8);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, _mm_sub_epi16(k256, fy)), _mm_mullo_epi16(b, fy)), 8);
}

}  // namespace

void ScaleBilinearBandVec(WorkerJob* job, const int32_t* columns)
{
    const BilinearJobView b = ReadBilinearJob(job);
    for (int64_t r = b.mFirst; r < b.mEnd; ++r) {
        uint32_t* out = b.mDst + r * b.mDstWidth;
        for (int32_t c = 0; c < b.mC0; ++c) out[c] = 0;
        for (int32_t c = b.mC1; c < b.mDstWidth; ++c) out[c] = 0;
        int64_t rowA = 0, rowB = 0;
        int32_t fA = 0, fB = 0;
        BilinearSampleRows(b, r, &rowA, &fA, &rowB, &fB);
        const __m128i fyA = _mm_set1_epi16(static_cast<int16_t>(fA)), fyB = _mm_set1_epi16(static_cast<int16_t>(fB));
        const bool sameRows = rowA == rowB && fA == fB;
        const int64_t baseA = rowA * b.mSrcWidth, baseB = rowB * b.mSrcWidth;
        for (int32_t c = b.mC0; c < b.mC1; ++c) {
            const int32_t e0 = columns[2 * c], e1 = columns[2 * c + 1];
            const __m128i fx = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(e0 & 255)),
                                                  _mm_set1_epi16(static_cast<int16_t>(e1 & 255)));
            const int64_t x0 = b.mX0 + (e0 >> 8), x1 = b.mX0 + (e1 >> 8);
            const __m128i a = TwoSamples(b.mSrc, std::clamp<int64_t>(baseA + x0, 0, b.mLastIndex),
                                         std::clamp<int64_t>(baseA + x1, 0, b.mLastIndex), b.mSrcWidth, fx, fyA);
            const __m128i s = sameRows ? a
                                       : TwoSamples(b.mSrc, std::clamp<int64_t>(baseB + x0, 0, b.mLastIndex),
                                                    std::clamp<int64_t>(baseB + x1, 0, b.mLastIndex), b.mSrcWidth, fx, fyB);
            // avg(avg(A0, B0), avg(A1, B1)), each avg (a + b + 1) >> 1.
            const __m128i ab = _mm_avg_epu8(_mm_packus_epi16(a, a), _mm_packus_epi16(s, s));
            out[c] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_avg_epu8(ab, _mm_srli_si128(ab, 4))));
        }
    }
}

#else

void BicubicRowVec(const BicubicRow& row) { BicubicRowRef(row); }
bool LanczosPassHVec(const LanczosPass&) { return false; }
bool LanczosPassVVec(const LanczosPass&) { return false; }
void ScaleBilinearBandVec(WorkerJob* job, const int32_t* columns) { ScaleBilinearBandRef(job, columns); }

#endif
