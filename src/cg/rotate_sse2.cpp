// The rotation rows with the 128-bit integer instructions: source positions
// four at a time in 32-bit lanes, indexes by one multiply-add of (column,
// row) pairs, and the bilinear blend in 16-bit lanes, where
// floor(d x f / 256) = high half of (d x 128) x (f x 2).
#include "cg/rotate_span.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <emmintrin.h>

namespace {

// Positions fit the lanes when every coordinate inside the picture does:
// sources below 16384 pixels a side (16.16 values below 2^30).
bool FitsLanes(const RotateRow& row)
{
    return row.mWidth < 16384 && row.mHeight < 16384 && row.mFirst < row.mEnd;
}

// The four source indexes y x width + x of X, Y (16.16) lanes.
inline __m128i Indexes(__m128i x, __m128i y, __m128i widthPair)
{
    const __m128i xy = _mm_or_si128(_mm_srli_epi32(x, 16), _mm_slli_epi32(_mm_srli_epi32(y, 16), 16));
    return _mm_madd_epi16(xy, widthPair);
}
inline int32_t Lane(__m128i v, int32_t i)
{
    switch (i) {
    case 0: return _mm_cvtsi128_si32(v);
    case 1: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0x55));
    case 2: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0xAA));
    default: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0xFF));
    }
}
inline __m128i Gather4(const uint32_t* src, __m128i idx)
{
    return _mm_set_epi32(static_cast<int32_t>(src[Lane(idx, 3)]), static_cast<int32_t>(src[Lane(idx, 2)]),
                         static_cast<int32_t>(src[Lane(idx, 1)]), static_cast<int32_t>(src[Lane(idx, 0)]));
}
// a + floor((b - a) x f / 256) in 16-bit lanes, f given as 2 f.
inline __m128i Lerp(__m128i a, __m128i b, __m128i f2)
{
    return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 7), f2));
}
// The positions of columns first .. first + 3 of a row, and their step over four columns.
struct Lanes {
    __m128i mX, mY, mStepX, mStepY, mWidthPair;
};
Lanes StartLanes(const RotateRow& row)
{
    Lanes l;
    int32_t x[4], y[4];
    for (int32_t i = 0; i < 4; ++i) {
        x[i] = static_cast<int32_t>(row.mX + row.mJ * (row.mFirst + i));
        y[i] = static_cast<int32_t>(row.mY + row.mK * (row.mFirst + i));
    }
    l.mX = _mm_setr_epi32(x[0], x[1], x[2], x[3]);
    l.mY = _mm_setr_epi32(y[0], y[1], y[2], y[3]);
    l.mStepX = _mm_set1_epi32(static_cast<int32_t>(4 * row.mJ));
    l.mStepY = _mm_set1_epi32(static_cast<int32_t>(4 * row.mK));
    l.mWidthPair = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(row.mWidth) << 16) | 1u));
    return l;
}

// Fractions (v >> 8) and 255 of two lanes spread over the 4 channels of each pixel, doubled.
inline __m128i Spread2(__m128i f)
{
    const __m128i w = _mm_packs_epi32(f, f);            // f0 f1 f2 f3 as 16 bits
    const __m128i d = _mm_unpacklo_epi16(w, w);          // f0 f0 f1 f1 f2 f2 f3 f3
    return _mm_slli_epi16(_mm_unpacklo_epi32(d, d), 1);  // f0 x 4, f1 x 4
}

}  // namespace

bool RotateNearestRowVec(const RotateRow& row)
{
    if (!FitsLanes(row)) return false;
    Lanes l = StartLanes(row);
    int32_t c = row.mFirst;
    for (; c + 4 <= row.mEnd; c += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.mDst + c), Gather4(row.mSrc, Indexes(l.mX, l.mY, l.mWidthPair)));
        l.mX = _mm_add_epi32(l.mX, l.mStepX);
        l.mY = _mm_add_epi32(l.mY, l.mStepY);
    }
    for (; c < row.mEnd; ++c) {
        const int64_t sx = (row.mX + row.mJ * c) >> 16, sy = (row.mY + row.mK * c) >> 16;
        row.mDst[c] = row.mSrc[sy * row.mWidth + sx];
    }
    return true;
}

bool RotateBilinearRowVec(const RotateRow& row)
{
    if (!FitsLanes(row)) return false;
    Lanes l = StartLanes(row);
    const int32_t absJ = static_cast<int32_t>(std::llabs(row.mJ)), absK = static_cast<int32_t>(std::llabs(row.mK));
    const __m128i ax = _mm_set1_epi32(absJ), ay = _mm_set1_epi32(absK);
    const __m128i byte = _mm_set1_epi32(255), z = _mm_setzero_si128();
    int32_t c = row.mFirst;
    for (; c + 4 <= row.mEnd; c += 4) {
        const __m128i x = l.mX, y = l.mY, x1 = _mm_add_epi32(x, ax), y1 = _mm_add_epi32(y, ay);
        const __m128i s00 = Gather4(row.mSrc, Indexes(x, y, l.mWidthPair));
        const __m128i s10 = Gather4(row.mSrc, Indexes(x1, y, l.mWidthPair));
        const __m128i s01 = Gather4(row.mSrc, Indexes(x, y1, l.mWidthPair));
        const __m128i s11 = Gather4(row.mSrc, Indexes(x1, y1, l.mWidthPair));
        const __m128i fx = _mm_and_si128(_mm_srli_epi32(x, 8), byte), fy = _mm_and_si128(_mm_srli_epi32(y, 8), byte);
        // Pixels 0 and 1, then 2 and 3, in 16-bit lanes.
        const __m128i fxLo = Spread2(fx), fxHi = Spread2(_mm_srli_si128(fx, 8));
        const __m128i fyLo = Spread2(fy), fyHi = Spread2(_mm_srli_si128(fy, 8));
        const __m128i uLo = Lerp(_mm_unpacklo_epi8(s00, z), _mm_unpacklo_epi8(s10, z), fxLo);
        const __m128i vLo = Lerp(_mm_unpacklo_epi8(s01, z), _mm_unpacklo_epi8(s11, z), fxLo);
        const __m128i uHi = Lerp(_mm_unpackhi_epi8(s00, z), _mm_unpackhi_epi8(s10, z), fxHi);
        const __m128i vHi = Lerp(_mm_unpackhi_epi8(s01, z), _mm_unpackhi_epi8(s11, z), fxHi);
        const __m128i out = _mm_packus_epi16(Lerp(uLo, vLo, fyLo), Lerp(uHi, vHi, fyHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.mDst + c), out);
        l.mX = _mm_add_epi32(l.mX, l.mStepX);
        l.mY = _mm_add_epi32(l.mY, l.mStepY);
    }
    for (; c < row.mEnd; ++c)
        row.mDst[c] = RotateBilinearPixel(row.mSrc, row.mWidth, row.mX + row.mJ * c, row.mY + row.mK * c, absJ, absK);
    return true;
}

#else

bool RotateNearestRowVec(const RotateRow&) { return false; }
bool RotateBilinearRowVec(const RotateRow&) { return false; }

#endif
