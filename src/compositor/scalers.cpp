// The image scalers: the portable forms, the tables they share, and the
// worker operations. The vector forms of the inner loops are in
// scalers_sse2.cpp and give the same bytes.
#include "compositor/scalers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "include/pixel_kernels.h"

int32_t g_scaleColumns[kScalerTableSize];
int32_t g_scaleRows[kScalerTableSize];
uint16_t g_scaleWeights[kScalerTableSize][4];
int32_t g_scaleColumnsAlt[kScalerTableSize];
int32_t g_scaleRowsAlt[kScalerTableSize];
uint16_t g_scaleWeightsAlt[kScalerTableSize][4];
uint8_t g_sharpenTable[256];
uint8_t g_sharpenTableAlt[256];
uint8_t g_bSharpBilinear = 1;
uint8_t g_bSharpBilinearAlt = 1;

namespace {

// Job words (word 0 is the worker, word 1 the operation).
constexpr int32_t kWordFirstRow = 2;
constexpr int32_t kWordEndRow = 3;
constexpr int32_t kWordFirstCol = 4;
constexpr int32_t kWordEndCol = 5;
// The start point is in 1/100 pixel in a bilinear job and in whole pixels in a nearest job.
constexpr int32_t kWordX0 = 6;
constexpr int32_t kWordY0 = 7;
// Bilinear bands work out each row's position anew and so need the end coordinate; column
// positions come from the tables, so no x1 is carried.
constexpr int32_t kWordY1 = 9;
constexpr int32_t kWordSrcWidth = 10;
constexpr int32_t kWordDstWidth = 12;
constexpr int32_t kWordDstHeight100 = 13;
constexpr int32_t kWordDst = 14;
constexpr int32_t kWordSrc = 15;

// Chooses between the SSE2 and portable bilinear loops, and also turns on the copying of repeated
// rows in JobScaleNearest.
bool s_bVector = true;
bool s_bSharpenBuilt = false;
bool s_bSharpenAltBuilt = false;
bool s_bOpsRegistered = false;

// Per column of the last bilinear call: the source pixel (relative to the
// row's start) and the weight pair in vector lanes. One set per table set,
// one for the pooled scaler's workers.
alignas(16) uint16_t s_weightVec[kScalerTableSize][8];
alignas(16) uint16_t s_weightVecAlt[kScalerTableSize][8];
// Each entry is eight 16-bit lanes, 16 bytes, so with the array aligned every column's weights can
// be read by an aligned SSE2 load.
alignas(16) uint16_t s_weightVecMt[kScalerTableSize][8];
int32_t s_pixelOff[kScalerTableSize];
int32_t s_pixelOffAlt[kScalerTableSize];
int32_t s_pixelOffMt[kScalerTableSize];

// Steepens the blend around its midpoint: fraction 128 stays 128, 64 becomes 48, and the ends
// flatten, so 0 to 26 give 0 and 230 to 255 give 255.
void BuildSharpenTable(uint8_t* table)
{
    for (int32_t f = 0; f < 256; ++f) {
        const double v = (f - 128) * 1.25 + 128;
        const int32_t t = static_cast<int32_t>(v);  // toward zero
        table[f] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
    }
}

// Builds a set's table on the first bilinear call that uses it; each set has its own flag, so one
// variant never writes the other's table.
void EnsureSharpenTables(bool alt)
{
    if (!alt && !s_bSharpenBuilt) {
        BuildSharpenTable(g_sharpenTable);
        s_bSharpenBuilt = true;
    }
    if (alt && !s_bSharpenAltBuilt) {
        BuildSharpenTable(g_sharpenTableAlt);
        s_bSharpenAltBuilt = true;
    }
}

// Must run before any job is posted, so both pooled scalers call it first; the single-threaded
// ones post nothing and skip it.
void EnsureOpsRegistered()
{
    if (s_bOpsRegistered) return;
    RegisterWorkerOp(WorkerOpScaleNearest, JobScaleNearest);
    RegisterWorkerOp(WorkerOpScaleBilinearRows, JobScaleBilinearRows);
    RegisterWorkerOp(WorkerOpScaleBilinearRowsAlt, JobScaleBilinearRowsAlt);
    s_bOpsRegistered = true;
}

void ZeroBytes(uint8_t* p, int64_t n)
{
    // Callers pass empty margins as zero; a negative count must stop here because the cast to
    // size_t would make it huge.
    if (n <= 0) return;
    if (g_kernels.ZeroFill != nullptr) g_kernels.ZeroFill(p, n);
    else std::memset(p, 0, static_cast<size_t>(n));
}

// Clamps instead of wrapping, so a position far beyond the source keeps its sign and still falls
// on the correct side in VisibleRange.
int32_t Sat32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// The 24.8 source position of destination pixel k along one axis, relative
// to the start pixel: the fraction is added before the division when the
// axis shrinks, after it otherwise.
int32_t AxisPosition(int64_t k, int32_t frac, int64_t span, int32_t size100, int32_t size)
{
    // Dividing by size - 1 pixels puts the last destination pixel on the end of the span: with
    // span 191900 and size100 128000, k = 1279 gives 256 * 1279 * 191900 / 127900 = 256 * 1919,
    // pixel 1919 with fraction 0. A one-pixel axis would divide by zero, so it uses 100.
    const int64_t v = size == 1 ? 100 : int64_t(size100) - 100;
    if (size100 < span) return Sat32((frac + 256 * k) * span / v);
    return Sat32(frac + 256 * k * span / v);
}

// What a bilinear call shares between its parts.
struct Bilinear {
    // Whole part and fraction split the start coordinate; table entries are relative to the whole
    // part, so a source pixel is mX0 + (entry >> 8).
    int32_t mX0 = 0, mY0 = 0;      // start pixel (toward zero)
    int32_t mFx0 = 0, mFy0 = 0;    // start fraction, 1/256 pixel
    int64_t mSpanX = 0, mSpanY = 0;
    int32_t mDstW = 0, mDstH = 0, mDstW100 = 0, mDstH100 = 0;
    int32_t mSrcW = 0, mSrcH = 0;
    // Visible destination rows [mR0, mR1) and columns [mC0, mC1); only these are sampled, the rest
    // is zeroed.
    int32_t mR0 = 0, mR1 = 0, mC0 = 0, mC1 = 0;
};

// [first, end) of the entries whose source pixel (start + entry >> 8) lies in
// [0, limit): end is the first at or beyond the limit, first one past the
// last negative one before it.
void VisibleRange(const int32_t* table, int32_t count, int64_t start, int64_t limit, int32_t* first, int32_t* end)
{
    // With start -2, entries 0, 256, 512, 768 and limit 1, the source pixels are -2, -1, 0, 1, so
    // end is 3 and first is 2.
    int32_t e = count;
    for (int32_t k = 0; k < count; ++k)
        if (start + (table[k] >> 8) >= limit) {
            e = k;
            break;
        }
    // The search stops at e, so first never passes end. If nothing is visible the two are equal,
    // and clearing both sides then covers the whole axis.
    int32_t f = 0;
    for (int32_t k = 0; k < e; ++k)
        if (start + (table[k] >> 8) < 0) f = k + 1;
    *first = f;
    *end = e;
}

bool SetUpBilinear(Bilinear& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcW, int32_t srcH,
                   int32_t dw100, int32_t dh100, int32_t* cols, int32_t* rows, const uint8_t* sharpen, bool sharp)
{
    // Sizes are cut to whole pixels, so 12850 gives 128, while the positions below still use the
    // full 1/100 value.
    b.mDstW = dw100 / 100;
    b.mDstH = dh100 / 100;
    // The tables end at 16448 entries: nothing larger is scaled.
    if (b.mDstW < 1 || b.mDstH < 1 || b.mDstW > kScalerTableSize || b.mDstH > kScalerTableSize || srcW < 1 ||
        srcH < 1)
        return false;
    b.mDstW100 = dw100;
    b.mDstH100 = dh100;
    b.mSrcW = srcW;
    b.mSrcH = srcH;
    b.mSpanX = int64_t(x1) - x0;
    b.mSpanY = int64_t(y1) - y0;
    b.mX0 = x0 / 100;
    b.mY0 = y0 / 100;
    // The remainder in 1/256 pixel: x0 = 250 gives pixel 2 and 50 * 256 / 100 = 128. For x0 = -150
    // the pixel is -1 and the fraction -128; the later >> 8 and & 255 turn that into pixel -2 plus
    // 128/256, which is again -1.5.
    b.mFx0 = static_cast<int32_t>((int64_t(x0) - 100 * int64_t(b.mX0)) * 256 / 100);
    b.mFy0 = static_cast<int32_t>((int64_t(y0) - 100 * int64_t(b.mY0)) * 256 / 100);
    for (int32_t k = 0; k < b.mDstW; ++k) {
        int32_t e = AxisPosition(k, b.mFx0, b.mSpanX, dw100, b.mDstW);
        // Only the low eight bits are replaced, so sharpening moves the blend weight but never the
        // source pixel, and visibility is unaffected.
        if (sharp) e = static_cast<int32_t>((static_cast<uint32_t>(e) & ~0xFFu) | sharpen[e & 0xFF]);
        cols[k] = e;
    }
    for (int32_t k = 0; k < b.mDstH; ++k) {
        int32_t e = AxisPosition(k, b.mFy0, b.mSpanY, dh100, b.mDstH);
        if (sharp) e = static_cast<int32_t>((static_cast<uint32_t>(e) & ~0xFFu) | sharpen[e & 0xFF]);
        rows[k] = e;
    }
    // The row table serves only this test; the row loops call AxisPosition again and so blend
    // vertically with the unsharpened fraction.
    VisibleRange(rows, b.mDstH, b.mY0, srcH, &b.mR0, &b.mR1);
    VisibleRange(cols, b.mDstW, b.mX0, srcW, &b.mC0, &b.mC1);
    return true;
}

void ClearRowsOutside(uint8_t* dst, const Bilinear& b)
{
    // Destination rows are packed without padding, so each outside block is one contiguous fill.
    // With an empty row range the two fills together cover the image.
    const int64_t rowBytes = int64_t(b.mDstW) * 4;
    ZeroBytes(dst, rowBytes * b.mR0);
    ZeroBytes(dst + rowBytes * b.mR1, rowBytes * (b.mDstH - b.mR1));
}

void ClearColumnsOutside(uint8_t* row, int32_t c0, int32_t c1, int32_t width)
{
    // If no column is visible, c0 equals c1 and the two fills zero the entire row.
    ZeroBytes(row, int64_t(c0) * 4);
    ZeroBytes(row + int64_t(c1) * 4, int64_t(width - c1) * 4);
}

const uint8_t* SourceRow(const uint8_t* src, int64_t row, int32_t srcW)
{
    return src + row * srcW * 4;
}

// The portable single-threaded bilinear over one table set.
void BilinearRowsPortable(uint8_t* dst, const uint8_t* src, const Bilinear& b, const int32_t* cols)
{
    for (int32_t k = b.mR0; k < b.mR1; ++k) {
        uint8_t* out = dst + int64_t(k) * b.mDstW * 4;
        ClearColumnsOutside(out, b.mC0, b.mC1, b.mDstW);
        // The same arguments as in SetUpBilinear give the same whole pixel, so y stays in [0,
        // mSrcH) for rows in the visible range.
        const int32_t q = AxisPosition(k, b.mFy0, b.mSpanY, b.mDstH100, b.mDstH);
        const int64_t y = int64_t(b.mY0) + (q >> 8);
        const int32_t fy = q & 255;
        const uint8_t* top = SourceRow(src, y, b.mSrcW);
        // For the last source row this points one row past the image, which is why the source must
        // carry a spare row.
        const uint8_t* bot = top + int64_t(b.mSrcW) * 4;
        for (int32_t j = b.mC0; j < b.mC1; ++j) {
            const int32_t e = cols[j];
            const int64_t x = int64_t(b.mX0) + (e >> 8);
            const int32_t fx = e & 255;
            const uint8_t* p0 = top + x * 4;
            const uint8_t* p1 = bot + x * 4;
            for (int32_t c = 0; c < 4; ++c) {
                // Reading p0[c + 4] takes the same channel of the pixel to the right, so the last
                // column relies on the spare pixel. Values 10 and 20 with fx 128 give 3840, and >>
                // 8 makes 15.
                const int32_t t = p0[c] * (256 - fx) + p0[c + 4] * fx;
                const int32_t u = p1[c] * (256 - fx) + p1[c + 4] * fx;
                // Both horizontal sums are cut to bytes before the vertical blend. The vector path
                // cuts at the same point, and moving the shift would break their equality.
                out[j * 4 + c] = static_cast<uint8_t>(((t >> 8) * (256 - fy) + (u >> 8) * fy) >> 8);
            }
        }
    }
}

// The vector single-threaded bilinear: each source row's horizontal pass is
// made once and kept while the destination rows still use it.
void BilinearRowsVector(uint8_t* dst, const uint8_t* src, const Bilinear& b, const int32_t* cols, uint16_t (*vec)[8],
                        int32_t* off)
{
    // Only visible columns are filled; the horizontal pass reads no others, so stale entries
    // outside the range do no harm.
    for (int32_t j = b.mC0; j < b.mC1; ++j) {
        const int32_t e = cols[j];
        const uint16_t fx = static_cast<uint16_t>(e & 255);
        for (int32_t c = 0; c < 4; ++c) {
            vec[j][c] = static_cast<uint16_t>(256 - fx);
            vec[j][c + 4] = fx;
        }
        off[j] = b.mX0 + (e >> 8);
    }
    // The buffer is kept per thread to avoid an allocation on each call. It must be grown before
    // the slot pointers are taken, as resizing can move it.
    thread_local std::vector<uint8_t> cache;
    const size_t rowBytes = static_cast<size_t>(b.mDstW) * 4;
    if (cache.size() < rowBytes * 2) cache.resize(rowBytes * 2);
    uint8_t* slot[2] = {cache.data(), cache.data() + rowBytes};
    // A tag names the source row in its slot. Both start at a value no visible row has, so rows
    // left by an earlier call are never reused.
    int64_t tag[2] = {INT64_MIN, INT64_MIN};
    // The pass of row want, made unless kept; the row keep is not overwritten.
    auto rowOf = [&](int64_t want, int64_t keep) -> uint8_t* {
        for (int32_t s = 0; s < 2; ++s)
            if (tag[s] == want) return slot[s];
        // Stepping from y = 4 to y = 5, row 5 is found in slot 1; row 6 is then asked for with
        // keep 5, slot 0 still holds row 4, and so slot 0 is overwritten.
        const int32_t s = tag[0] == keep ? 1 : 0;
        BilinearHorizontalShiftedSse2(slot[s], SourceRow(src, want, b.mSrcW), off, vec, b.mC0, b.mC1);
        tag[s] = want;
        return slot[s];
    };
    for (int32_t k = b.mR0; k < b.mR1; ++k) {
        uint8_t* out = dst + int64_t(k) * b.mDstW * 4;
        ClearColumnsOutside(out, b.mC0, b.mC1, b.mDstW);
        const int32_t q = AxisPosition(k, b.mFy0, b.mSpanY, b.mDstH100, b.mDstH);
        const int64_t y = int64_t(b.mY0) + (q >> 8);
        // Each request names the other row as the one to keep; without that, making the second row
        // could overwrite the first before the blend reads both.
        uint8_t* a = rowOf(y, y + 1);
        uint8_t* c = rowOf(y + 1, y);
        BilinearVerticalShiftedSse2(out + b.mC0 * 4, a + b.mC0 * 4, c + b.mC0 * 4, q & 255, (b.mC1 - b.mC0) * 4);
    }
}

void ScaleBilinearSingle(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         int32_t srcW, int32_t srcH, int32_t dw100, int32_t dh100, bool alt)
{
    if (dst == nullptr || src == nullptr) return;
    EnsureSharpenTables(alt);
    // The variant selects its tables, sharpening flag and lane arrays together, so the plain and
    // alt calls write no common table.
    int32_t* cols = alt ? g_scaleColumnsAlt : g_scaleColumns;
    int32_t* rows = alt ? g_scaleRowsAlt : g_scaleRows;
    Bilinear b;
    if (!SetUpBilinear(b, x0, y0, x1, y1, srcW, srcH, dw100, dh100, cols, rows, alt ? g_sharpenTableAlt : g_sharpenTable,
                       (alt ? g_bSharpBilinearAlt : g_bSharpBilinear) != 0))
        return;
    // The row loops visit only visible rows and clear only their side columns, so the rows above
    // and below are cleared here.
    ClearRowsOutside(dst, b);
    if (s_bVector) BilinearRowsVector(dst, src, b, cols, alt ? s_weightVecAlt : s_weightVec, alt ? s_pixelOffAlt : s_pixelOff);
    else BilinearRowsPortable(dst, src, b, cols);
}

// One band of the pooled bilinear (operation 21 or 29).
void BilinearBand(WorkerJob* job, const int32_t* cols, const uint16_t (*weights)[4], bool vector)
{
    const int64_t first = JobWord(job, kWordFirstRow), end = JobWord(job, kWordEndRow);
    const int32_t c0 = static_cast<int32_t>(JobWord(job, kWordFirstCol));
    const int32_t c1 = static_cast<int32_t>(JobWord(job, kWordEndCol));
    const int32_t x0 = static_cast<int32_t>(JobWord(job, kWordX0));
    const int32_t y0 = static_cast<int32_t>(JobWord(job, kWordY0));
    const int32_t y1 = static_cast<int32_t>(JobWord(job, kWordY1));
    const int32_t srcW = static_cast<int32_t>(JobWord(job, kWordSrcWidth));
    const int32_t dw100 = static_cast<int32_t>(JobWord(job, kWordDstWidth));
    const int32_t dh100 = static_cast<int32_t>(JobWord(job, kWordDstHeight100));
    uint8_t* dst = JobPointer<uint8_t>(job, kWordDst);
    const uint8_t* src = JobPointer<const uint8_t>(job, kWordSrc);
    // A band may be empty, for instance when there are fewer rows than workers.
    if (dst == nullptr || src == nullptr || first >= end) return;
    const int32_t dw = dw100 / 100, dh = dh100 / 100;
    const int32_t X0 = x0 / 100, Y0 = y0 / 100;
    // Start pixel and fraction are derived from the job words exactly as in SetUpBilinear; a
    // difference would shift the rows against the visible range.
    const int32_t t = static_cast<int32_t>((int64_t(y0) - 100 * int64_t(Y0)) * 256 / 100);
    const int64_t span = int64_t(y1) - y0;
    const int64_t rowBytes = int64_t(dw) * 4;
    // Holds two rows of unshifted 16-bit sums, one lane per channel, so it is separate from the
    // byte cache of the single-threaded path.
    thread_local std::vector<uint16_t> cache;
    const size_t rowLanes = static_cast<size_t>(dw) * 4;
    int64_t tag[2] = {INT64_MIN, INT64_MIN};
    uint16_t* slot[2] = {nullptr, nullptr};
    if (vector) {
        if (cache.size() < rowLanes * 2) cache.resize(rowLanes * 2);
        slot[0] = cache.data();
        slot[1] = cache.data() + rowLanes;
    }
    auto rowOf = [&](int64_t want, int64_t keep) -> uint16_t* {
        for (int32_t s = 0; s < 2; ++s)
            if (tag[s] == want) return slot[s];
        const int32_t s = tag[0] == keep ? 1 : 0;
        // s_pixelOffMt already includes the start pixel, so the source row is passed without it;
        // the portable branch below adds X0 itself because cols[j] is relative.
        BilinearHorizontalFullSse2(slot[s], src + want * srcW * 4, s_pixelOffMt, s_weightVecMt, c0, c1);
        tag[s] = want;
        return slot[s];
    };
    for (int64_t i = first; i < end; ++i) {
        uint8_t* out = dst + i * rowBytes;
        ClearColumnsOutside(out, c0, c1, dw);
        // The row index i is absolute, not counted from the band's start, so the split into bands
        // does not affect the result.
        const int32_t q = AxisPosition(i, t, span, dh100, dh);
        const int64_t y = int64_t(Y0) + (q >> 8);
        const int32_t fy = q & 255;
        if (vector) {
            const uint16_t* a = rowOf(y, y + 1);
            const uint16_t* c = rowOf(y + 1, y);
            BilinearVerticalFullSse2(out + c0 * 4, a + c0 * 4, c + c0 * 4, fy, (c1 - c0) * 4);
            continue;
        }
        // The row's first sampled pixel lies x0 / 100 pixels in.
        const int64_t top = (y * srcW + X0) * 4;
        const int64_t bot = top + int64_t(srcW) * 4;
        for (int32_t j = c0; j < c1; ++j) {
            const int32_t fx = weights[j][0];
            const uint8_t* p0 = src + (top + cols[j]);
            const uint8_t* p1 = src + (bot + cols[j]);
            for (int32_t c = 0; c < 4; ++c) {
                const uint32_t a = p0[c] * (256u - fx) + p0[c + 4] * static_cast<uint32_t>(fx);
                const uint32_t u = p1[c] * (256u - fx) + p1[c + 4] * static_cast<uint32_t>(fx);
                // Each term is cut on its own, which can lose one against the single-threaded
                // result: solid 255 with fy 128 gives sums of 65280, then 127 + 127 = 254, where
                // the other path gives 255.
                const uint32_t r = ((a * (256u - fy)) >> 16) + ((u * static_cast<uint32_t>(fy)) >> 16);
                out[j * 4 + c] = static_cast<uint8_t>(r > 255 ? 255 : r);
            }
        }
    }
}

// Posts rows [r0, r1) in bands, one per worker: each job gets the words of
// the call, its band, the visible columns and the two images.
void PostScaleBands(int32_t op, const WorkerJob& words, int32_t r0, int32_t r1, int32_t c0, int32_t c1, uint8_t* dst,
                    const uint8_t* src)
{
    const int64_t rows = int64_t(r1) - r0;
    int32_t posted = 0;
    for (int32_t i = 0; i < kMaxWorkers; ++i) {
        // Clamped to at least one, so the rows are posted as a job even when no workers are
        // configured.
        const int32_t n = g_nWorkers < 1 ? 1 : (g_nWorkers > kMaxWorkers ? kMaxWorkers : g_nWorkers);
        if (i >= n) break;
        WorkerJob* job = &g_workerJobs[i];
        // Copied before the band, columns and pointers are set; done later, it would overwrite
        // them with the template's zeros.
        for (int32_t w = 2; w < kWorkerJobWords; ++w) JobWord(job, w) = JobWord(const_cast<WorkerJob*>(&words), w);
        int64_t first = 0, end = 0;
        WorkerBand(r0, rows, i, n, &first, &end);
        job->mOp = op;
        JobWord(job, kWordFirstRow) = static_cast<intptr_t>(first);
        JobWord(job, kWordEndRow) = static_cast<intptr_t>(end);
        JobWord(job, kWordFirstCol) = c0;
        JobWord(job, kWordEndCol) = c1;
        SetJobPointer(job, kWordDst, dst);
        SetJobPointer(job, kWordSrc, const_cast<uint8_t*>(src));
        // The job must be completely filled in by now, since a worker may begin reading it at
        // once.
        StartWorkerJob(i);
        posted = i + 1;
    }
    FinishWorkerJobs(posted);
}

}  // namespace

