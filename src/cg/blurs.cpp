// Blurs, shadows and distortions: the pixel operations whose result pixel
// depends on other source pixels than its own. They run on the calling
// thread.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cg/blur_passes.h"
#include "cg/cg_kernels.h"
#include "cg/cg_ops.h"
#include "include/pixel_kernels.h"
#include "shell/messages.h"

namespace {

// Packs four channel values, c[0] in the lowest byte and c[3] in the alpha byte. Nothing is
// masked, so each value must already be 0..255; a larger one would spill into the channel above
// it. The averages passed in here meet that.
uint32_t PackPixel(const int64_t* c)
{
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16 |
           static_cast<uint32_t>(c[3]) << 24;
}
// c is 0..3 counted from the low byte, so 3 is alpha.
int32_t Channel(uint32_t p, int32_t c) { return static_cast<int32_t>((p >> (8 * c)) & 0xFF); }

// A line of a pass: the box average of each position by running sums.
void BoxLine(uint32_t* out, int64_t outStep, const uint32_t* in, int64_t inStep, int64_t n, int64_t r)
{
    // The sums start as the window of position 0, cut at the end of a short line. The loop below
    // then relies on sum holding exactly the window of p whenever it reaches the division.
    int64_t sum[4] = {0, 0, 0, 0};
    for (int64_t q = 0; q <= std::min(r, n - 1); ++q)
        for (int32_t c = 0; c < 4; ++c) sum[c] += Channel(in[q * inStep], c);
    for (int64_t p = 0; p < n; ++p) {
        // The divisor is the length of the cut window, so edge pixels are not darkened. With n = 5
        // and r = 1 the lengths are 2, 3, 3, 3, 2. Since p lies in its own window, the length is
        // at least 1.
        const int64_t len = std::min(p + r, n - 1) - std::max<int64_t>(p - r, 0) + 1;
        int64_t avg[4];
        for (int32_t c = 0; c < 4; ++c) avg[c] = sum[c] / len;
        out[p * outStep] = PackPixel(avg);
        // Slides the window from p to p + 1: the pixel entering on the right is added and the one
        // leaving on the left is taken off, each only if it exists. The leaving pixel is read
        // after its own output position was written, so in and out must not share memory.
        if (p + 1 + r < n)
            for (int32_t c = 0; c < 4; ++c) sum[c] += Channel(in[(p + 1 + r) * inStep], c);
        if (p - r >= 0)
            for (int32_t c = 0; c < 4; ++c) sum[c] -= Channel(in[(p - r) * inStep], c);
    }
}

// The cut window starts at weights[0] even at the left edge, where the kernel is therefore not
// centred on p. The vector form has to index the same way to give equal bytes.
void WeightedLine(uint32_t* out, int64_t outStep, const uint32_t* in, int64_t inStep, int64_t n, int64_t r,
                  const int32_t* weights)
{
    for (int64_t p = 0; p < n; ++p)
        out[p * outStep] = WeightedWindowPixel(in, inStep, std::max<int64_t>(p - r, 0), std::min(p + r, n - 1), weights);
}

// What a blur does with alpha and colour after its passes.
enum BlurFinish { kFinishNone, kFinishSourceAlpha, kFinishBlack };
// kPassBoth is the two bits together, but RunBlur compares whole values: anything other than
// kPassBoth or kPassH runs as a vertical pass.
enum BlurDirections { kPassH = 1, kPassV = 2, kPassBoth = 3 };

// Tries the vector form first when it is switched on and falls back to the portable one if it
// answers false. The choice is made anew for each pass, so one blur may mix the two forms.
void RunPass(bool horizontal, bool weighted, const BlurArea& a)
{
    if (g_bCgVectorForms != 0) {
        const bool done = horizontal ? (weighted ? WeightedPassHVec(a) : BoxPassHVec(a))
                                     : (weighted ? WeightedPassVVec(a) : BoxPassVVec(a));
        if (done) return;
    }
    if (horizontal) weighted ? WeightedPassHRef(a) : BoxPassHRef(a);
    else weighted ? WeightedPassVRef(a) : BoxPassVRef(a);
}

// Shared body of the blurs and shadows: clamps the radius, runs one or two passes, then applies
// the finish. The area x0..x1, y0..y1 is inclusive in src and lands at the top left of dst.
// Returns 0, or -1 when the intermediate buffer can't be had, in which case dst is untouched; a
// single direction needs no buffer.
int32_t RunBlur(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                int32_t dstWidth, int32_t v, bool weighted, int32_t dirs, BlurFinish finish)
{
    const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    // A zero or negative v still blurs, with radius 1.
    int32_t r = v > 0 ? v : 1;
    // Beyond the area every window is cut at its edges: a longer radius reads nothing more.
    if (!weighted) r = std::min(r, std::max(w, h));
    // Room for the 2r + 1 weights of the largest weighted radius, 256. It is filled only for
    // weighted passes; the portable box passes don't read mWeights.
    int32_t kernel[2 * 256 + 1];
    if (weighted) {
        r = std::min(r, 256);
        BuildWeightedKernel(r, kernel);
    }
    const uint32_t* in = src + static_cast<int64_t>(y0) * srcWidth + x0;
    // The horizontal result goes into a packed w x h buffer, which the vertical pass then reads
    // with stride w. Each pass rounds down to whole bytes, so swapping their order could change
    // the result.
    if (dirs == kPassBoth) {
        uint32_t* temp = AllocCgBuffer(w, h);
        if (temp == nullptr) return -1;
        RunPass(true, weighted, {temp, w, in, srcWidth, w, h, r, kernel});
        RunPass(false, weighted, {dst, dstWidth, temp, w, w, h, r, kernel});
        std::free(temp);
    } else {
        RunPass(dirs == kPassH, weighted, {dst, dstWidth, in, srcWidth, w, h, r, kernel});
    }
    // The finish takes alpha from the source area, not from the blurred pixels, so src must still
    // be intact after the passes. kFinishBlack does the reverse: it keeps the blurred alpha and
    // clears the colour.
    for (int32_t y = 0; y < h && finish != kFinishNone; ++y) {
        uint32_t* d = dst + static_cast<int64_t>(y) * dstWidth;
        const uint32_t* s = in + static_cast<int64_t>(y) * srcWidth;
        if (finish == kFinishSourceAlpha)
            for (int32_t x = 0; x < w; ++x) d[x] = (d[x] & 0x00FFFFFFu) | (s[x] & 0xFF000000u);
        else
            for (int32_t x = 0; x < w; ++x) d[x] &= 0xFF000000u;
    }
    return 0;
}

// Which of the four pixels of a 2 x 2 block (0 top-left, 1 top-right,
// 2 bottom-left, 3 bottom-right) gives its colour to each of them.
const uint8_t kScatterTable[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
    {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
    {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
    {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3},
};

// The colours of the block at (x, y) change places by one table row; alpha stays.
void ScatterBlock(uint32_t* image, int32_t width, int32_t x, int32_t y)
{
    // Needs x + 1 and y + 1 inside the image; the callers' loop limits ensure that.
    uint32_t* p[4] = {image + static_cast<int64_t>(y) * width + x, nullptr, nullptr, nullptr};
    p[1] = p[0] + 1;
    p[2] = p[0] + width;
    p[3] = p[2] + 1;
    // All four pixels are saved before any is written, since each is both a source and a
    // destination. With the row {3, 2, 1, 0}, for example, the top-left and bottom-right colours
    // swap, and so do the other two.
    const uint32_t before[4] = {*p[0], *p[1], *p[2], *p[3]};
    // The runtime library's generator, which start-up seeds.
    const uint8_t* row = kScatterTable[std::rand() % 24];
    for (int32_t i = 0; i < 4; ++i) *p[i] = (before[i] & 0xFF000000u) | (before[row[i]] & 0x00FFFFFFu);
}

// The swirl's distance table, kept from call to call with the size it was made for.
int16_t* s_pSwirlDistances = nullptr;
// Both are 0 while no finished table exists. The table is shared by all swirl calls, so two of
// them must not run at the same time.
int32_t s_nSwirlWidth = 0;
int32_t s_nSwirlHeight = 0;

}  // namespace

// Read by RunPass before each pass. Both forms are meant to give the same bytes, so changing it
// should affect speed and not the picture.
uint8_t g_bCgVectorForms = 1;
void SetCgVectorForms(bool on) { g_bCgVectorForms = on ? 1 : 0; }
bool CgVectorForms() { return g_bCgVectorForms != 0; }

// ---- the passes, portable forms ------------------------------------------------------

uint32_t WeightedWindowPixel(const uint32_t* line, int64_t step, int64_t s, int64_t e, const int32_t* weights)
{
    int64_t sum[4] = {0, 0, 0, 0}, wsum = 0;
    for (int64_t q = s; q <= e; ++q) {
        const int32_t wt = weights[q - s];
        const uint32_t px = line[q * step];
        for (int32_t c = 0; c < 4; ++c) sum[c] += static_cast<int64_t>(wt) * Channel(px, c);
        wsum += wt;
    }
    // Happens when a wide kernel meets a short line. With r = 256 the weights at indexes 0..182
    // are 0, so in an area 100 pixels wide each window uses only zero weights; without this branch
    // the division below would be by 0.
    if (wsum == 0) {
        for (int32_t c = 0; c < 4; ++c) sum[c] = 0;
        for (int64_t q = s; q <= e; ++q)
            for (int32_t c = 0; c < 4; ++c) sum[c] += Channel(line[q * step], c);
        wsum = e - s + 1;
    }
    for (int32_t c = 0; c < 4; ++c) sum[c] /= wsum;
    return PackPixel(sum);
}

void BoxPassHRef(const BlurArea& a)
{
    for (int32_t y = 0; y < a.mHeight; ++y)
        BoxLine(a.mOut + static_cast<int64_t>(y) * a.mOutStride, 1, a.mIn + static_cast<int64_t>(y) * a.mInStride, 1,
                a.mWidth, a.mRadius);
}
// Runs the same line code down each column: the step between pixels is the stride, and the line
// length is the height.
void BoxPassVRef(const BlurArea& a)
{
    for (int32_t x = 0; x < a.mWidth; ++x) BoxLine(a.mOut + x, a.mOutStride, a.mIn + x, a.mInStride, a.mHeight, a.mRadius);
}
void WeightedPassHRef(const BlurArea& a)
{
    for (int32_t y = 0; y < a.mHeight; ++y)
        WeightedLine(a.mOut + static_cast<int64_t>(y) * a.mOutStride, 1, a.mIn + static_cast<int64_t>(y) * a.mInStride,
                     1, a.mWidth, a.mRadius, a.mWeights);
}
void WeightedPassVRef(const BlurArea& a)
{
    for (int32_t x = 0; x < a.mWidth; ++x)
        WeightedLine(a.mOut + x, a.mOutStride, a.mIn + x, a.mInStride, a.mHeight, a.mRadius, a.mWeights);
}

// Fills w[0..2r] with a flat top of 512 around the centre r, halving from 256 on both sides until
// the shift reaches 0. For r = 8 the top is w[6..10], then w[5] = 256, w[4] = 128, down to w[0] =
// 8, and the right side mirrors it. For r = 1 the weights are 256, 512, 256. The caller provides
// 2r + 1 entries.
void BuildWeightedKernel(int32_t r, int32_t* w)
{
    const int32_t lo = r - r / 4, hi = r + r / 4;
    for (int32_t k = lo; k <= hi; ++k) w[k] = 512;
    for (int32_t k = lo - 1, v = 256; k >= 0; --k, v >>= 1) w[k] = v;
    for (int32_t k = hi + 1, v = 256; k <= 2 * r; ++k, v >>= 1) w[k] = v;
}

// ---- the operations --------------------------------------------------------------------

int32_t BlurWeightedCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       int32_t srcWidth, int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t hasAlpha)
{
    // hasAlpha also selects the kind of pass: weighted with the blurred alpha kept, or box passes
    // with the source alpha put back.
    if (hasAlpha != 0) return RunBlur(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, v, true, kPassBoth, kFinishNone);
    return RunBlur(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, v, false, kPassBoth, kFinishSourceAlpha);
}
int32_t BlurBoxH(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                 int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t hasAlpha)
{
    return RunBlur(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, v, false, kPassH,
                   hasAlpha != 0 ? kFinishNone : kFinishSourceAlpha);
}
int32_t BlurBoxV(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                 int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t hasAlpha)
{
    return RunBlur(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, v, false, kPassV,
                   hasAlpha != 0 ? kFinishNone : kFinishSourceAlpha);
}
int32_t BlurBox(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t hasAlpha)
{
    return RunBlur(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, v, false, kPassBoth,
                   hasAlpha != 0 ? kFinishNone : kFinishSourceAlpha);
}
// Gives black with the blurred alpha whatever the last argument says, as it is ignored.
int32_t ShadowWeightedCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         int32_t srcWidth, int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t)
{
    return RunBlur(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, v, true, kPassBoth, kFinishBlack);
}
// Only with hasAlpha is the result a black shape; otherwise the call does the same as BlurBox
// without alpha, a coloured blur under the source alpha.
int32_t SoftShadowCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t srcWidth, int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t hasAlpha)
{
    return RunBlur(dst, src, x0, y0, x1, y1, srcWidth, dstWidth, v, false, kPassBoth,
                   hasAlpha != 0 ? kFinishBlack : kFinishSourceAlpha);
}

