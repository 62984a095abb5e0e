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

// The horizontal halves of the samples, kept per source row: for entry e of
// row y, each channel (p(x) x (256 - fx) + p(x + 1) x fx) >> 8 in a 16-bit
// lane, where p is read from index clamp(y x width + x, 0, last) (the top
// row of a sample) or that index plus the width (its bottom row). A row's
// bottom equals the next row's top wherever neither is clamped.
struct HorizontalRows {
    static constexpr int32_t kSlots = 4;
    __m128i* mRows[kSlots];   // 2 entries per register
    int64_t mKey[kSlots];     // 2 y (+1 for a bottom row), or -1
    const uint32_t* mSrc;
    int32_t mWidth;
    int64_t mLast;
    const int32_t* mOffset;   // source column of each entry
    const __m128i* mWeights;  // per entry pair: fx of both entries, 4 lanes each
    int32_t mE0, mE1;         // entries drawn
    int64_t mMinX, mMaxX;     // their smallest and largest source column
};

// The key of the top (bottom 0) or bottom (1) row of y; a bottom row whose
// reads and the next row's are all unclamped is that row's top.
int64_t RowKey(const HorizontalRows& h, int64_t y, int32_t bottom)
{
    if (bottom == 0) return 2 * y;
    const int64_t w = h.mWidth;
    const bool plain = y * w + h.mMinX >= 0 && (y + 1) * w + h.mMaxX <= h.mLast;
    return plain ? 2 * (y + 1) : 2 * y + 1;
}

template <bool kClamp>
void FillPairs(const HorizontalRows& h, __m128i* out, int64_t base, int64_t shift)
{
    const __m128i z = _mm_setzero_si128(), k256 = _mm_set1_epi16(256);
    const uint32_t* src = h.mSrc + shift;
    for (int32_t j = h.mE0 / 2; j < h.mE1 / 2; ++j) {
        int64_t i0 = base + h.mOffset[2 * j], i1 = base + h.mOffset[2 * j + 1];
        if (kClamp) {
            i0 = std::clamp<int64_t>(i0, 0, h.mLast);
            i1 = std::clamp<int64_t>(i1, 0, h.mLast);
        }
        const __m128i pair = _mm_unpacklo_epi32(Load8(src + i0), Load8(src + i1));
        const __m128i fx = _mm_loadu_si128(h.mWeights + j);
        _mm_storeu_si128(out + j, _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pair, z), _mm_sub_epi16(k256, fx)),
                                                               _mm_mullo_epi16(_mm_unpackhi_epi8(pair, z), fx)),
                                                 8));
    }
}

void FillRow(const HorizontalRows& h, __m128i* out, int64_t key)
{
    const int64_t y = key >> 1, w = h.mWidth;
    const int64_t shift = (key & 1) != 0 ? w : 0;
    if (y * w + h.mMinX >= 0 && y * w + h.mMaxX <= h.mLast) FillPairs<false>(h, out, y * w, shift);
    else FillPairs<true>(h, out, y * w, shift);
}

// The four rows a target row needs, from the kept ones or made now. Rows
// go down the source, so a row made now takes the place of the kept row
// with the smallest key that this target row does not use.
void TakeRows(HorizontalRows& h, const int64_t* keys, const __m128i** rows)
{
    bool used[HorizontalRows::kSlots] = {};
    int32_t slotOf[4] = {-1, -1, -1, -1};
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t s = 0; s < HorizontalRows::kSlots; ++s)
            if (h.mKey[s] == keys[k]) {
                slotOf[k] = s;
                used[s] = true;
            }
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t j = 0; j < k && slotOf[k] < 0; ++j)
            if (keys[j] == keys[k]) slotOf[k] = slotOf[j];
        if (slotOf[k] < 0) {
            int32_t pick = -1;
            for (int32_t s = 0; s < HorizontalRows::kSlots; ++s)
                if (!used[s] && (pick < 0 || h.mKey[s] < h.mKey[pick])) pick = s;
            used[pick] = true;
            FillRow(h, h.mRows[pick], keys[k]);
            h.mKey[pick] = keys[k];
            slotOf[k] = pick;
        }
        rows[k] = h.mRows[slotOf[k]];
    }
}

// top + floor((bottom - top) x f / 256), 16-bit lanes.
inline __m128i Vertical(__m128i top, __m128i bottom, __m128i f2)
{
    return _mm_add_epi16(top, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(bottom, top), 7), f2));
}

}  // namespace