void SetScalerVectorForms(bool on) { s_bVector = on; }
bool ScalerVectorForms() { return s_bVector; }

void ScaleImageBilinear(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcW,
                        int32_t srcH, int32_t dw100, int32_t dh100)
{
    ScaleBilinearSingle(dst, src, x0, y0, x1, y1, srcW, srcH, dw100, dh100, false);
}

void ScaleImageBilinearAlt(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t srcW, int32_t srcH, int32_t dw100, int32_t dh100)
{
    ScaleBilinearSingle(dst, src, x0, y0, x1, y1, srcW, srcH, dw100, dh100, true);
}

void ScaleImageBilinearMt(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          int32_t srcW, int32_t srcH, int32_t dw100, int32_t dh100)
{
    if (dst == nullptr || src == nullptr) return;
    EnsureSharpenTables(false);
    EnsureOpsRegistered();
    Bilinear b;
    if (!SetUpBilinear(b, x0, y0, x1, y1, srcW, srcH, dw100, dh100, g_scaleColumns, g_scaleRows, g_sharpenTable,
                       g_bSharpBilinear != 0))
        return;
    // Nothing is visible, so the whole destination is zeroed and no jobs are posted.
    if (b.mR0 >= b.mR1 || b.mC0 >= b.mC1) {
        ZeroBytes(dst, int64_t(b.mDstW) * 4 * b.mDstH);
        return;
    }
    // The column table as byte offsets and the fractions in four lanes.
    for (int32_t j = 0; j < b.mDstW; ++j) {
        // Read before the entry is overwritten below: the loop converts the table in place from
        // 24.8 positions to byte offsets.
        const int32_t e = g_scaleColumns[j];
        const uint16_t fx = static_cast<uint16_t>(e & 255);
        for (uint16_t& lane : g_scaleWeights[j]) lane = fx;
        // Entry 640 is pixel 2 with fraction 128 and becomes offset 8. The multiplication is
        // unsigned because the pixel may be negative or very large, where a signed product could
        // overflow.
        g_scaleColumns[j] = static_cast<int32_t>(static_cast<uint32_t>(e >> 8) * 4u);
        if (j >= b.mC0 && j < b.mC1) {
            for (int32_t c = 0; c < 4; ++c) {
                s_weightVecMt[j][c] = static_cast<uint16_t>(256 - fx);
                s_weightVecMt[j][c + 4] = fx;
            }
            s_pixelOffMt[j] = b.mX0 + (e >> 8);
        }
    }
    // Bands clear only the side columns of their own rows, so the rows outside the visible range
    // are cleared here.
    ClearRowsOutside(dst, b);
    WorkerJob words{};
    JobWord(&words, kWordX0) = x0;
    JobWord(&words, kWordY0) = y0;
    JobWord(&words, kWordY1) = y1;
    JobWord(&words, kWordSrcWidth) = srcW;
    JobWord(&words, kWordDstWidth) = dw100;
    JobWord(&words, kWordDstHeight100) = dh100;
    PostScaleBands(WorkerOpScaleBilinearRows, words, b.mR0, b.mR1, b.mC0, b.mC1, dst, src);
}

