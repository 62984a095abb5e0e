// Turning a whole CG about its centre: the entries and the three kernels.
// Each target row reads the source only over the span of columns whose
// source lies inside the picture, worked out exactly from the row's start
// and step; the columns before and after it are filled in one call each.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cg/cg_kernels.h"
#include "cg/cg_ops.h"
#include "cg/cg_pixels.h"
#include "cg/rotate_span.h"
#include "include/pixel_kernels.h"
#include "objects/layer_records.h"

namespace {

LayerRecord* RecordOf(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Narrows [*first, *end) to the columns x with lo <= a + step x <= hi.
void KeepInside(int64_t a, int64_t step, int64_t lo, int64_t hi, int64_t* first, int64_t* end)
{
    if (step == 0) {
        if (a < lo || a > hi) *end = *first;
        return;
    }
    int64_t from, to;  // inclusive
    if (step > 0) {
        from = CeilDiv(lo - a, step);
        to = FloorDiv(hi - a, step);
    } else {
        from = CeilDiv(hi - a, step);
        to = FloorDiv(lo - a, step);
    }
    *first = std::max(*first, from);
    *end = std::min(*end, to + 1);
    if (*end < *first) *end = *first;
}

// The angle reduced to 0..359 and its fixed-point cosine and sine.
struct Turn {
    int32_t mDegrees;
    int64_t mJ;
    int64_t mK;
};
Turn TurnOf(int32_t angle)
{
    int32_t a = angle % 360;
    if (a < 0) a += 360;
    const double r = a * 3.1415926535 / 180.0;
    return {a, static_cast<int64_t>(std::cos(r) * 65536.0), static_cast<int64_t>(std::sin(r) * 65536.0)};
}

// The row y of the turned picture; margin widens the samples by |J| and |K|.
RotateRow RowOf(uint32_t* dst, const uint32_t* src, int32_t w, int32_t h, const Turn& t, int32_t y, bool bilinear)
{
    const int64_t cx = w / 2, cy = h / 2;
    RotateRow row{};
    row.mDst = dst + static_cast<int64_t>(y) * w;
    row.mSrc = src;
    row.mWidth = w;
    row.mHeight = h;
    row.mJ = t.mJ;
    row.mK = t.mK;
    row.mX = cx * 65536 - t.mJ * cx - t.mK * (y - cy);
    row.mY = cy * 65536 - t.mK * cx + t.mJ * (y - cy);
    const int64_t mx = bilinear ? std::llabs(t.mJ) : 0, my = bilinear ? std::llabs(t.mK) : 0;
    int64_t first = 0, end = w;
    KeepInside(row.mX, t.mJ, 0, static_cast<int64_t>(w) * 65536 - 1 - mx, &first, &end);
    KeepInside(row.mY, t.mK, 0, static_cast<int64_t>(h) * 65536 - 1 - my, &first, &end);
    row.mFirst = static_cast<int32_t>(first);
    row.mEnd = static_cast<int32_t>(end);
    return row;
}

// 0 and 180 degrees, the same in every kernel: a copy, or the picture upside
// down and left-right.
bool TurnStraight(uint32_t* dst, const uint32_t* src, int32_t w, int32_t h, int32_t degrees)
{
    const int64_t n = static_cast<int64_t>(w) * h;
    if (degrees == 0) {
        g_kernels.CopyBytes(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), n * 4);
        return true;
    }
    if (degrees == 180) {
        for (int64_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
        return true;
    }
    return false;
}

void FillOutside(const RotateRow& row)
{
    uint8_t* d = reinterpret_cast<uint8_t*>(row.mDst);
    const int32_t first = std::min(row.mFirst, row.mWidth), end = std::max(row.mEnd, first);
    g_kernels.FillBytes(d, static_cast<int64_t>(first) * 4, 0);
    g_kernels.FillBytes(d + static_cast<int64_t>(end) * 4, static_cast<int64_t>(row.mWidth - end) * 4, 0);
}

void NearestRows(uint32_t* dst, const uint32_t* src, int32_t w, int32_t h, const Turn& t, bool keep)
{
    for (int32_t y = 0; y < h; ++y) {
        const RotateRow row = RowOf(dst, src, w, h, t, y, false);
        if (!keep) FillOutside(row);
        if (g_bCgVectorForms == 0 || !RotateNearestRowVec(row)) RotateNearestRowRef(row);
    }
}

using RotateKernel = void (*)(uint32_t*, const uint32_t*, int32_t, int32_t, int32_t);

int32_t RunRotation(ObjectNode* first, ObjectNode* second, int32_t angle, int32_t count, RotateKernel kernel)
{
    LayerRecord* rec = RecordOf(first);
    ObjectNode* targetNode = count > 0 ? second : first;
    LayerRecord* target = RecordOf(targetNode);
    if (rec == nullptr || target == nullptr) return 0;
    const CgImage src = CgShownImage(rec);
    if (src.mPixels == nullptr) return 0;
    const int32_t w = src.mWidth, h = src.mHeight;
    const CgImage own = CgOwnImage(target);
    // A second CG of the same size takes the picture in its own pixels (never the source itself).
    const bool direct = count > 0 && target != rec && own.mPixels != nullptr && own.mWidth == w && own.mHeight == h;
    uint32_t* buffer = direct ? own.mPixels : AllocCgBuffer(w, h);
    if (buffer == nullptr) return -1;
    // What a kept pixel holds in a new buffer: transparent black.
    if (!direct) g_kernels.ZeroFill(reinterpret_cast<uint8_t*>(buffer), static_cast<int64_t>(w) * h * 4);
    kernel(buffer, src.mPixels, w, h, angle);
    MarkLayerDirty(targetNode);
    target->mHasAlpha = TurnOf(angle).mDegrees % 180 != 0 ? 1 : rec->mHasAlpha;
    if (!direct) {
        ReplaceCgPixels(target, buffer, w, h);
        MarkLayerDirty(targetNode);
    }
    return 0;
}

}  // namespace

void RotateNearestRowRef(const RotateRow& row)
{
    for (int32_t x = row.mFirst; x < row.mEnd; ++x) {
        const int64_t sx = (row.mX + row.mJ * x) >> 16, sy = (row.mY + row.mK * x) >> 16;
        row.mDst[x] = row.mSrc[sy * row.mWidth + sx];
    }
}

void RotateBilinearRowRef(const RotateRow& row)
{
    const int64_t absJ = std::llabs(row.mJ), absK = std::llabs(row.mK);
    for (int32_t x = row.mFirst; x < row.mEnd; ++x)
        row.mDst[x] = RotateBilinearPixel(row.mSrc, row.mWidth, row.mX + row.mJ * x, row.mY + row.mK * x, absJ, absK);
}

void RotateNearestClear(uint32_t* dst, const uint32_t* src, int32_t width, int32_t height, int32_t angle)
{
    const Turn t = TurnOf(angle);
    if (!TurnStraight(dst, src, width, height, t.mDegrees)) NearestRows(dst, src, width, height, t, false);
}

void RotateNearestKeep(uint32_t* dst, const uint32_t* src, int32_t width, int32_t height, int32_t angle)
{
    const Turn t = TurnOf(angle);
    if (TurnStraight(dst, src, width, height, t.mDegrees)) return;
    NearestRows(dst, src, width, height, t, true);
    if (t.mDegrees != 90 && t.mDegrees != 270) return;
    // Beside the turned picture: the columns before w / 2 - h / 2 and from w / 2 + h / 2.
    const int32_t left = std::clamp(width / 2 - height / 2, 0, width);
    const int32_t right = std::clamp(width / 2 + height / 2, left, width);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = reinterpret_cast<uint8_t*>(dst + static_cast<int64_t>(y) * width);
        g_kernels.FillBytes(d, static_cast<int64_t>(left) * 4, 0);
        g_kernels.FillBytes(d + static_cast<int64_t>(right) * 4, static_cast<int64_t>(width - right) * 4, 0);
    }
}