// Averages the colour of each cell of side v (at least 1) and writes it to the whole cell, while
// each pixel keeps its own alpha.
int32_t MosaicCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                 int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t)
{
    const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    const int32_t e = v > 0 ? v : 1;
    // The first column and row of cells are shortened so that a cell border falls on the middle of
    // the area. With w = 10 and e = 4, ox is 5 % 4 = 1 and the cells are 0, 1..4, 5..8 and 9, with
    // a border at 5. A remainder of 0 means the first cell is full size.
    const int32_t ox = (w / 2) % e, oy = (h / 2) % e;
    for (int32_t cy = 0; cy < h;) {
        const int32_t cy1 = std::min(h, cy == 0 && oy != 0 ? oy : cy + e);
        for (int32_t cx = 0; cx < w;) {
            const int32_t cx1 = std::min(w, cx == 0 && ox != 0 ? ox : cx + e);
            int64_t sum[4] = {0, 0, 0, 0};
            for (int32_t y = cy; y < cy1; ++y) {
                const uint32_t* s = src + static_cast<int64_t>(y0 + y) * srcWidth + x0;
                for (int32_t x = cx; x < cx1; ++x)
                    for (int32_t c = 0; c < 3; ++c) sum[c] += Channel(s[x], c);
            }
            const int64_t n = static_cast<int64_t>(cy1 - cy) * (cx1 - cx);
            for (int32_t c = 0; c < 3; ++c) sum[c] /= n;
            // sum[3] was left at 0, so the packed colour has an empty alpha byte into which each
            // pixel's own alpha can be ORed.
            const uint32_t colour = PackPixel(sum);
            for (int32_t y = cy; y < cy1; ++y) {
                const uint32_t* s = src + static_cast<int64_t>(y0 + y) * srcWidth + x0;
                uint32_t* d = dst + static_cast<int64_t>(y) * dstWidth;
                for (int32_t x = cx; x < cx1; ++x) d[x] = colour | (s[x] & 0xFF000000u);
            }
            cx = cx1;
        }
        cy = cy1;
    }
    return 0;
}

