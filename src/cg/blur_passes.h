// One-direction passes of the blurs and shadows, over a w x h area whose
// rows start at in (inStride pixels apart) into out (outStride apart). The
// window of position p runs from max(p - r, 0) to min(p + r, last), all four
// bytes averaged: the box passes by running sums, the weighted passes by the
// kernel weights indexed from the window's first position (a window whose
// weights sum to 0 takes the plain average). Each pass exists as a portable
// form and a vector form giving the same bytes.
#pragma once

#include <cstdint>

struct BlurArea {
    uint32_t* mOut;
    int32_t mOutStride;
    const uint32_t* mIn;
    int32_t mInStride;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mRadius;
    const int32_t* mWeights;  // 2r + 1 weights (weighted passes)
};

void BoxPassHRef(const BlurArea& a);
void BoxPassVRef(const BlurArea& a);
void WeightedPassHRef(const BlurArea& a);
void WeightedPassVRef(const BlurArea& a);

// The vector forms; false when the form cannot run here (then the portable
// form runs instead).
bool BoxPassHVec(const BlurArea& a);
bool BoxPassVVec(const BlurArea& a);
bool WeightedPassHVec(const BlurArea& a);
bool WeightedPassVVec(const BlurArea& a);

// One pixel of a weighted window (positions s..e of a line whose pixels are
// step apart), the plain average when the weights sum to 0.
uint32_t WeightedWindowPixel(const uint32_t* line, int64_t step, int64_t s, int64_t e, const int32_t* weights);