void RotateBilinearKernel(uint32_t* dst, const uint32_t* src, int32_t width, int32_t height, int32_t angle)
{
    const Turn t = TurnOf(angle);
    if (TurnStraight(dst, src, width, height, t.mDegrees)) return;
    if (t.mDegrees == 90 || t.mDegrees == 270) {
        NearestRows(dst, src, width, height, t, false);
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        const RotateRow row = RowOf(dst, src, width, height, t, y, true);
        FillOutside(row);
        if (g_bCgVectorForms == 0 || !RotateBilinearRowVec(row)) RotateBilinearRowRef(row);
    }
}

int32_t RotateCg(ObjectNode* first, ObjectNode* second, int64_t, int64_t, int64_t, int64_t, int32_t angle, int32_t count,
                 int32_t mode)
{
    if (mode == RotateModeNearestClear) return RunRotation(first, second, angle, count, RotateNearestClear);
    if (mode == RotateModeNearestKeep) return RunRotation(first, second, angle, count, RotateNearestKeep);
    return 0;
}

int32_t RotateCgBilinear(ObjectNode* first, ObjectNode* second, int64_t, int64_t, int64_t, int64_t, int32_t angle,
                         int32_t count)
{
    return RunRotation(first, second, angle, count, RotateBilinearKernel);
}
