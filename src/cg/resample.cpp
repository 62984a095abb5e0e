// Resampling a rectangle of a CG to a new size: the entry, the engine's own
// bicubic and Lanczos resamplers, and the bilinear resampler whose rows go to
// the worker pool (operation 41).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cg/cg_kernels.h"
#include "cg/cg_ops.h"
#include "cg/cg_pixels.h"
#include "cg/resample_tables.h"
#include "codecs/image_buffer.h"
#include "compositor/scalers.h"
#include "include/engine_state.h"
#include "include/pixel_kernels.h"
#include "include/worker_job.h"
#include "objects/layer_records.h"
#include "shell/messages.h"

// Scales a picture into a buffer for the same layer or a second one. ResampleCg checks the
// request, picks or allocates the destination, runs the resampler for the mode and updates the
// target record only when that succeeded. Bicubic walks fixed-point positions with shared weight
// tables; Lanczos runs a horizontal and then a vertical pass over tap lists. The parallel bilinear
// path fills g_scaleColumns and the job words before it starts the workers, which read both while
// they draw. With g_bCgVectorForms set, vector functions are tried in place of the portable ones.
int32_t g_bicubicKernel[513];
// Distance in 1/256 pixel from a sample at fraction p to tap m, where tap 1 is the pixel the
// sample falls in. For p = 64 the row is 320, 64, 192, 448. Values stay within 0..512, the index
// range of g_bicubicKernel.
int16_t g_bicubicDistance[256][4];

