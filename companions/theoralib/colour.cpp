// Y'CbCr to B, G, R, A rows. The arithmetic is 16-bit fixed point with six
// fraction bits, the same in both forms, so the SSE2 form gives exactly the
// portable form's bytes:
//   luma   = (Y * 256 * 19077) >> 16            (1.164383 x 64 per level)
//   blue   = sat16(luma - 1160 + 129 (Cb - 128)) >> 6
//   green  = sat16(luma - 1160 - 25 (Cb - 128) - 52 (Cr - 128)) >> 6
//   red    = sat16(luma - 1160 + 102 (Cr - 128)) >> 6
// each clamped to 0..255 (1160 = 16 x 74.52 less the rounding half, 32).
#include "colour.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace theoralib {

namespace {

// Converts one picture row from Y'CbCr to B, G, R, A bytes, pixel by pixel in the portable form
// and sixteen at a time with SSE2. The SSE2 form uses the portable one for a leading odd pixel and
// for the tail, so the two have to agree exactly, down to where they saturate. BestConvertRow
// picks the form when the library is built, not at run time.
constexpr int32_t kLumaScale = 19077;
constexpr int32_t kBias = 1160;
constexpr int32_t kCbBlue = 129;
constexpr int32_t kCbGreen = 25;
constexpr int32_t kCrGreen = 52;
constexpr int32_t kCrRed = 102;

// Stands in for the saturating 16-bit SSE2 additions, and matters for bright blue: Y = 255 and Cb
// = 255 give 17842 + 16383 = 34225, held at 32767 and then clamped to 255. Wrapping would turn it
// negative, and so into 0.
inline int32_t Sat16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void ConvertPixel(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* out)
{
    // Y = 16 gives 1192 - 1160 = 32, which shifts down to 0; Y = 235 gives 17512 - 1160 = 16352,
    // which shifts down to 255. These are the black and white ends of video range.
    const int32_t luma = ((static_cast<int32_t>(y) * 256 * kLumaScale) >> 16) - kBias;
    const int32_t u = static_cast<int32_t>(cb) - 128;
    const int32_t v = static_cast<int32_t>(cr) - 128;
    // The SSE2 form adds the luma to each 16-bit term with saturation.
    out[0] = Clamp8(Sat16(luma + Sat16(kCbBlue * u)) >> 6);
    // The two chroma products together stay within 77 x 128 = 9856 either way, so this inner
    // saturation never changes the value and the SSE2 form can add them plainly.
    out[1] = Clamp8(Sat16(luma - Sat16(kCbGreen * u + kCrGreen * v)) >> 6);
    out[2] = Clamp8(Sat16(luma + Sat16(kCrRed * v)) >> 6);
    out[3] = 255;
}

}  // namespace

void ConvertRowPortable(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t chromaShift, bool oddStart,
                        uint8_t* dst, int32_t width)
{
    // Shifts the pairing by one pixel when the row starts on the second pixel of a pair.
    const int32_t odd = chromaShift != 0 && oddStart ? 1 : 0;
    for (int32_t x = 0; x < width; ++x) {
        // For paired chroma, pixels 0 to 3 use samples 0, 0, 1, 1 on an even start and 0, 1, 1, 2
        // on an odd one.
        const int32_t c = chromaShift != 0 ? (x + odd) >> 1 : x;
        ConvertPixel(y[x], cb[c], cr[c], dst + static_cast<int64_t>(x) * 4);
    }
}

#if defined(__SSE2__)

namespace {

// Eight pixels: 16-bit luma and chroma lanes to 16-bit blue, green and red.
inline void ConvertEight(__m128i y8, __m128i cb8, __m128i cr8, __m128i& bOut, __m128i& gOut, __m128i& rOut)
{
    // Keeping the high half of the product is the portable form's shift by 16. The multiply has to
    // be unsigned, since 255 << 8 = 65280 would be negative as a signed lane.
    const __m128i luma = _mm_sub_epi16(_mm_mulhi_epu16(_mm_slli_epi16(y8, 8), _mm_set1_epi16(kLumaScale)),
                                       _mm_set1_epi16(kBias));
    const __m128i u = _mm_sub_epi16(cb8, _mm_set1_epi16(128));
    const __m128i v = _mm_sub_epi16(cr8, _mm_set1_epi16(128));
    // The product fits its lane, at most 129 x 128 = 16512 in size, so only the addition needs
    // saturation.
    const __m128i blue = _mm_srai_epi16(_mm_adds_epi16(luma, _mm_mullo_epi16(u, _mm_set1_epi16(kCbBlue))), 6);
    const __m128i greenTerm = _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(kCbGreen)),
                                            _mm_mullo_epi16(v, _mm_set1_epi16(kCrGreen)));
    const __m128i green = _mm_srai_epi16(_mm_subs_epi16(luma, greenTerm), 6);
    const __m128i red = _mm_srai_epi16(_mm_adds_epi16(luma, _mm_mullo_epi16(v, _mm_set1_epi16(kCrRed))), 6);
    bOut = blue;
    gOut = green;
    rOut = red;
}

