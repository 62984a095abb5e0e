// The rotation kernels' shared geometry and the vector forms of their rows.
#pragma once

#include <cstdint>

// One target row of a turned picture: the source position of column x is
// (X >> 16, Y >> 16) with X = mX + mJ x, Y = mY + mK x (16.16 fixed point);
// columns [mFirst, mEnd) read inside the picture.
struct RotateRow {
    uint32_t* mDst;
    const uint32_t* mSrc;
    int32_t mWidth;
    int32_t mHeight;
    int64_t mX;
    int64_t mY;
    int64_t mJ;
    int64_t mK;
    int32_t mFirst;
    int32_t mEnd;
};
void RotateNearestRowRef(const RotateRow& row);
void RotateBilinearRowRef(const RotateRow& row);
// False when the row's positions do not fit the vector form's 32-bit lanes.
bool RotateNearestRowVec(const RotateRow& row);
bool RotateBilinearRowVec(const RotateRow& row);

// The bilinear sample of the kernel at (X, Y) with the steps |J| and |K|.
inline uint32_t RotateBilinearPixel(const uint32_t* src, int32_t width, int64_t x, int64_t y, int64_t absJ, int64_t absK)
{
    const int64_t r0 = (y >> 16) * width, r1 = ((y + absK) >> 16) * width;
    const int64_t c0 = x >> 16, c1 = (x + absJ) >> 16;
    const uint32_t s00 = src[r0 + c0], s10 = src[r0 + c1], s01 = src[r1 + c0], s11 = src[r1 + c1];
    const int32_t fx = static_cast<int32_t>((x >> 8) & 255), fy = static_cast<int32_t>((y >> 8) & 255);
    uint32_t out = 0;
    for (int32_t c = 0; c < 32; c += 8) {
        const int32_t a = (s00 >> c) & 255, b = (s10 >> c) & 255, d = (s01 >> c) & 255, e = (s11 >> c) & 255;
        const int32_t u = a + (((b - a) * fx) >> 8);
        const int32_t v = d + (((e - d) * fx) >> 8);
        out |= static_cast<uint32_t>((u + (((v - u) * fy) >> 8)) & 255) << c;
    }
    return out;
}