namespace {

// The cast is unchecked, so the node must carry a layer payload. A null node and a node with a
// null payload both give null, which ResampleCg tests once for either case.
LayerRecord* RecordOf(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

inline uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int32_t Channel(uint32_t p, int32_t c) { return static_cast<int32_t>((p >> (8 * c)) & 0xFF); }

// The run of positions whose source index (base + (table >> 8)) lies in
// [0, limit), starting at the first such position: [*first, *end).
template <typename Entry>
void InsideRun(Entry entry, int32_t count, int64_t base, int64_t limit, int32_t* first, int32_t* end)
{
    // Relies on entries that run in one direction, so the inside positions form a single run. With
    // none inside, both results equal count: an empty run whose leading part covers everything.
    int32_t i = 0;
    while (i < count && (base + (entry(i) >> 8) < 0 || base + (entry(i) >> 8) >= limit)) ++i;
    *first = i;
    while (i < count && base + (entry(i) >> 8) >= 0 && base + (entry(i) >> 8) < limit) ++i;
    *end = i;
}

// ---- Lanczos ---------------------------------------------------------------------------

double Sinc(double x)
{
    // Pi has float precision here although the arithmetic is double. A longer constant could move
    // a truncated 16.16 weight by a unit and so change output bytes.
    const double pi = static_cast<double>(3.1415927f);
    return x == 0.0 ? 1.0 : std::sin(x * pi) / (x * pi);
}
double LanczosWeight(double x)
{
    // A sinc windowed by a second sinc of twice the width. It is 1 at distance 0, crosses zero at
    // 1 and is cut to 0 from 2 on, which is why the taps reach 2 / s source pixels to each side.
    const double a = std::fabs(x);
    return a >= 2.0 ? 0.0 : Sinc(a) * Sinc(a / 2.0);
}
// A source index outside 0..n-1 is reflected once at the edge it crossed,
// and clamped when it is still outside.
int32_t ReflectIndex(int64_t j, int32_t n)
{
    // The two edges differ: the left one mirrors around pixel 0 without repeating it, the right
    // one repeats the last pixel. For n = 10, -1 gives 1 and -2 gives 2, while 10 gives 9 and 11
    // gives 8.
    if (j < 0) j = -j;
    else if (j >= n) j = 2 * static_cast<int64_t>(n) - 1 - j;
    return static_cast<int32_t>(std::clamp<int64_t>(j, 0, n - 1));
}

// The taps of every target position 0..dstLen for a source of srcLen.
bool BuildLanczosTaps(int32_t srcLen, int32_t dstLen, LanczosTaps* taps, int32_t* maxAbsSum)
{
    double s;
    // The general ratio uses lengths minus one, so the first and last target pixels land exactly
    // on the first and last source pixels. A length of 1 would make that ratio zero or divide by
    // zero, hence the two special cases.
    if (dstLen == 1) s = 1.0 / srcLen;
    else if (srcLen == 1) s = static_cast<double>(dstLen) / srcLen;
    else s = static_cast<double>(dstLen - 1) / (srcLen - 1);
    const double f = 2.0 / s;
    // floor(c - f) to ceil(c + f) spans fewer than 4 / s + 3 indices, so bound + 3 slots hold
    // every tap of a position. From 5 pixels to 3, s = 0.5 and f = 4, giving a stride of 12;
    // position 1 is centred on 2 and takes the 9 taps from -2 to 6.
    const int64_t bound = static_cast<int64_t>(1.0 + 4.0 / s);
    const int64_t stride = bound + 3;
    const size_t positions = static_cast<size_t>(dstLen) + 1;
    taps->mStride = static_cast<int32_t>(stride);
    taps->mIndex = static_cast<int32_t*>(std::malloc(positions * stride * sizeof(int32_t)));
    taps->mWeight = static_cast<int32_t*>(std::malloc(positions * stride * sizeof(int32_t)));
    taps->mCount = static_cast<int32_t*>(std::malloc(positions * sizeof(int32_t)));
    taps->mWeightSum = static_cast<int64_t*>(std::malloc(positions * sizeof(int64_t)));
    // Arrays that did get allocated stay in taps on failure; the caller frees them.
    if (taps->mIndex == nullptr || taps->mWeight == nullptr || taps->mCount == nullptr || taps->mWeightSum == nullptr)
        return false;
    int64_t widest = 0;
    for (int32_t t = 0; t <= dstLen; ++t) {
        const double c = t / s;
        const int64_t first = static_cast<int64_t>(std::floor(c - f));
        const int64_t last = static_cast<int64_t>(std::ceil(c + f));
        int32_t* index = taps->mIndex + static_cast<int64_t>(t) * stride;
        int32_t* weight = taps->mWeight + static_cast<int64_t>(t) * stride;
        int32_t count = 0;
        int64_t sum = 0, absSum = 0;
        for (int64_t j = first; j <= last && count < stride; ++j, ++count) {
            // The distance is scaled to target pixels, and the extra factor s keeps the weight sum
            // near 65536 however many taps contribute. In the 5 to 3 example the centre tap weighs
            // 1 x 0.5 x 65536 = 32768.
            const double wt = LanczosWeight((c - static_cast<double>(j)) * s) * s * 65536.0;
            weight[count] = static_cast<int32_t>(std::clamp(wt, -2147483647.0, 2147483647.0));
            index[count] = ReflectIndex(j, srcLen);
            sum += weight[count];
            absSum += std::abs(static_cast<int64_t>(weight[count]));
        }
        taps->mCount[t] = count;
        taps->mWeightSum[t] = sum;
        // The largest sum of absolute weights tells the vector passes whether weight x 255 can
        // overflow a 32-bit lane. Capping it at INT32_MAX still leaves it far above their limit,
        // so such a pass goes to the portable form.
        widest = std::max(widest, absSum);
    }
    *maxAbsSum = static_cast<int32_t>(std::min<int64_t>(widest, INT32_MAX));
    return true;
}

void FreeLanczosTaps(LanczosTaps* taps)
{
    std::free(taps->mIndex);
    std::free(taps->mWeight);
    std::free(taps->mCount);
    std::free(taps->mWeightSum);
}

bool RunLanczosPass(bool horizontal, LanczosPass pass, int32_t srcLen)
{
    // Zeroed so that FreeLanczosTaps can run after a partly failed build: pointers not yet
    // assigned are null, which free accepts.
    LanczosTaps taps{};
    int32_t maxAbsSum = 0;
    if (!BuildLanczosTaps(srcLen, pass.mDstLen, &taps, &maxAbsSum)) {
        FreeLanczosTaps(&taps);
        ReportError(104030, 1, "");
        return false;
    }
    // pass is a by-value copy, and its pointer to the local taps is valid only until they are
    // freed below.
    pass.mTaps = &taps;
    pass.mMaxWeight = maxAbsSum;
    bool done = false;
    // A vector pass returns false before it has written any pixel, for instance when the weights
    // are too large or its own tables can't be allocated. The portable pass then draws everything.
    if (g_bCgVectorForms != 0) done = horizontal ? LanczosPassHVec(pass) : LanczosPassVVec(pass);
    if (!done) LanczosPassRef(pass);
    FreeLanczosTaps(&taps);
    return true;
}

// ---- operation 41 ----------------------------------------------------------------------

bool s_bOpsRegistered = false;

}  // namespace

// ---- bicubic ---------------------------------------------------------------------------

void BuildBicubicTables()
{
    // Must run before any bicubic row is drawn. Until then g_bicubicKernel[0] is 0, which
    // BicubicRowVec takes as a sign that its cached weights can't be kept from row to row.
    static bool s_bBuilt = false;
    if (s_bBuilt) return;
    for (int32_t k = 0; k <= 512; ++k) {
        const double h = k / 256.0;
        // Cubic convolution in two pieces that meet at zero for h = 1 and end at zero for h = 2.
        // Entry 0 is 256, entry 128 is 160 and entry 384 is -32; the negative outer lobe is why
        // results need clamping.
        const double v = h <= 1.0 ? 1.0 - 2.0 * h * h + h * h * h : 4.0 - 8.0 * h + 5.0 * h * h - h * h * h;
        g_bicubicKernel[k] = static_cast<int32_t>(256.0 * v);
    }
    for (int32_t p = 0; p < 256; ++p)
        for (int32_t m = 0; m < 4; ++m) g_bicubicDistance[p][m] = static_cast<int16_t>(std::abs(256 * (m - 1) - p));
    s_bBuilt = true;
}

uint32_t BicubicPixelRef(const BicubicRow& row, int32_t j)
{
    const int64_t rx = row.mColumns[j];
    const int64_t sx = row.mX0 + (rx >> 8);
    if (sx < 0 || sx >= row.mSrcWidth) return 0;
    int32_t ky[4], kx[4];
    BicubicAxisWeights(row.mFraction, ky);
    BicubicAxisWeights(static_cast<int32_t>(rx & 255), kx);
    const int64_t total = static_cast<int64_t>(row.mSrcWidth) * row.mSrcHeight;
    int64_t sum[4] = {0, 0, 0, 0}, wsum = 0;
    for (int32_t m = 0; m < 4; ++m) {
        const int64_t base = (static_cast<int64_t>(row.mBaseRow) - 1 + m) * row.mSrcWidth + sx - 1;
        for (int32_t n = 0; n < 4; ++n) {
            const int64_t idx = base + n;
            // A tap outside the buffer adds neither colour nor weight. Dividing by the weights
            // actually used keeps the brightness near the top and bottom of the picture, where a
            // fixed divisor would darken it.
            if (idx < 0 || idx >= total) continue;
            const int32_t wt = BicubicTapWeight(ky[m], kx[n]);
            const uint32_t px = row.mSrc[idx];
            for (int32_t c = 0; c < 4; ++c) sum[c] += static_cast<int64_t>(wt) * Channel(px, c);
            wsum += wt;
        }
    }
    // Guards the division when the weights cancel or no tap was usable. BicubicRowVec applies the
    // same rule, and both must agree for equal bytes.
    if (wsum == 0) wsum = 1;
    return static_cast<uint32_t>(Clamp255(sum[0] / wsum)) | static_cast<uint32_t>(Clamp255(sum[1] / wsum)) << 8 |
           static_cast<uint32_t>(Clamp255(sum[2] / wsum)) << 16 | static_cast<uint32_t>(Clamp255(sum[3] / wsum)) << 24;
}

void BicubicRowRef(const BicubicRow& row)
{
    for (int32_t j = 0; j < row.mWidth; ++j) row.mDst[j] = BicubicPixelRef(row, j);
}

void ResampleBicubic(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                     int32_t srcHeight, int32_t dstWidth, int32_t dstHeight)
{
    BuildBicubicTables();
    int64_t columns[8192];
    // The corners are inclusive here, so a rectangle from 0 to 9 spans 10 pixels. The bilinear
    // path instead takes the plain difference.
    const int64_t spanX = static_cast<int64_t>(x1) - x0 + 1, spanY = static_cast<int64_t>(y1) - y0 + 1;
    const int32_t w = std::min(dstWidth, 8192);
    // Column offsets have 8 fraction bits. For 4 target columns over a span of 10, column 1 gives
    // 16384 x 10 >> 8 = 640: source offset 2, fraction 128.
    for (int32_t j = 0; j < w; ++j) columns[j] = (static_cast<int64_t>(j) * 65536 / dstWidth) * spanX >> 8;
    const bool vector = g_bCgVectorForms != 0;
    for (int32_t i = 0; i < dstHeight; ++i) {
        uint32_t* out = dst + static_cast<int64_t>(i) * dstWidth;
        const int64_t ry = (static_cast<int64_t>(i) * 65536 / dstHeight) * spanY >> 8;
        const int64_t sy = y0 + (ry >> 8);
        if (sy < 0 || sy >= srcHeight) {
            g_kernels.ZeroFill(reinterpret_cast<uint8_t*>(out), static_cast<int64_t>(dstWidth) * 4);
            continue;
        }
        const BicubicRow row = {out, src, srcWidth, srcHeight, x0, static_cast<int32_t>(sy), static_cast<int32_t>(ry & 255),
                                columns, w};
        if (vector) BicubicRowVec(row);
        else BicubicRowRef(row);
    }
}

// ---- Lanczos ---------------------------------------------------------------------------

uint32_t LanczosPixelRef(const LanczosPass& p, const uint32_t* src, int32_t t)
{
    const LanczosTaps& taps = *p.mTaps;
    const int32_t* index = taps.mIndex + static_cast<int64_t>(t) * taps.mStride;
    const int32_t* weight = taps.mWeight + static_cast<int64_t>(t) * taps.mStride;
    int64_t sum[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < taps.mCount[t]; ++k) {
        const uint32_t px = src[index[k] * p.mSrcStep];
        for (int32_t c = 0; c < 4; ++c) sum[c] += static_cast<int64_t>(weight[k]) * Channel(px, c);
    }
    // The divisor is one more than the weight sum, and the vector form repeats this exactly. A sum
    // of -1 would make it zero, so 1 is used instead.
    int64_t d = 1 + taps.mWeightSum[t];
    if (d == 0) d = 1;
    const int64_t a = sum[3] / d;
    // Dividing by the sum plus one loses a unit: opaque alpha under a sum of 65536 gives 16711680
    // / 65537 = 254. Lifting values above 252 keeps opaque pixels opaque through both passes;
    // colours get no such lift.
    const uint8_t alpha = a > 252 ? 255 : (a < 0 ? 0 : static_cast<uint8_t>(a));
    return static_cast<uint32_t>(Clamp255(sum[0] / d)) | static_cast<uint32_t>(Clamp255(sum[1] / d)) << 8 |
           static_cast<uint32_t>(Clamp255(sum[2] / d)) << 16 | static_cast<uint32_t>(alpha) << 24;
}

void LanczosPassRef(const LanczosPass& p)
{
    // Step is the distance between neighbours along the resampled axis, line the distance between
    // parallel lines. Swapping the two turns the same loop from a horizontal into a vertical pass.
    for (int32_t line = 0; line < p.mLines; ++line) {
        const uint32_t* src = p.mSrc + line * p.mSrcLine;
        uint32_t* dst = p.mDst + line * p.mDstLine;
        for (int32_t t = 0; t < p.mDstLen; ++t) dst[t * p.mDstStep] = LanczosPixelRef(p, src, t);
    }
}

int32_t ResampleLanczos(uint32_t* dst, const uint32_t* src, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                        int32_t dstHeight)
{
    // Holds the picture between the passes, already at target width but still at source height.
    // Both passes cover the whole source, as no rectangle is passed in.
    uint32_t* temp = AllocCgBuffer(dstWidth, srcHeight);
    if (temp == nullptr) return -1;
    // Across: every source row to dstWidth pixels; then down: every column.
    LanczosPass across = {temp, 1, dstWidth, src, 1, srcWidth, srcHeight, dstWidth, nullptr, 0};
    // Step is a full row and line is 1, so adjacent lines are adjacent columns. LanczosPassVVec
    // requires this layout to take four columns at once.
    LanczosPass down = {dst, dstWidth, 1, temp, dstWidth, 1, dstWidth, dstHeight, nullptr, 0};
    const bool ok = RunLanczosPass(true, across, srcWidth) && RunLanczosPass(false, down, srcHeight);
    std::free(temp);
    return ok ? 0 : -1;
}

// ---- bilinear on the workers -------------------------------------------------------------

namespace {

inline uint32_t BilinearSample(const uint32_t* src, int64_t index, int32_t srcWidth, int32_t fx, int32_t fy)
{
    const uint32_t p00 = src[index], p01 = src[index + 1], p10 = src[index + srcWidth], p11 = src[index + srcWidth + 1];
    uint32_t out = 0;
    for (int32_t c = 0; c < 4; ++c) {
        // Fractions are in 1/256. With channel values 100 and 200 and fx = 64, top is 100 x 192 +
        // 200 x 64 = 32000, or 125 after the shift. Each direction drops its low bits separately,
        // and the vector form does so at the same points.
        const int32_t top = Channel(p00, c) * (256 - fx) + Channel(p01, c) * fx;
        const int32_t bottom = Channel(p10, c) * (256 - fx) + Channel(p11, c) * fx;
        out |= static_cast<uint32_t>((((top >> 8) * (256 - fy) + (bottom >> 8) * fy) >> 8) & 0xFF) << (8 * c);
    }
    return out;
}
inline uint32_t Average(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    // Rounds halves up, as _mm_avg_epu8 does: 10 and 11 give 11.
    for (int32_t c = 0; c < 4; ++c) out |= static_cast<uint32_t>((Channel(a, c) + Channel(b, c) + 1) >> 1) << (8 * c);
    return out;
}

}  // namespace

BilinearJobView ReadBilinearJob(WorkerJob* job)
{
    BilinearJobView b;
    // The word numbers are a contract with ResampleBilinearParallel, which writes them. Positions
    // and target sizes arrive in hundredths of a pixel, source sizes and the row and column ranges
    // in whole pixels.
    b.mFirst = JobWord(job, 2);
    b.mEnd = JobWord(job, 3);
    b.mC0 = static_cast<int32_t>(JobWord(job, 4));
    b.mC1 = static_cast<int32_t>(JobWord(job, 5));
    b.mX0 = JobWord(job, 6) / 100;
    b.mY0 = JobWord(job, 7) / 100;
    b.mSpan = JobWord(job, 9) - JobWord(job, 7);
    b.mSrcWidth = static_cast<int32_t>(JobWord(job, 10));
    b.mSrcHeight = static_cast<int32_t>(JobWord(job, 11));
    const int64_t dh = JobWord(job, 13);
    // One target pixel is taken off so that the last row maps to the end of the span; a one-row
    // target would divide by zero and keeps 100. For a span of 900 and a height of 400, row 3
    // lands on 900 x 3 / 300 = 9.
    b.mV = dh == 100 ? 100 : dh - 100;
    b.mDstWidth = static_cast<int32_t>(JobWord(job, 12) / 100);
    b.mDst = JobPointer<uint32_t>(job, 14);
    b.mSrc = JobPointer<const uint32_t>(job, 15);
    // Each worker index has its own slice of the shared scratch block, so bands drawn at the same
    // time don't overwrite each other's samples.
    b.mSamples = JobPointer<uint32_t>(job, kJobScratch) + job->mWorker * kScratchPixelsPerColumn * static_cast<int64_t>(b.mDstWidth);
    b.mLastIndex = static_cast<int64_t>(b.mSrcWidth) * b.mSrcHeight - 1;
    return b;
}

void BilinearSampleRows(const BilinearJobView& b, int64_t r, int64_t* rowA, int32_t* fA, int64_t* rowB, int32_t* fB)
{
    // Every target row samples the source twice, at r and half a row further, with 8 fraction
    // bits. For a span of 900 and mV of 300, row 1 gives 768 (row 3, fraction 0) and 1152 (row 4,
    // fraction 128).
    const int64_t yA = b.mSpan * 256 * r / b.mV, yB = b.mSpan * (256 * r + 128) / b.mV;
    *rowA = b.mY0 + (yA >> 8);
    *fA = static_cast<int32_t>(yA & 255);
    *rowB = b.mY0 + (yB >> 8);
    *fB = static_cast<int32_t>(yB & 255);
    // Row B's start beyond the last row's start takes row A.
    const uint32_t lastRowStart = static_cast<uint32_t>(static_cast<int64_t>(b.mSrcHeight - 1) * b.mSrcWidth * 4);
    // Compares byte offsets as unsigned values, so a slightly negative start wraps to a huge one
    // and takes row A as well.
    if (static_cast<uint32_t>(*rowB * b.mSrcWidth * 4 + b.mX0 * 4) > lastRowStart) {
        *rowB = *rowA;
        *fB = *fA;
    }
}

void ScaleBilinearBandRef(WorkerJob* job, const int32_t* columns)
{
    const BilinearJobView b = ReadBilinearJob(job);
    uint32_t* samplesA = b.mSamples;
    uint32_t* samplesB = samplesA + 2 * static_cast<int64_t>(b.mDstWidth);
    for (int64_t r = b.mFirst; r < b.mEnd; ++r) {
        uint32_t* out = b.mDst + r * b.mDstWidth;
        for (int32_t c = 0; c < b.mC0; ++c) out[c] = 0;
        for (int32_t c = b.mC1; c < b.mDstWidth; ++c) out[c] = 0;
        int64_t rowA = 0, rowB = 0;
        int32_t fA = 0, fB = 0;
        BilinearSampleRows(b, r, &rowA, &fA, &rowB, &fB);
        // There are two entries per target column, at the column and half a column further, so
        // each row of samples is twice the target width.
        for (int32_t e = 2 * b.mC0; e < 2 * b.mC1; ++e) {
            const int64_t x = b.mX0 + (columns[e] >> 8);
            const int32_t fx = columns[e] & 255;
            samplesA[e] = BilinearSample(b.mSrc, std::clamp<int64_t>(rowA * b.mSrcWidth + x, 0, b.mLastIndex),
                                         b.mSrcWidth, fx, fA);
            samplesB[e] = BilinearSample(b.mSrc, std::clamp<int64_t>(rowB * b.mSrcWidth + x, 0, b.mLastIndex),
                                         b.mSrcWidth, fx, fB);
        }
        // Averages four samples per pixel, pairing A with B first and then the two halves. Each
        // average rounds up, so the order matters for matching the vector form: samples 0, 1, 0, 0
        // give 1.
        for (int32_t c = b.mC0; c < b.mC1; ++c)
            out[c] = Average(Average(samplesA[2 * c], samplesB[2 * c]), Average(samplesA[2 * c + 1], samplesB[2 * c + 1]));
    }
}

void JobScaleBilinear(WorkerJob* job)
{
    if (g_bCgVectorForms != 0) ScaleBilinearBandVec(job, g_scaleColumns);
    else ScaleBilinearBandRef(job, g_scaleColumns);
}

void RegisterCgWorkerOps()
{
    // The operation has to be registered before a job with its number is started, so
    // ResampleBilinearParallel calls this first on every run.
    if (s_bOpsRegistered) return;
    RegisterWorkerOp(WorkerOpScaleBilinear, JobScaleBilinear);
    s_bOpsRegistered = true;
}

int32_t ResampleBilinearParallel(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100)
{
    RegisterCgWorkerOps();
    const int32_t dstWidth = dstWidth100 / 100, dstHeight = dstHeight100 / 100;
    if (dstWidth < 1 || dstHeight < 1) return 0;
    const int64_t vx = dstWidth100 == 100 ? 100 : static_cast<int64_t>(dstWidth100) - 100;
    const int64_t vy = dstHeight100 == 100 ? 100 : static_cast<int64_t>(dstHeight100) - 100;
    const int64_t spanX = static_cast<int64_t>(x1) - x0, spanY = static_cast<int64_t>(y1) - y0;
    const int64_t X0 = x0 / 100, Y0 = y0 / 100;
    int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    // Only target rows and columns whose first sample starts inside the source are drawn; the rest
    // become zero pixels.
    InsideRun([&](int32_t i) { return 256 * static_cast<int64_t>(i) * spanY / vy; }, dstHeight, Y0, srcHeight, &r0, &r1);
    InsideRun([&](int32_t k) { return 256 * static_cast<int64_t>(k) * spanX / vx; }, dstWidth, X0, srcWidth, &c0, &c1);
    const int32_t workers = std::clamp(g_nWorkers, 1, kMaxWorkers);
    uint32_t* scratch = nullptr;
    // Nothing is allocated when no pixel would be drawn. A null scratch after this block therefore
    // means an empty area, and the allocation failure returns before dst is touched.
    if (r0 < r1 && c0 < c1) {
        scratch = static_cast<uint32_t*>(
            std::malloc(static_cast<size_t>(workers) * kScratchPixelsPerColumn * dstWidth * sizeof(uint32_t)));
        if (scratch == nullptr) {
            ReportError(104030, 1, "");
            return -1;
        }
    }
    const int64_t rowBytes = static_cast<int64_t>(dstWidth) * 4;
    g_kernels.ZeroFill(reinterpret_cast<uint8_t*>(dst), rowBytes * r0);
    g_kernels.ZeroFill(reinterpret_cast<uint8_t*>(dst + static_cast<int64_t>(r1) * dstWidth), rowBytes * (dstHeight - r1));
    if (scratch == nullptr) {
        g_kernels.ZeroFill(reinterpret_cast<uint8_t*>(dst + static_cast<int64_t>(r0) * dstWidth), rowBytes * (r1 - r0));
        return 0;
    }
    for (int32_t c = 0; c < dstWidth; ++c) {
        // This global table is shared by all bands, so it must be complete before the first job
        // starts and stay unchanged until the last one ends. With spanX 900 and vx 300, column 1
        // stores 768 and 1152, source offsets 3 and 4.5.
        g_scaleColumns[2 * c] = static_cast<int32_t>(256 * static_cast<int64_t>(c) * spanX / vx);
        g_scaleColumns[2 * c + 1] = static_cast<int32_t>((256 * static_cast<int64_t>(c) + 128) * spanX / vx);
    }
    for (int32_t l = 0; l < workers; ++l) {
        int64_t first = 0, end = 0;
        // Splits only the drawable rows among the workers; the rows above and below were cleared
        // already.
        WorkerBand(r0, r1 - r0, l, workers, &first, &end);
        WorkerJob* job = &g_workerJobs[l];
        job->mOp = WorkerOpScaleBilinear;
        JobWord(job, 2) = first;
        JobWord(job, 3) = end;
        JobWord(job, 4) = c0;
        JobWord(job, 5) = c1;
        JobWord(job, 6) = x0;
        JobWord(job, 7) = y0;
        JobWord(job, 9) = y1;
        JobWord(job, 10) = srcWidth;
        JobWord(job, 11) = srcHeight;
        JobWord(job, 12) = dstWidth100;
        JobWord(job, 13) = dstHeight100;
        SetJobPointer(job, 14, dst);
        SetJobPointer(job, 15, const_cast<uint32_t*>(src));
        SetJobPointer(job, kJobScratch, scratch);
        StartWorkerJob(l);
    }
    // Has to come before the free, since the bands keep their samples in scratch.
    FinishWorkerJobs(workers);
    std::free(scratch);
    return 0;
}

// ---- the entry ---------------------------------------------------------------------------

int32_t ResampleCg(ObjectNode* first, ObjectNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   int64_t targetWidth, int64_t targetHeight, int32_t count, int32_t mode)
{
    // An unknown mode is ignored and reported as success, so the default case of the switch below
    // can only mean Lanczos.
    if (mode != ResampleModeNearest && mode != ResampleModeBilinear && mode != ResampleModeBicubic &&
        mode != ResampleModeBilinearParallel && mode != ResampleModeLanczos2)
        return 0;
    LayerRecord* rec = RecordOf(first);
    ObjectNode* targetNode = count > 0 ? second : first;
    LayerRecord* target = RecordOf(targetNode);
    if (rec == nullptr || target == nullptr) return 0;
    const CgImage src = mode == ResampleModeNearest ? CgShownImage(rec) : CgOwnImage(rec);
    if (src.mPixels == nullptr) return 0;
    const int64_t w = targetWidth / 100, h = targetHeight / 100;
    if (w < 1 || h < 1) return 0;
    // The scaler tables hold 16448 rows and columns: no taller target reaches them.
    if (w > kMaxImageSide || h > kMaxImageSide) {
        // The sizes are capped before the cast so that a huge request shows as a large number
        // instead of wrapping.
        ShowMessageBox("", kImageTooLargeText, static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX)),
                       static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX)));
        ReportErrorText(100010, 1);
        return -1;
    }
    MarkLayerDirty(targetNode);
    // A second CG of the target's size is written directly (never the source itself).
    const CgImage own = CgOwnImage(target);
    uint32_t* buffer = nullptr;
    bool sameSize = false, grown = false;
    // Reusing the source's own buffer would overwrite pixels still to be read, so resizing in
    // place always goes through a new buffer.
    if (count > 0 && target != rec && own.mPixels != nullptr) {
        // Despite its name, grown means the existing buffer is larger than needed on both sides.
        // The pixels are then written into it packed at the new width, and only the size fields
        // change afterwards.
        if (own.mWidth == w && own.mHeight == h) sameSize = true;
        else if (target->mGpuFlag == 1 && own.mWidth > w && own.mHeight > h) grown = true;
    }
    if (sameSize || grown) {
        buffer = own.mPixels;
    } else {
        buffer = AllocCgBuffer(w, h);
        if (buffer == nullptr) return -1;
    }
    const int32_t tw = static_cast<int32_t>(w), th = static_cast<int32_t>(h);
    // Positions far beyond any image (2^30 hundredths) read nothing more.
    const int64_t far = int64_t{1} << 30;
    // The limit also makes the later casts to 32 bits lossless.
    x0 = std::clamp(x0, -far, far);
    y0 = std::clamp(y0, -far, far);
    x1 = std::clamp(x1, -far, far);
    y1 = std::clamp(y1, -far, far);
    int32_t result = 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(src.mPixels);
    switch (mode) {
    case ResampleModeNearest:
        // Nearest and bicubic take whole pixels; the bilinear scalers get hundredths, so fractions
        // of the rectangle and target size still affect their step.
        ScaleImageNearest(out, in, static_cast<int32_t>(x0 / 100), static_cast<int32_t>(y0 / 100),
                          static_cast<int32_t>(x1 / 100), static_cast<int32_t>(y1 / 100), src.mWidth, src.mHeight, tw, th);
        break;
    case ResampleModeBilinear:
        if (g_cpuFeatures.mSse != 0 && g_bAllowSse != 0)
            ScaleImageBilinearMt(out, in, static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                                 static_cast<int32_t>(y1), src.mWidth, src.mHeight, static_cast<int32_t>(targetWidth),
                                 static_cast<int32_t>(targetHeight));
        else
            ScaleImageBilinear(out, in, static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                               static_cast<int32_t>(y1), src.mWidth, src.mHeight, static_cast<int32_t>(targetWidth),
                               static_cast<int32_t>(targetHeight));
        break;
    case ResampleModeBicubic:
        ResampleBicubic(buffer, src.mPixels, static_cast<int32_t>(x0 / 100), static_cast<int32_t>(y0 / 100),
                        static_cast<int32_t>(x1 / 100), static_cast<int32_t>(y1 / 100), src.mWidth, src.mHeight, tw, th);
        break;
    case ResampleModeBilinearParallel:
        result = ResampleBilinearParallel(buffer, src.mPixels, static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                          static_cast<int32_t>(x1), static_cast<int32_t>(y1), src.mWidth, src.mHeight,
                                          static_cast<int32_t>(targetWidth), static_cast<int32_t>(targetHeight));
        break;
    default: result = ResampleLanczos(buffer, src.mPixels, src.mWidth, src.mHeight, tw, th); break;
    }
    if (result != 0) {
        // Only a buffer allocated by this call is freed; a reused one still belongs to the target.
        // The resamplers that can fail do so before writing to it, so the target keeps its old
        // picture.
        if (!sameSize && !grown) std::free(buffer);
        return -1;
    }
    target->mHasAlpha = rec->mHasAlpha;
    if (grown) {
        target->mWidth = target->mBufferWidth = tw;
        target->mHeight = target->mBufferHeight = th;
        MarkLayerDirty(targetNode);
    } else if (!sameSize) {
        // The new buffer is handed to the target and not freed here. This has to follow the
        // resampling, because with a single layer the source pixels are the ones being replaced.
        ReplaceCgPixels(target, buffer, tw, th);
        MarkLayerDirty(targetNode);
    }
    return 0;
}