inline void StoreSixteen(__m128i b16lo, __m128i g16lo, __m128i r16lo, __m128i b16hi, __m128i g16hi, __m128i r16hi,
                         uint8_t* dst)
{
    // Packing with unsigned saturation clamps each lane to 0..255, as Clamp8 does.
    const __m128i b = _mm_packus_epi16(b16lo, b16hi);
    const __m128i g = _mm_packus_epi16(g16lo, g16hi);
    const __m128i r = _mm_packus_epi16(r16lo, r16hi);
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    // Interleaves bytes to B G and R A pairs; the stores then interleave those pairs to B G R A,
    // four pixels per store in row order.
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), _mm_unpackhi_epi16(bgHi, raHi));
}

}  // namespace

void ConvertRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t chromaShift, bool oddStart,
                    uint8_t* dst, int32_t width)
{
    int32_t x = 0;
    // A picture starting at an odd column: its first pixel has its chroma
    // sample alone; from the next pixel on, the pairs line up.
    if (chromaShift != 0 && oddStart && width > 0) {
        ConvertRowPortable(y, cb, cr, chromaShift, true, dst, 1);
        // The single pixel used up cb[0] and cr[0], so the chroma pointers move on by one as well,
        // and the rest of the row starts on a whole pair.
        ++y;
        ++cb;
        ++cr;
        dst += 4;
        --width;
    }
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        __m128i cb16, cr16;
        if (chromaShift != 0) {
            // Loads just the 8 chroma samples that 16 pixels need, so nothing past the end of a
            // half-width row is read.
            const __m128i cbHalf = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + (x >> 1)));
            const __m128i crHalf = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + (x >> 1)));
            // Pairing a register with itself doubles each sample: c0 c0 c1 c1 and so on, one per
            // pixel.
            cb16 = _mm_unpacklo_epi8(cbHalf, cbHalf);
            cr16 = _mm_unpacklo_epi8(crHalf, crHalf);
        } else {
            cb16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
            cr16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
        }
        __m128i bLo, gLo, rLo, bHi, gHi, rHi;
        ConvertEight(_mm_unpacklo_epi8(y16, zero), _mm_unpacklo_epi8(cb16, zero), _mm_unpacklo_epi8(cr16, zero), bLo, gLo, rLo);
        ConvertEight(_mm_unpackhi_epi8(y16, zero), _mm_unpackhi_epi8(cb16, zero), _mm_unpackhi_epi8(cr16, zero), bHi, gHi, rHi);
        StoreSixteen(bLo, gLo, rLo, bHi, gHi, rHi, dst + static_cast<int64_t>(x) * 4);
    }
    // x is a multiple of 16 here, so the tail starts on a whole pair and oddStart is false. A
    // width of 37 leaves 5 pixels, starting at chroma sample 16 when samples are paired.
    if (x < width) {
        const int32_t c = chromaShift != 0 ? x >> 1 : x;
        ConvertRowPortable(y + x, cb + c, cr + c, chromaShift, false, dst + static_cast<int64_t>(x) * 4, width - x);
    }
}

ConvertRowFn BestConvertRow() { return ConvertRowSse2; }

#else

// Keeps the name usable in builds without SSE2 by forwarding to the portable form.
void ConvertRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t chromaShift, bool oddStart,
                    uint8_t* dst, int32_t width)
{
    ConvertRowPortable(y, cb, cr, chromaShift, oddStart, dst, width);
}

ConvertRowFn BestConvertRow() { return ConvertRowPortable; }

#endif

}  // namespace theoralib
