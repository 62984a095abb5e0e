// Resampling and rotation worked by hand from their formulas, and the
// choice of the result buffer.
#include "cg/cg_fixture.h"
#include "cg/cg_kernels.h"
#include "include/worker_job.h"

namespace {

using ResampleTest = CgOpTest;
CG_KERNEL_LEVELS(ResampleTest);

TEST_P(ResampleTest, BicubicFromTwoByTwo)
{
    // Source offsets 0, 0.5, 1 and 1.5 pixels; the tap left of column 0 on
    // row 0 is outside the buffer, the one right of column 1 reads the next
    // row's first pixel.
    ObjectNode* a = Layer("a", 2, 2, Greys({0, 90, 180, 255}));
    ASSERT_EQ(ResampleCg(a, nullptr, 0, 0, 100, 100, 400, 400, 0, ResampleModeBicubic), 0);
    ASSERT_EQ(Size(a), (std::vector<int32_t>{4, 4}));
    const std::vector<uint32_t> px = Pixels(a);
    EXPECT_EQ(px[0], Grey(0));
    EXPECT_EQ(px[1], Grey(30));   // (160 x 0 + 160 x 90 - 32 x 180) / 288
    EXPECT_EQ(px[2], Grey(90));
    EXPECT_EQ(px[4], Grey(90));   // (160 x 0 + 160 x 180) / 320
    // Rows whose source row lies above the picture are cleared.
    ObjectNode* b = Layer("b", 2, 2, Greys({0, 90, 180, 255}));
    ASSERT_EQ(ResampleCg(b, nullptr, 0, -100, 100, 0, 200, 200, 0, ResampleModeBicubic), 0);
    EXPECT_EQ(Pixels(b)[0], 0u);
    EXPECT_EQ(Pixels(b)[1], 0u);
    EXPECT_EQ(Pixels(b)[2], Grey(0));
}

TEST_P(ResampleTest, LanczosOnePixelAndTheWholeSource)
{
    // One tap of weight 65536 over 1 + 65536: each pass takes 1 off a channel;
    // alpha above 252 becomes 255.
    ObjectNode* one = Layer("one", 1, 1, {Argb(255, 30, 20, 10)});
    ASSERT_EQ(ResampleCg(one, nullptr, 0, 0, 0, 0, 100, 100, 0, ResampleModeLanczos2), 0);
    EXPECT_EQ(Pixels(one), (std::vector<uint32_t>{Argb(255, 28, 18, 8)}));
    // The rectangle is not used.
    std::vector<uint32_t> img;
    for (uint32_t i = 0; i < 6 * 4; ++i) img.push_back(Argb(200 + i, i * 9, 255 - i * 7, i * 3));
    ObjectNode* a = Layer("a", 6, 4, img, 1);
    ObjectNode* b = Layer("b", 6, 4, img, 1);
    ASSERT_EQ(ResampleCg(a, nullptr, 0, 0, 500, 300, 300, 200, 0, ResampleModeLanczos2), 0);
    ASSERT_EQ(ResampleCg(b, nullptr, 100, 100, 100, 100, 300, 200, 0, ResampleModeLanczos2), 0);
    EXPECT_EQ(Size(a), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(Pixels(a), Pixels(b));
    // Targets of one to three pixels reach far beyond the source: every tap
    // is reflected or clamped into it.
    for (int32_t t = 1; t <= 3; ++t) {
        ObjectNode* c = Layer("c" + std::to_string(t), 7, 5, img, 1);
        ASSERT_EQ(ResampleCg(c, nullptr, 0, 0, 0, 0, t * 100, t * 100, 0, ResampleModeLanczos2), 0);
        EXPECT_EQ(Size(c), (std::vector<int32_t>{t, t}));
    }
}

TEST_P(ResampleTest, ParallelBilinearSupersamplesTwoByTwo)
{
    // 2 x 1 to 2 x 1: each target pixel averages the samples at c and
    // c + 0.5; the last one reads the spare pixel (cleared here).
    for (int32_t workers : {1, 2, 4}) {
        g_nWorkers = workers;
        ObjectNode* a = Layer("a" + std::to_string(workers), 2, 1, Greys({0, 200}));
        ASSERT_EQ(ResampleCg(a, nullptr, 0, 0, 100, 0, 200, 100, 0, ResampleModeBilinearParallel), 0);
        EXPECT_EQ(Pixels(a), (std::vector<uint32_t>{Grey(50), Grey(150, 191)})) << workers << " workers";
    }
    g_nWorkers = 1;
    // Rows that map outside the source are cleared, the others drawn.
    ObjectNode* b = Layer("b", 2, 2, Greys({10, 10, 10, 10}));
    ASSERT_EQ(ResampleCg(b, nullptr, 0, -100, 100, 100, 200, 300, 0, ResampleModeBilinearParallel), 0);
    EXPECT_EQ(Pixels(b)[0], 0u);
    EXPECT_EQ(Pixels(b)[2] & 0xFFFFFF, 0x0A0A0Au);
}

TEST_P(ResampleTest, NearestAndBilinearThroughThePresentationScalers)
{
    // Nearest reads what the layer shows (here its tone copy): 2 to 4 takes each column twice.
    ObjectNode* a = Layer("a", 2, 1, {Grey(1), Grey(2)});
    GiveToneCopy(a, {Grey(7), Grey(9)});
    ASSERT_EQ(ResampleCg(a, nullptr, 0, 0, 100, 0, 400, 100, 0, ResampleModeNearest), 0);
    EXPECT_EQ(Pixels(a), (std::vector<uint32_t>{Grey(7), Grey(7), Grey(9), Grey(9)}));
    // Bilinear at the same size, first and last pixels on the source's: a copy.
    const std::vector<uint32_t> img = {Grey(10), Argb(30, 1, 2, 3), Grey(250), Grey(0, 0), Grey(77), Argb(9, 200, 100, 50)};
    for (uint8_t sse : {0, 1}) {
        const uint8_t saved = g_bAllowSse;
        g_bAllowSse = sse;
        ObjectNode* b = Layer("b" + std::to_string(sse), 3, 2, img);
        ASSERT_EQ(ResampleCg(b, nullptr, 0, 0, 200, 100, 300, 200, 0, ResampleModeBilinear), 0);
        EXPECT_EQ(Pixels(b), img) << "SSE allowed " << int{sse};
        g_bAllowSse = saved;
    }
}

TEST_P(ResampleTest, ResultBuffers)
{
    // A second CG of the target size is written in its own buffer.
    ObjectNode* a = Layer("a", 4, 4, std::vector<uint32_t>(16, Grey(60)), 1);
    ObjectNode* b = Layer("b", 2, 2, {});
    uint32_t* kept = Rec(b)->mOwnedPixels;
    ASSERT_EQ(ResampleCg(a, b, 0, 0, 300, 300, 200, 200, 1, ResampleModeBicubic), 0);
    EXPECT_EQ(Rec(b)->mOwnedPixels, kept);
    EXPECT_EQ(Pixels(b), std::vector<uint32_t>(4, Grey(60)));
    EXPECT_EQ(Rec(b)->mHasAlpha, 1);
    // A GPU-flagged second CG with a larger buffer keeps it at the new size.
    ObjectNode* g = Layer("g", 5, 5, {});
    Rec(g)->mGpuFlag = 1;
    kept = Rec(g)->mOwnedPixels;
    ASSERT_EQ(ResampleCg(a, g, 0, 0, 300, 300, 300, 200, 1, ResampleModeBicubic), 0);
    EXPECT_EQ(Rec(g)->mOwnedPixels, kept);
    EXPECT_EQ(Size(g), (std::vector<int32_t>{3, 2}));
    // The same CG as source and target takes a new buffer.
    ObjectNode* c = Layer("c", 2, 2, Greys({1, 2, 3, 4}));
    ASSERT_EQ(ResampleCg(c, c, 0, 0, 100, 100, 200, 200, 1, ResampleModeBicubic), 0);
    EXPECT_EQ(Pixels(c), Greys({1, 2, 3, 4}));
    // A mode without a kernel leaves the CG as it was.
    for (int32_t mode : {20, 22, 30, 32, 40, 50, 52, 0}) {
        ASSERT_EQ(ResampleCg(c, nullptr, 0, 0, 100, 100, 300, 300, 0, mode), 0);
        EXPECT_EQ(Size(c), (std::vector<int32_t>{2, 2})) << "mode " << mode;
    }
}

TEST_P(ResampleTest, RotationAtTheStraightAngles)
{
    // a b c / d e f / g h i as greys 1..9.
    const std::vector<uint32_t> sq = Greys({1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Case {
        const char* mWhat;
        int32_t mKernel;   // 0 clear, 1 keep, 2 bilinear
        int32_t mAngle;
        std::vector<uint32_t> mOut;
    };
    const Case cases[] = {
        {"90 clear", 0, 90, Greys({3, 6, 9, 2, 5, 8, 1, 4, 7})},
        {"90 keep clears the columns from w/2 + h/2", 1, 90, {Grey(3), Grey(6), 0, Grey(2), Grey(5), 0, Grey(1), Grey(4), 0}},
        {"90 bilinear is nearest", 2, 90, Greys({3, 6, 9, 2, 5, 8, 1, 4, 7})},
        {"270", 0, 270, Greys({7, 4, 1, 8, 5, 2, 9, 6, 3})},
        {"-90 is 270", 2, -90, Greys({7, 4, 1, 8, 5, 2, 9, 6, 3})},
        {"180 clear", 0, 180, Greys({9, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"180 keep", 1, -180, Greys({9, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"180 bilinear", 2, 540, Greys({9, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"360 copies", 1, 360, sq},
        {"0 copies", 2, 0, sq},
    };
    for (const Case& c : cases) {
        ObjectNode* cg = Layer("r" + std::to_string(mKey), 3, 3, sq, 0);
        const int32_t r = c.mKernel == 2 ? RotateCgBilinear(cg, nullptr, 0, 0, 0, 0, c.mAngle, 0)
                                         : RotateCg(cg, nullptr, 0, 0, 0, 0, c.mAngle, 0, 11 + c.mKernel);
        ASSERT_EQ(r, 0) << c.mWhat;
        EXPECT_EQ(Pixels(cg), c.mOut) << c.mWhat;
        EXPECT_EQ(Rec(cg)->mHasAlpha, c.mAngle % 180 != 0 ? 1 : 0) << c.mWhat;
    }
}

TEST_P(ResampleTest, RotationTargets)
{
    const std::vector<uint32_t> img(4 * 4, Grey(200));
    // 45 degrees into a new buffer: corners outside the turned picture are
    // transparent black in every kernel, and the flag is set.
    for (int32_t mode : {11, 12}) {
        ObjectNode* cg = Layer("n" + std::to_string(mode), 4, 4, img);
        ASSERT_EQ(RotateCg(cg, nullptr, 0, 0, 0, 0, 45, 0, mode), 0);
        EXPECT_EQ(Pixels(cg)[0], 0u) << mode;
        EXPECT_EQ(Rec(cg)->mHasAlpha, 1);
    }
    // A second CG of the same size is written in place: the kept pixels keep
    // what it held.
    ObjectNode* a = Layer("a", 4, 4, img);
    ObjectNode* b = Layer("b", 4, 4, std::vector<uint32_t>(16, Grey(77)));
    uint32_t* kept = Rec(b)->mOwnedPixels;
    ASSERT_EQ(RotateCg(a, b, 0, 0, 0, 0, 45, 1, 12), 0);
    EXPECT_EQ(Rec(b)->mOwnedPixels, kept);
    EXPECT_EQ(Pixels(b)[0], Grey(77));
    EXPECT_EQ(Pixels(b)[5], Grey(200));
    // A mode other than 11 and 12 draws nothing.
    ObjectNode* c = Layer("c", 3, 1, Greys({1, 2, 3}));
    ASSERT_EQ(RotateCg(c, nullptr, 0, 0, 0, 0, 180, 0, 13), 0);
    EXPECT_EQ(Pixels(c), Greys({1, 2, 3}));
    // The same CG named twice turns from its own picture.
    ASSERT_EQ(RotateCgBilinear(c, c, 0, 0, 0, 0, 180, 1), 0);
    EXPECT_EQ(Pixels(c), Greys({3, 2, 1}));
}

}  // namespace
