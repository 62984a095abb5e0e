// The scalers: the sharpen table, the tables of telling sizes, black where
// the source ends, the pooled bilinear against the single one, the vector
// forms against the portable ones, and one-row and one-column images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "compositor/frame_calls.h"
#include "compositor/scalers.h"
#include "include/worker_job.h"

namespace {

// A pixel buffer as every image has it: the spare row and pixel included,
// allocated to the byte so that a read past them is caught.
struct Image {
    int32_t mW, mH;
    uint8_t* mBytes;
    Image(int32_t w, int32_t h, uint32_t seed) : mW(w), mH(h)
    {
        // A 2 by 2 image takes 16 bytes of pixels, 8 for the spare row and 4 for the spare pixel,
        // 28 in all.
        const size_t n = static_cast<size_t>(w) * 4 * h + static_cast<size_t>(w) * 4 + 4;
        mBytes = static_cast<uint8_t*>(std::malloc(n));
        // The spare bytes get noise as well, and a fixed seed gives the same picture on every run.
        std::mt19937 rng(seed);
        for (size_t i = 0; i < n; ++i) mBytes[i] = static_cast<uint8_t>(rng());
    }
    ~Image() { std::free(mBytes); }
    // Both copies would free the same mBytes, so copying is ruled out.
    Image(const Image&) = delete;
    uint32_t Pixel(int32_t x, int32_t y) const
    {
        uint32_t p;
        std::memcpy(&p, mBytes + (static_cast<size_t>(y) * mW + x) * 4, 4);
        return p;
    }
};

// Filled with 0xCD so that a pixel the scaler skipped differs from one it cleared to 0. Unlike
// Image, there is no spare row or pixel here.
std::vector<uint8_t> Dest(int32_t w, int32_t h) { return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0xCD); }

// The buffer doesn't know its shape: w must be the width it was made with, and x and y are not
// checked.
uint32_t PixelOf(const std::vector<uint8_t>& d, int32_t w, int32_t x, int32_t y)
{
    uint32_t p;
    std::memcpy(&p, d.data() + (static_cast<size_t>(y) * w + x) * 4, 4);
    return p;
}

class Scalers : public ::testing::Test {
protected:
    // The vector switch and the worker count are globals that outlive a test. The workers are
    // stopped while g_nWorkers still holds the count they were started with. This also runs after
    // tests that started none.
    void TearDown() override
    {
        SetScalerVectorForms(true);
        StopWorkerThreads();
        g_nWorkers = 1;
    }
};

}  // namespace

TEST_F(Scalers, SharpenTableRows)
{
    Image src(2, 2, 1);
    std::vector<uint8_t> d = Dest(3, 3);
    ScaleImageBilinear(d.data(), src.mBytes, 0, 0, 100, 100, 2, 2, 300, 300);
    ScaleImageBilinearAlt(d.data(), src.mBytes, 0, 0, 100, 100, 2, 2, 300, 300);
    // Each row fits 128 + (f - 128) x 1.25, rounded down and held to 0..255: 64 gives 48, 127
    // gives 126.75 and so 126, and 230 gives 255.5 and so 255.
    const std::pair<int, int> rows[] = {{0, 0},     {26, 0},    {27, 1},    {64, 48},   {127, 126},
                                        {128, 128}, {192, 208}, {229, 254}, {230, 255}, {255, 255}};
    for (auto [f, v] : rows) {
        EXPECT_EQ(g_sharpenTable[f], v) << f;
        EXPECT_EQ(g_sharpenTableAlt[f], v) << f;
    }
}

