// Y'CbCr (BT.601, video range) to 32-bit B, G, R, A = 255 rows.
#pragma once

#include <cstdint>

namespace theoralib {

// One picture row: width luma samples from y; chroma from cb and cr, one
// sample per pixel (chromaShift 0) or per pixel pair (chromaShift 1). With
// pairs, the row's first pixel is the second of its pair when oddStart is set
// (the picture starts at an odd column): cb[0] and cr[0] then serve that
// pixel alone. Writes width x 4 bytes to dst.
using ConvertRowFn = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t chromaShift,
                              bool oddStart, uint8_t* dst, int32_t width);

// The portable form and, where the processor has them, the SSE2 form; both
// give the same bytes.
void ConvertRowPortable(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t chromaShift, bool oddStart,
                        uint8_t* dst, int32_t width);
void ConvertRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t chromaShift, bool oddStart,
                    uint8_t* dst, int32_t width);
// The form the decoder uses.
ConvertRowFn BestConvertRow();

}  // namespace theoralib