void JobScaleBilinearRows(WorkerJob* job) { BilinearBand(job, g_scaleColumns, g_scaleWeights, s_bVector); }
// Nothing posts the twin's rows; they run the portable form.
void JobScaleBilinearRowsAlt(WorkerJob* job) { BilinearBand(job, g_scaleColumnsAlt, g_scaleWeightsAlt, false); }

void ScaleImageNearest(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH)
{
    // On bad arguments the function returns with the destination untouched.
    if (dst == nullptr || src == nullptr || dstW < 1 || dstH < 1 || dstW > kScalerTableSize ||
        dstH > kScalerTableSize || srcW < 1 || srcH < 1)
        return;
    EnsureOpsRegistered();
    // A 16.16 step over the inclusive rectangle, hence the + 1: columns 0 to 1919 onto 1280 give
    // 1920 * 65536 / 1280 = 98304, or 1.5 pixels, and the table starts 0, 1, 3, 4.
    const uint32_t sx = static_cast<uint32_t>((int64_t(x1) - x0 + 1) * 65536 / dstW);
    const uint32_t sy = static_cast<uint32_t>((int64_t(y1) - y0 + 1) * 65536 / dstH);
    uint32_t acc = 0;
    for (int32_t i = 0; i < dstW; ++i, acc += sx) g_scaleColumns[i] = static_cast<int32_t>(acc >> 16);
    acc = 0;
    for (int32_t j = 0; j < dstH; ++j, acc += sy) g_scaleRows[j] = static_cast<int32_t>(acc >> 16);
    // The tables hold whole pixels: as 24.8 positions they answer the same
    // visibility question.
    int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    // A scratch copy holds the shifted values because the jobs need the tables themselves in whole
    // pixels; one buffer sized for the longer axis serves both tests.
    std::vector<int32_t> scaled(static_cast<size_t>(std::max(dstW, dstH)));
    for (int32_t j = 0; j < dstH; ++j) scaled[j] = g_scaleRows[j] << 8;
    VisibleRange(scaled.data(), dstH, y0, srcH, &r0, &r1);
    for (int32_t i = 0; i < dstW; ++i) scaled[i] = g_scaleColumns[i] << 8;
    VisibleRange(scaled.data(), dstW, x0, srcW, &c0, &c1);
    const int64_t rowBytes = int64_t(dstW) * 4;
    ZeroBytes(dst, rowBytes * r0);
    ZeroBytes(dst + rowBytes * r1, rowBytes * (dstH - r1));
    // With an empty row range the two fills above have already covered the image. An empty column
    // range still posts jobs, whose rows are then cleared entirely.
    if (r1 <= r0) return;
    WorkerJob words{};
    JobWord(&words, kWordX0) = x0;
    JobWord(&words, kWordY0) = y0;
    JobWord(&words, kWordSrcWidth) = srcW;
    // Whole pixels here, unlike the bilinear jobs, which carry 1/100 pixel in this word.
    JobWord(&words, kWordDstWidth) = dstW;
    PostScaleBands(WorkerOpScaleNearest, words, r0, r1, c0, c1, dst, src);
}