TEST_F(Scalers, TablesOfTellingSizes)
{
    Image src(640, 480, 2);
    std::vector<uint8_t> d = Dest(1280, 960);
    // Bilinear 640 -> 1280: the last column falls on the last source column,
    // column 1 at 639 x 256 / 1279 = 127 (sharpened to 126).
    ScaleImageBilinear(d.data(), src.mBytes, 0, 0, 63900, 47900, 640, 480, 128000, 96000);
    // After a bilinear call the entries count in 256ths of a source column, the low byte being the
    // sharpened fraction. The nearest call below refills the same table with plain column numbers,
    // so these checks must come before it.
    EXPECT_EQ(g_scaleColumns[1279], 639 * 256);
    EXPECT_EQ(g_scaleColumns[1], 126);
    EXPECT_EQ(g_scaleColumns[0], 0);
    // The corner falls exactly on a source pixel with no fraction, so nothing is blended in and
    // all four bytes must match.
    EXPECT_EQ(PixelOf(d, 1280, 1279, 959), src.Pixel(639, 479));
    EXPECT_EQ(PixelOf(d, 1280, 0, 0), src.Pixel(0, 0));
    // Nearest 640 -> 1280: every source column twice; 640 -> 320: every second one.
    ScaleImageNearest(d.data(), src.mBytes, 0, 0, 639, 479, 640, 480, 1280, 960);
    for (int32_t i = 0; i < 1280; ++i) ASSERT_EQ(g_scaleColumns[i], i / 2) << i;
    EXPECT_EQ(PixelOf(d, 1280, 1001, 3), src.Pixel(500, 1));
    std::vector<uint8_t> half = Dest(320, 240);
    ScaleImageNearest(half.data(), src.mBytes, 0, 0, 639, 479, 640, 480, 320, 240);
    for (int32_t i = 0; i < 320; ++i) ASSERT_EQ(g_scaleColumns[i], 2 * i) << i;
    EXPECT_EQ(PixelOf(half, 320, 7, 5), src.Pixel(14, 10));
}

TEST_F(Scalers, SourceLeftOfZeroLeavesBlackColumns)
{
    Image src(64, 16, 3);
    for (size_t i = 0; i < 64 * 16; ++i) src.mBytes[i * 4 + 3] = 0xFF;  // opaque, so black shows
    std::vector<uint8_t> d = Dest(64, 16);
    // Source from x = -8: the destination columns before source column 0 are cleared.
    ScaleImageNearest(d.data(), src.mBytes, -8, 0, 55, 15, 64, 16, 64, 16);
    // Comparing the two conditions checks both sides at once: columns 0 to 7 must be 0 and columns
    // 8 to 63 must not be.
    for (int32_t x = 0; x < 64; ++x) EXPECT_EQ(PixelOf(d, 64, x, 3) == 0, x < 8) << x;
    EXPECT_EQ(PixelOf(d, 64, 8, 3), src.Pixel(0, 3));
    for (bool vector : {false, true}) {
        SetScalerVectorForms(vector);
        std::vector<uint8_t> b = Dest(64, 16);
        // The bilinear scalers take hundredths: -800 to 5500 is the same span, columns -8 to 55,
        // as in the nearest call above.
        ScaleImageBilinear(b.data(), src.mBytes, -800, 0, 5500, 1500, 64, 16, 6400, 1600);
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(PixelOf(b, 64, x, 5), 0u) << x;
        EXPECT_NE(PixelOf(b, 64, 9, 5), 0u);
        // Rows past the source's end are cleared too.
        std::vector<uint8_t> t = Dest(16, 16);
        // Source rows 8 to 23 of an image that ends at row 15: destination row 0 reads row 8,
        // while row 15 would need row 23.
        ScaleImageBilinear(t.data(), src.mBytes, 0, 800, 1500, 2300, 64, 16, 1600, 1600);
        EXPECT_EQ(PixelOf(t, 16, 3, 15), 0u);
        EXPECT_NE(PixelOf(t, 16, 3, 0), 0u);
    }
}