// Copies the area to dst and then shuffles colours there in place, so src is only read. Every
// block draws one random number, which makes the picture depend on the generator's state and on
// the order of the sweeps.
int32_t ScatterCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                  int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t)
{
    const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    for (int32_t y = 0; y < h; ++y)
        g_kernels.CopyBytes(reinterpret_cast<uint8_t*>(dst + static_cast<int64_t>(y) * dstWidth),
                            reinterpret_cast<const uint8_t*>(src + static_cast<int64_t>(y0 + y) * srcWidth + x0),
                            static_cast<int64_t>(w) * 4);
    // With v below 2 there is no pass and the result is a plain copy.
    const int32_t passes = v / 2;
    for (int32_t k = 0; k < passes; ++k) {
        // Blocks in a row of the forward sweep: columns k, k + 2, ... below w - 1.
        const int32_t blocksPerRow = w - k >= 2 ? (w - k) / 2 : 0;
        for (int32_t y = k; y < h - 1; y += 2)
            for (int32_t x = k; x < w - 1; x += 2) ScatterBlock(dst, dstWidth, x, y);
        // The way back starts from the right and bottom edges, so its blocks may straddle those of
        // the forward sweep and carry colours beyond one block. With w = 9 and k = 0 the forward
        // columns are 0, 2, 4, 6 and these are 7, 5, 3, 1. Counting blocks instead of testing x
        // keeps x from going below 0.
        for (int32_t y = h - 2; y >= k; y -= 2)
            for (int32_t j = 0, x = w - 2 - k; j < blocksPerRow; ++j, x -= 2) ScatterBlock(dst, dstWidth, x, y);
    }
    return 0;
}

