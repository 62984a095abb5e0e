// What the resamplers share with their vector forms.
#pragma once

#include <cstdint>

#include "include/worker_job.h"

// Bicubic: K[k] = trunc(256 x k3(k / 256)), k = 0..512, for the cubic
// convolution kernel with a = -1; and |256 x (m - 1) - p| for the fraction p
// and tap m.
extern int32_t g_bicubicKernel[513];
extern int16_t g_bicubicDistance[256][4];
void BuildBicubicTables();

// The four weights of one axis for fraction p: K[d(p, m)], m = 0..3.
inline void BicubicAxisWeights(int32_t p, int32_t* k)
{
    for (int32_t m = 0; m < 4; ++m) k[m] = g_bicubicKernel[g_bicubicDistance[p][m]];
}
// The weight of tap (m, n): the product of the row and column weights over
// 256, truncated toward zero.
inline int32_t BicubicTapWeight(int32_t ky, int32_t kx) { return ky * kx / 256; }

// One target row of the bicubic resampler: columns [0, w) with the column
// positions rx (in 1/256 pixel) and the row position ry.
struct BicubicRow {
    uint32_t* mDst;
    const uint32_t* mSrc;
    int32_t mSrcWidth;
    int32_t mSrcHeight;
    int32_t mX0;
    int32_t mBaseRow;      // y0 + (ry >> 8)
    int32_t mFraction;     // ry and 255
    const int64_t* mColumns;
    int32_t mWidth;
};
void BicubicRowRef(const BicubicRow& row);
uint32_t BicubicPixelRef(const BicubicRow& row, int32_t j);
void BicubicRowVec(const BicubicRow& row);

// The Lanczos taps of one target position: source indexes first..first +
// count - 1 (already reflected into the source), with their 16.16 weights.
struct LanczosTaps {
    int32_t* mIndex;    // count entries per position
    int32_t* mWeight;
    int32_t* mCount;    // per position
    int64_t* mWeightSum;
    int32_t mStride;    // entries per position
};
// One pass of the Lanczos resampler: n lines of srcLen pixels (pixel step
// along the line and line step given) to dstLen pixels.
struct LanczosPass {
    uint32_t* mDst;
    int64_t mDstStep;      // pixels between neighbours along the line
    int64_t mDstLine;      // pixels between lines
    const uint32_t* mSrc;
    int64_t mSrcStep;
    int64_t mSrcLine;
    int32_t mLines;
    int32_t mDstLen;
    const LanczosTaps* mTaps;
    int32_t mMaxWeight;    // the largest sum of |weight| over one position's taps
};
void LanczosPassRef(const LanczosPass& p);
// One target pixel of a line (src at the line's first source pixel).
uint32_t LanczosPixelRef(const LanczosPass& p, const uint32_t* src, int32_t t);
// False when the sums could leave 32 bits (then the portable form runs).
bool LanczosPassHVec(const LanczosPass& p);
bool LanczosPassVVec(const LanczosPass& p);

// Words of the worker operation 41 beyond those of the scalers.
constexpr int32_t kJobScratch = 16;
// Scratch pixels per target column and worker: the two sample rows (4), and
// for the vector form the rows of horizontal samples it keeps (16), its
// column weights (4) and source offsets (2).
constexpr int32_t kScratchPixelsPerColumn = 26;
// What a band of operation 41 reads from its job.
struct BilinearJobView {
    int64_t mFirst, mEnd;      // band rows
    int32_t mC0, mC1;          // columns inside the source
    int64_t mX0, mY0;          // whole pixels of the source rectangle's corner
    int64_t mSpan;             // y1 - y0 in hundredths
    int64_t mV;                // target height x 100 - 100 (100 for one row)
    int32_t mSrcWidth, mSrcHeight, mDstWidth;
    uint32_t* mDst;
    const uint32_t* mSrc;
    uint32_t* mSamples;        // this worker's scratch (kScratchPixelsPerColumn x target width pixels)
    int64_t mLastIndex;        // last pixel that may start a sample
};
BilinearJobView ReadBilinearJob(WorkerJob* job);
// The two sample rows of target row r and their fractions.
void BilinearSampleRows(const BilinearJobView& b, int64_t r, int64_t* rowA, int32_t* fA, int64_t* rowB, int32_t* fB);
// One band of operation 41 (rows [first, end) of the job).
void ScaleBilinearBandRef(WorkerJob* job, const int32_t* columns);
void ScaleBilinearBandVec(WorkerJob* job, const int32_t* columns);
