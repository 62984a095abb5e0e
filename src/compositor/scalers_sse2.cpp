// The vector forms of the bilinear scalers' passes (SSE2). Every lane holds
// the same integer the portable forms compute, so the bytes are the same.
#include <emmintrin.h>

#include <cstring>

#include "compositor/scalers.h"

namespace {

// Two adjacent source pixels (8 bytes) and the next two pixels of a second pair.
inline __m128i LoadPair(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// p(x) x (256 - fx) + p(x + 1) x fx for the four bytes of one pixel pair:
// the 16-bit lanes 0-3 of the result (the sums never pass 255 x 256).
inline __m128i HorizontalSums(__m128i pair, const uint16_t* w)
{
    const __m128i zero = _mm_setzero_si128();
    // Lanes 0-3 now hold the channels of pixel x and lanes 4-7 those of pixel x + 1, matching the
    // weight layout.
    const __m128i wide = _mm_unpacklo_epi8(pair, zero);
    // The largest product is 255 * 256 = 65280, so the low 16 bits are the whole unsigned product.
    // The load needs 16-byte aligned weights.
    const __m128i prod = _mm_mullo_epi16(wide, _mm_load_si128(reinterpret_cast<const __m128i*>(w)));
    // Moves the right pixel's products onto the left's: 10 and 20 with fx 64 give 1920 + 1280 =
    // 3200. Lanes 4-7 keep leftover products, so callers use only the low half.
    return _mm_add_epi16(prod, _mm_srli_si128(prod, 8));
}

}  // namespace

void BilinearHorizontalShiftedSse2(uint8_t* out, const uint8_t* srcRow, const int32_t* off,
                                   const uint16_t (*weights)[8], int32_t c0, int32_t c1)
{
    int32_t j = c0;
    for (; j + 2 <= c1; j += 2) {
        const __m128i a = HorizontalSums(LoadPair(srcRow + int64_t(off[j]) * 4), weights[j]);
        const __m128i b = HorizontalSums(LoadPair(srcRow + int64_t(off[j + 1]) * 4), weights[j + 1]);
        // Joins the two useful halves; after the shift each lane is at most 255, so the pack below
        // never saturates.
        const __m128i both = _mm_srli_epi16(_mm_unpacklo_epi64(a, b), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + int64_t(j) * 4), _mm_packus_epi16(both, both));
    }
    // Runs at most once, for the last column of an odd count.
    for (; j < c1; ++j) {
        const __m128i a = _mm_srli_epi16(HorizontalSums(LoadPair(srcRow + int64_t(off[j]) * 4), weights[j]), 8);
        const int32_t px = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
        // Writes exactly four bytes: an eight-byte store at the last column could run past the row
        // into the neighbouring cache slot.
        std::memcpy(out + int64_t(j) * 4, &px, 4);
    }
}

void BilinearHorizontalFullSse2(uint16_t* out, const uint8_t* srcRow, const int32_t* off, const uint16_t (*weights)[8],
                                int32_t c0, int32_t c1)
{
    int32_t j = c0;
    for (; j + 2 <= c1; j += 2) {
        const __m128i a = HorizontalSums(LoadPair(srcRow + int64_t(off[j]) * 4), weights[j]);
        const __m128i b = HorizontalSums(LoadPair(srcRow + int64_t(off[j + 1]) * 4), weights[j + 1]);
        // The sums stay unshifted, so the vertical pass can use their full precision; out is
        // indexed in 16-bit lanes, four per pixel.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + int64_t(j) * 4), _mm_unpacklo_epi64(a, b));
    }
    for (; j < c1; ++j) {
        const __m128i a = HorizontalSums(LoadPair(srcRow + int64_t(off[j]) * 4), weights[j]);
        // Stores only the low four lanes, which drops the leftovers and stays within the row.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + int64_t(j) * 4), a);
    }
}

void BilinearVerticalShiftedSse2(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t fy, int32_t bytes)
{
    const __m128i zero = _mm_setzero_si128();
    // The two weights add up to 256, so a blended lane is at most 255 * 256 = 65280 and fits in 16
    // unsigned bits.
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - fy));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fy));
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)), 8);
        // The pack puts the low eight bytes before the high eight, undoing the split made by the
        // unpacks.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    // Finishes the last bytes when the count is not a multiple of 16, using the same formula as
    // the lanes.
    for (; i < bytes; ++i) out[i] = static_cast<uint8_t>((a[i] * (256 - fy) + b[i] * fy) >> 8);
}

void BilinearVerticalFullSse2(uint8_t* out, const uint16_t* a, const uint16_t* b, int32_t fy, int32_t channels)
{
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - fy));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fy));
    int32_t i = 0;
    for (; i + 16 <= channels; i += 16) {
        // The high half of each product is its value >> 16, cut before the addition as in the
        // portable band. The unsigned multiply is needed because sums reach 65280, which a signed
        // one would read as -256.
        const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), wa),
                                         _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), wb));
        const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 8)), wa),
                                         _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 8)), wb));
        // Two groups of eight lanes become 16 bytes, four whole pixels per step.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < channels; ++i) {
        // Unsigned arithmetic holds the largest product, 65280 * 256 = 16711680, and each term is
        // shifted separately so that the tail matches the lanes above.
        const uint32_t r = ((a[i] * (256u - fy)) >> 16) + ((b[i] * static_cast<uint32_t>(fy)) >> 16);
        out[i] = static_cast<uint8_t>(r > 255 ? 255 : r);
    }
}