// Each result pixel is fetched from a displaced source position, so dst must not overlap src. v is
// the height of the wave in pixels and v2 shifts its phase.
int32_t WaveCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
               int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t v2, int32_t kind)
{
    const float k = 0.017453292f;
    // Kind 1 moves pixels only sideways, kind 2 only up or down, and any other kind both ways.
    const double ah = kind == 2 ? 0.0 : v, av = kind == 1 ? 0.0 : v;
    for (int32_t y = y0; y <= y1; ++y) {
        // The sideways shift depends on the row alone, so it is computed once per row. Row plus v2
        // acts as an angle in degrees, repeating every 360 rows, and the cast cuts toward zero:
        // with v = 10 and v2 = 0, row 45 gives 7.07, so 7, and row 225 gives -7.
        const int64_t dx = static_cast<int64_t>(ah * std::sin(static_cast<double>(static_cast<float>(int64_t{y} + v2) * k)));
        uint32_t* d = dst + static_cast<int64_t>(y - y0) * dstWidth;
        for (int32_t x = x0; x <= x1; ++x) {
            const int64_t dy =
                static_cast<int64_t>(av * std::cos(static_cast<double>(static_cast<float>(int64_t{x} + v2) * k)));
            int64_t sx = x + dx;
            if (sx < 0) sx = 0;
            else if (sx > x1) sx = x1 > 0 ? x1 - 1 : 0;
            const int64_t sy = std::clamp<int64_t>(y + dy, y0, y1);
            d[x - x0] = src[sy * srcWidth + sx];
        }
    }
    return 0;
}