TEST_F(Scalers, VectorFormsGiveThePortableBytesAndThePoolStaysWithinOne)
{
    // Doubling, enlarging by one and a half, shrinking, equal size, wider but lower, down to one
    // pixel, and up from one pixel.
    struct Case {
        int32_t mSrcW, mSrcH, mDstW, mDstH;
    } cases[] = {{640, 480, 1280, 960}, {128, 72, 192, 108}, {100, 80, 37, 29}, {33, 17, 33, 17},
                 {7, 5, 300, 3},        {2, 2, 1, 1},        {1, 1, 9, 9}};
    // The count is set before the threads start; TearDown stops them and puts it back to 1.
    g_nWorkers = 3;
    ASSERT_EQ(StartWorkerThreads(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mSrcW) + "x" + std::to_string(c.mSrcH) + " -> " + std::to_string(c.mDstW) + "x" +
                     std::to_string(c.mDstH));
        Image src(c.mSrcW, c.mSrcH, static_cast<uint32_t>(c.mSrcW * 7 + c.mDstW));
        // The last source column and row, inclusive, in hundredths: 640 columns give 63900, and a
        // single column gives 0, a span with no length.
        const int32_t x1 = (c.mSrcW - 1) * 100, y1 = (c.mSrcH - 1) * 100;
        auto run = [&](void (*fn)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, int32_t),
                       bool vector) {
            SetScalerVectorForms(vector);
            // A fresh buffer for each run, so bytes left by another form can't hide a pixel that
            // was never written.
            std::vector<uint8_t> d = Dest(c.mDstW, c.mDstH);
            fn(d.data(), src.mBytes, 0, 0, x1, y1, c.mSrcW, c.mSrcH, c.mDstW * 100, c.mDstH * 100);
            return d;
        };
        const std::vector<uint8_t> ref = run(ScaleImageBilinear, false);
        EXPECT_EQ(run(ScaleImageBilinear, true), ref);
        EXPECT_EQ(run(ScaleImageBilinearAlt, true), ref);
        // The pooled scaler must agree with itself to the byte in both forms, but with the single
        // one only to within 1 in each channel, alpha included.
        const std::vector<uint8_t> mt = run(ScaleImageBilinearMt, false);
        EXPECT_EQ(run(ScaleImageBilinearMt, true), mt);
        int32_t worst = 0;
        for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(int32_t(ref[i]) - int32_t(mt[i])));
        EXPECT_LE(worst, 1);
        // Nearest: the row-copying form gives the portable bytes.
        SetScalerVectorForms(false);
        std::vector<uint8_t> n0 = Dest(c.mDstW, c.mDstH), n1 = Dest(c.mDstW, c.mDstH);
        ScaleImageNearest(n0.data(), src.mBytes, 0, 0, c.mSrcW - 1, c.mSrcH - 1, c.mSrcW, c.mSrcH, c.mDstW, c.mDstH);
        SetScalerVectorForms(true);
        ScaleImageNearest(n1.data(), src.mBytes, 0, 0, c.mSrcW - 1, c.mSrcH - 1, c.mSrcW, c.mSrcH, c.mDstW, c.mDstH);
        EXPECT_EQ(n0, n1);
    }
}

TEST_F(Scalers, OneRowAndOneColumnImages)
{
    // Read to the byte under the address sanitizer: nothing beyond the spare
    // row and pixel is touched, whichever way the image is scaled.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 40}, {40, 1}};
    const std::pair<int32_t, int32_t> targets[] = {{1, 1}, {3, 90}, {90, 3}, {64, 64}};
    for (auto [sw, sh] : sizes) {
        Image src(sw, sh, 9);
        for (auto [dw, dh] : targets) {
            for (bool vector : {false, true}) {
                SetScalerVectorForms(vector);
                std::vector<uint8_t> d = Dest(dw, dh);
                ScaleImageBilinear(d.data(), src.mBytes, 0, 0, (sw - 1) * 100, (sh - 1) * 100, sw, sh, dw * 100, dh * 100);
                EXPECT_EQ(PixelOf(d, dw, 0, 0), src.Pixel(0, 0));
                // This test starts no workers of its own. The result isn't compared, since the
                // nearest call writes over the same buffer; the call is here for the memory it
                // touches.
                ScaleImageBilinearMt(d.data(), src.mBytes, 0, 0, (sw - 1) * 100, (sh - 1) * 100, sw, sh, dw * 100, dh * 100);
                ScaleImageNearest(d.data(), src.mBytes, 0, 0, sw - 1, sh - 1, sw, sh, dw, dh);
                // The expected source pixel is looked up in the tables the nearest call has just
                // filled, so this checks that the image follows them, not that their entries are
                // right.
                EXPECT_EQ(PixelOf(d, dw, dw - 1, dh - 1), src.Pixel(g_scaleColumns[dw - 1], g_scaleRows[dh - 1]));
            }
        }
    }
}

TEST_F(Scalers, DestinationsBeyondTheTablesAreRefused)
{
    Image src(4, 4, 5);
    // Room for four pixels only, far less than the first two calls ask for, so a refusal has to
    // come before the first write.
    std::vector<uint8_t> d(16, 0xAB);
    ScaleImageNearest(d.data(), src.mBytes, 0, 0, 3, 3, 4, 4, kScalerTableSize + 1, 1);
    ScaleImageBilinear(d.data(), src.mBytes, 0, 0, 300, 300, 4, 4, 100, (kScalerTableSize + 1) * 100);
    // A destination width of zero is refused as well, not only one that is too large.
    ScaleImageBilinearMt(d.data(), src.mBytes, 0, 0, 300, 300, 4, 4, 0, 100);
    for (uint8_t b : d) EXPECT_EQ(b, 0xAB);  // nothing written
}
