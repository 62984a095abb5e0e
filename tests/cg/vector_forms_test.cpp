// The vector forms of the heavy operations against the portable forms, byte
// for byte, on random images of odd sizes.
#include <functional>
#include <random>

#include "cg/cg_fixture.h"
#include "compositor/frame_calls.h"
#include "include/worker_job.h"

namespace {

// Runs blurs, shadows, resampling and rotation twice on the same random picture, once in the
// portable and once in the vector form, and asks for identical pixels. RandomImage makes the
// picture, and Compare switches the form, builds a new layer for each run and compares size and
// pixels. The switch is global, so it has to be set before the operation is called. The worker
// test does its own loop, since it holds the results for several thread counts against a single
// reference.
class VectorFormTest : public CgOpTest {
protected:
    std::vector<uint32_t> RandomImage(int32_t w, int32_t h, bool smooth)
    {
        std::vector<uint32_t> img(static_cast<size_t>(w) * h);
        // The ramp runs from 0 to 255 across a row; a width of 1 divides by 1 instead of by zero.
        for (size_t i = 0; i < img.size(); ++i) {
            // Smooth ramps with noise, or pure noise with every alpha.
            const uint32_t base = smooth ? static_cast<uint32_t>((i % w) * 255 / (w > 1 ? w - 1 : 1)) : 0;
            const uint32_t noise = mRandom();
            // In the smooth case alpha stays within 248 to 255. The second channel may wrap at the
            // bright end, 250 + 10 becoming 4, while the last reaches at most 127 + 3 = 130. The
            // noise thus leaves neighbours slightly different without hiding the ramp.
            img[i] = smooth ? Argb(255 - (noise & 7), (base + (noise >> 8 & 15)) & 255, 255 - base, (base / 2) + (noise >> 16 & 3))
                            : noise;
        }
        return img;
    }
    // Runs op on a fresh layer with the portable and the vector forms; both
    // results must be equal.
    void Compare(const std::string& what, int32_t w, int32_t h, const std::vector<uint32_t>& img, uint8_t hasAlpha,
                 const std::function<int32_t(ObjectNode*)>& op)
    {
        std::vector<uint32_t> out[2];
        std::vector<int32_t> size[2];
        for (int32_t vec = 0; vec < 2; ++vec) {
            SetCgVectorForms(vec == 1);
            // The operation changes the CG it is given, so the second run needs a layer built from
            // the untouched img.
            ObjectNode* cg = Layer("v" + std::to_string(mKey), w, h, img, hasAlpha);
            ASSERT_EQ(op(cg), 0) << what;
            out[vec] = Pixels(cg);
            size[vec] = Size(cg);
        }
        // Back to the portable forms before the checks, so that a failed one does not leave the
        // vector forms on.
        SetCgVectorForms(false);
        EXPECT_EQ(size[0], size[1]) << what;
        // This must stop the function when the counts differ, as the loop below uses one index for
        // both results.
        ASSERT_EQ(out[0].size(), out[1].size()) << what;
        size_t diffs = 0, first = 0;
        for (size_t i = 0; i < out[0].size(); ++i)
            if (out[0][i] != out[1][i] && diffs++ == 0) first = i;
        // The count goes up for each differing pixel, but first is kept from the first of them
        // only. The message is put together only on failure, so an empty result is not indexed
        // here.
        EXPECT_EQ(diffs, 0u) << what << ": first at " << first << " " << std::hex << out[0][first] << " vs "
                             << out[1][first];
    }
    // The seed is fixed and googletest builds a new fixture for each test, so a failure comes back
    // with the same pictures. Adding a RandomImage call changes the pictures made after it in that
    // test.
    std::mt19937 mRandom{12345};
};
CG_KERNEL_LEVELS(VectorFormTest);

TEST_P(VectorFormTest, BlursAndShadows)
{
    // A radius of 256 is larger than each side here but the 300, so the blurs also meet windows
    // that reach past both edges.
    const int32_t sizes[][2] = {{37, 23}, {5, 41}, {64, 3}, {1, 9}, {300, 17}};
    for (const auto& s : sizes) {
        for (bool smooth : {true, false}) {
            const std::vector<uint32_t> img = RandomImage(s[0], s[1], smooth);
            for (int32_t op : {CgOpBlurWeighted, CgOpBlurBoxHorizontal, CgOpBlurBoxVertical, CgOpBlurBoxBoth,
                               CgOpShadowWeighted, CgOpSoftShadow}) {
                for (int32_t r : {1, 2, 4, 8, 13, 256}) {
                    for (uint8_t alpha : {0, 1}) {
                        const std::string what = "op " + std::to_string(op) + " r " + std::to_string(r) + " alpha " +
                                                 std::to_string(alpha) + " size " + std::to_string(s[0]) + "x" +
                                                 std::to_string(s[1]);
                        // Sometimes a rectangle inside the CG.
                        const int64_t x0 = s[0] > 4 ? 1 : 0, y1 = s[1] > 4 ? s[1] - 2 : s[1] - 1;
                        // For 37x23 the rectangle goes from (1, 0) to (36, 21), leaving out the
                        // first column and the last row; for 1x9 it goes from (0, 0) to (0, 7).
                        Compare(what, s[0], s[1], img, alpha, [&](ObjectNode* cg) {
                            return ApplyCgPixelOp(op, cg, nullptr, x0, 0, s[0] - 1, y1, r, 0, 0, 0);
                        });
                    }
                }
            }
        }
    }
}

TEST_P(VectorFormTest, Resamplers)
{
    struct Case {
        int32_t mW, mH;        // source
        int32_t mTw, mTh;      // target
        int64_t mRect[4];      // hundredths
    };
    // 3600 is column 36.00, the last of a 37-wide source. The third case starts at -2.50 and ends
    // at 41.00, beyond both sides of the source, and the last one gives its corners in reverse,
    // from (12, 10) to (0, 0).
    const Case cases[] = {
        {37, 23, 53, 31, {0, 0, 3600, 2200}},   {37, 23, 11, 7, {0, 0, 3600, 2200}},
        {37, 23, 40, 40, {-250, 130, 4100, 1900}}, {17, 29, 3, 2, {300, 100, 900, 2800}},
        {9, 9, 1, 1, {0, 0, 800, 800}},          {9, 9, 2, 3, {0, 0, 800, 800}},
        {50, 4, 77, 9, {0, 0, 4900, 300}},       {13, 11, 26, 22, {1200, 1000, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> img = RandomImage(c.mW, c.mH, true);
        for (int32_t mode : {ResampleModeBicubic, ResampleModeLanczos2, ResampleModeBilinearParallel}) {
            const std::string what = "mode " + std::to_string(mode) + " " + std::to_string(c.mW) + "x" +
                                     std::to_string(c.mH) + " to " + std::to_string(c.mTw) + "x" + std::to_string(c.mTh);
            Compare(what, c.mW, c.mH, img, 1, [&](ObjectNode* cg) {
                // The target size is in hundredths as well, so 53 goes in as 5300.
                return ResampleCg(cg, nullptr, c.mRect[0], c.mRect[1], c.mRect[2], c.mRect[3], c.mTw * 100, c.mTh * 100,
                                  0, mode);
            });
        }
    }
}

TEST_P(VectorFormTest, ParallelBilinearOverOneToFourWorkers)
{
    const std::vector<uint32_t> img = RandomImage(61, 35, false);
    std::vector<uint32_t> first;
    for (int32_t workers = 1; workers <= 4; ++workers) {
        // The count is set before the threads start, and they are stopped at the end of each round
        // so that the next can start with another number.
        g_nWorkers = workers;
        ASSERT_EQ(StartWorkerThreads(), 0);
        for (int32_t vec = 0; vec < 2; ++vec) {
            SetCgVectorForms(vec == 1);
            ObjectNode* cg = Layer("w" + std::to_string(mKey), 61, 35, img, 1);
            ASSERT_EQ(ResampleCg(cg, nullptr, 0, 0, 6000, 3400, 9700, 5300, 0, ResampleModeBilinearParallel), 0);
            // The portable run with one worker becomes the reference. The other seven must match
            // it, so neither the split among threads nor the vector form may change a pixel.
            if (first.empty()) first = Pixels(cg);
            EXPECT_EQ(Pixels(cg), first) << workers << " workers, vector " << vec;
        }
        StopWorkerThreads();
    }
    g_nWorkers = 1;
}

TEST_P(VectorFormTest, Rotations)
{
    const int32_t sizes[][2] = {{37, 23}, {8, 31}, {1, 1}, {64, 64}};
    for (const auto& s : sizes) {
        const std::vector<uint32_t> img = RandomImage(s[0], s[1], false);
        // The right angles stand next to 89 and 91, where a small difference in rounding would
        // show; -17 tries a negative angle.
        for (int32_t angle : {1, 30, 45, 89, 90, 91, 135, 180, 200, 270, 333, -17}) {
            for (int32_t kernel = 0; kernel < 3; ++kernel) {
                const std::string what = "kernel " + std::to_string(kernel) + " angle " + std::to_string(angle) + " " +
                                         std::to_string(s[0]) + "x" + std::to_string(s[1]);
                Compare(what, s[0], s[1], img, 0, [&](ObjectNode* cg) {
                    // Kernels 0 and 1 go to RotateCg as modes 11 and 12, while 2 takes the
                    // separate bilinear function.
                    return kernel == 2 ? RotateCgBilinear(cg, nullptr, 0, 0, 0, 0, angle, 0)
                                       : RotateCg(cg, nullptr, 0, 0, 0, 0, angle, 0, 11 + kernel);
                });
            }
        }
    }
}

}  // namespace