// Turns each pixel about the middle of the area by an angle that is v tenths of a degree at the
// centre and fades with distance. It looks up the source for each result pixel, so no holes
// appear, but dst must not overlap src. Returns -1 after reporting when memory runs out.
int32_t SwirlCg(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                int32_t, int32_t dstWidth, int32_t, int32_t v, int32_t)
{
    const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    const int32_t cx = w / 2, cy = h / 2;
    // One entry per whole pixel of distance, up to the corners. For 300 x 400 the diagonal is 500
    // and n = 251, while the farthest corner lies at distance 250, the last index.
    const int32_t n = static_cast<int32_t>((std::hypot(static_cast<double>(w), static_cast<double>(h)) + 1) * 0.5 + 1);
    int32_t* table = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n) * 2 * sizeof(int32_t)));
    if (table == nullptr) {
        ReportError(104030, 1, "");
        return -1;
    }
    // Distances depend only on the size, so they are kept for the next call; the sine and cosine
    // tables depend on v as well and are built each time.
    if (s_pSwirlDistances == nullptr || s_nSwirlWidth != w || s_nSwirlHeight != h) {
        std::free(s_pSwirlDistances);
        s_pSwirlDistances = static_cast<int16_t*>(std::malloc(static_cast<size_t>(w) * h * sizeof(int16_t)));
        // The size is cleared until the table is filled, so after a failed allocation the next
        // call builds it again.
        s_nSwirlWidth = s_nSwirlHeight = 0;
        if (s_pSwirlDistances == nullptr) {
            std::free(table);
            ReportError(104030, 1, "");
            return -1;
        }
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double dist = std::hypot(static_cast<double>(std::abs(x - cx)), static_cast<double>(std::abs(y - cy)));
                s_pSwirlDistances[static_cast<int64_t>(y) * w + x] = static_cast<int16_t>(std::min(dist, 32767.0));
            }
        s_nSwirlWidth = w;
        s_nSwirlHeight = h;
    }
    int32_t* cosT = table;
    int32_t* sinT = table + n;
    // The angle falls evenly from v / 10 at entry 0 to v / (10 n) at the last, so the corners
    // hardly turn. With v = 900 and n = 251 that is from 90 degrees to about 0.36.
    const double step = v / (10.0 * n);
    double angle = v / 10.0;
    for (int32_t i = 0; i < n; ++i, angle -= step) {
        // Fixed point with 256 as 1.0; the shifts by 8 below take the factor out again.
        cosT[i] = static_cast<int32_t>(std::cos(angle * 0.017453292519444445) * 256);
        sinT[i] = static_cast<int32_t>(std::sin(angle * 0.017453292519444445) * 256);
    }
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* d = dst + static_cast<int64_t>(y) * dstWidth;
        const int16_t* dist = s_pSwirlDistances + static_cast<int64_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t i = std::min<int32_t>(dist[x], n - 1);
            // Rotates the offset from the centre and clamps it to the area, so positions turned
            // outside repeat the edge pixels. The products are 64-bit, and x0 and y0 are added
            // only when src is read.
            const int64_t sx = std::clamp<int64_t>(
                cx + ((static_cast<int64_t>(cy - y) * sinT[i] + static_cast<int64_t>(x - cx) * cosT[i]) >> 8), 0, w - 1);
            const int64_t sy = std::clamp<int64_t>(
                cy + ((static_cast<int64_t>(x - cx) * sinT[i] + static_cast<int64_t>(y - cy) * cosT[i]) >> 8), 0, h - 1);
            d[x] = src[(y0 + sy) * srcWidth + x0 + sx];
        }
    }
    // Only the angle table is released; the distance table stays for later calls.
    std::free(table);
    return 0;
}