void ScaleBilinearBandVec(WorkerJob* job, const int32_t* columns)
{
    const BilinearJobView b = ReadBilinearJob(job);
    const int32_t dw = b.mDstWidth;
    // Scratch beyond the reference's two sample rows: the kept rows, the
    // weights and the offsets (not aligned: read and written unaligned).
    __m128i* kept = reinterpret_cast<__m128i*>(b.mSamples + 4 * static_cast<int64_t>(dw));
    HorizontalRows h;
    for (int32_t s = 0; s < HorizontalRows::kSlots; ++s) {
        h.mRows[s] = kept + static_cast<int64_t>(s) * dw;
        h.mKey[s] = -1;
    }
    __m128i* weights = kept + static_cast<int64_t>(HorizontalRows::kSlots) * dw;
    int32_t* offset = reinterpret_cast<int32_t*>(weights + dw);
    h.mSrc = b.mSrc;
    h.mWidth = b.mSrcWidth;
    h.mLast = b.mLastIndex;
    h.mOffset = offset;
    h.mWeights = weights;
    h.mE0 = 2 * b.mC0;
    h.mE1 = 2 * b.mC1;
    h.mMinX = INT64_MAX;
    h.mMaxX = INT64_MIN;
    for (int32_t e = h.mE0; e < h.mE1; ++e) {
        const int64_t x = b.mX0 + (columns[e] >> 8);
        // Columns beyond any row are read through the clamp: the widest a row reads.
        offset[e] = static_cast<int32_t>(std::clamp<int64_t>(x, -b.mLastIndex - 1, b.mLastIndex + 1));
        h.mMinX = std::min<int64_t>(h.mMinX, offset[e]);
        h.mMaxX = std::max<int64_t>(h.mMaxX, offset[e]);
        if ((e & 1) == 0)
            _mm_storeu_si128(weights + e / 2, _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(columns[e] & 255)),
                                                                 _mm_set1_epi16(static_cast<int16_t>(columns[e + 1] & 255))));
    }
    for (int64_t r = b.mFirst; r < b.mEnd; ++r) {
        uint32_t* out = b.mDst + r * dw;
        for (int32_t c = 0; c < b.mC0; ++c) out[c] = 0;
        for (int32_t c = b.mC1; c < dw; ++c) out[c] = 0;
        if (b.mC0 >= b.mC1) continue;
        int64_t rowA = 0, rowB = 0;
        int32_t fA = 0, fB = 0;
        BilinearSampleRows(b, r, &rowA, &fA, &rowB, &fB);
        const int64_t keys[4] = {RowKey(h, rowA, 0), RowKey(h, rowA, 1), RowKey(h, rowB, 0), RowKey(h, rowB, 1)};
        const __m128i* rows[4];
        TakeRows(h, keys, rows);
        const __m128i fyA = _mm_set1_epi16(static_cast<int16_t>(2 * fA)), fyB = _mm_set1_epi16(static_cast<int16_t>(2 * fB));
        // Each target pixel: avg(avg(A0, B0), avg(A1, B1)), each avg (a + b + 1) >> 1;
        // two target pixels a step.
        const bool oneRowPair = keys[0] == keys[2] && keys[1] == keys[3];
        int32_t c = b.mC0;
        for (; c + 2 <= b.mC1; c += 2) {
            __m128i a0, a1, s0, s1;
            const __m128i t0 = _mm_loadu_si128(rows[0] + c), t1 = _mm_loadu_si128(rows[0] + c + 1);
            const __m128i u0 = _mm_loadu_si128(rows[1] + c), u1 = _mm_loadu_si128(rows[1] + c + 1);
            if (oneRowPair) {
                const __m128i d0 = _mm_slli_epi16(_mm_sub_epi16(u0, t0), 7), d1 = _mm_slli_epi16(_mm_sub_epi16(u1, t1), 7);
                a0 = _mm_add_epi16(t0, _mm_mulhi_epi16(d0, fyA));
                a1 = _mm_add_epi16(t1, _mm_mulhi_epi16(d1, fyA));
                s0 = _mm_add_epi16(t0, _mm_mulhi_epi16(d0, fyB));
                s1 = _mm_add_epi16(t1, _mm_mulhi_epi16(d1, fyB));
            } else {
                a0 = Vertical(t0, u0, fyA);
                a1 = Vertical(t1, u1, fyA);
                s0 = Vertical(_mm_loadu_si128(rows[2] + c), _mm_loadu_si128(rows[3] + c), fyB);
                s1 = Vertical(_mm_loadu_si128(rows[2] + c + 1), _mm_loadu_si128(rows[3] + c + 1), fyB);
            }
            const __m128i ab = _mm_avg_epu8(_mm_packus_epi16(a0, a1), _mm_packus_epi16(s0, s1));
            const __m128i two = _mm_shuffle_epi32(_mm_avg_epu8(ab, _mm_srli_si128(ab, 4)), 0x08);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), two);
        }
        for (; c < b.mC1; ++c) {
            const __m128i a = Vertical(_mm_loadu_si128(rows[0] + c), _mm_loadu_si128(rows[1] + c), fyA);
            const __m128i s = Vertical(_mm_loadu_si128(rows[2] + c), _mm_loadu_si128(rows[3] + c), fyB);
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