void JobScaleNearest(WorkerJob* job)
{
    const int64_t first = JobWord(job, kWordFirstRow), end = JobWord(job, kWordEndRow);
    const int32_t c0 = static_cast<int32_t>(JobWord(job, kWordFirstCol));
    const int32_t c1 = static_cast<int32_t>(JobWord(job, kWordEndCol));
    const int64_t x0 = JobWord(job, kWordX0), y0 = JobWord(job, kWordY0);
    const int64_t srcW = JobWord(job, kWordSrcWidth);
    const int32_t dstW = static_cast<int32_t>(JobWord(job, kWordDstWidth));
    uint32_t* dst = JobPointer<uint32_t>(job, kWordDst);
    const uint32_t* src = JobPointer<const uint32_t>(job, kWordSrc);
    if (dst == nullptr || src == nullptr) return;
    for (int64_t i = first; i < end; ++i) {
        uint32_t* out = dst + i * dstW;
        // A row that samples the same source row as the one above is the same row.
        if (s_bVector && i > first && g_scaleRows[i] == g_scaleRows[i - 1]) {
            // Copies the finished row above, black margins included. The band's first row is
            // excluded because the row above it belongs to another band and may not be written
            // yet.
            std::memcpy(out, out - dstW, static_cast<size_t>(dstW) * 4);
            continue;
        }
        ClearColumnsOutside(reinterpret_cast<uint8_t*>(out), c0, c1, dstW);
        // Index of the row's start pixel, counted in pixels since src is 32-bit. base alone may
        // lie outside the image when x0 is negative; adding the entry of a visible column brings
        // it back inside.
        const int64_t base = (y0 + g_scaleRows[i]) * srcW + x0;
        for (int32_t j = c0; j < c1; ++j) out[j] = src[base + g_scaleColumns[j]];
    }
}
