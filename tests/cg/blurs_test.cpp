// Blurs, shadows and distortions worked by hand from their formulas.
#include <algorithm>
#include <cstdlib>

#include "cg/cg_fixture.h"
#include "cg/cg_kernels.h"

namespace {

using BlurTest = CgOpTest;
CG_KERNEL_LEVELS(BlurTest);

// All four bytes v.
std::vector<uint32_t> Flat(std::initializer_list<uint32_t> values)
{
    // Multiplying by 0x01010101 copies v into each byte, so 30 gives 0x1E1E1E1E. This holds for 0
    // to 255; a larger v would carry into the next byte. Alpha gets v too, so one number per pixel
    // checks colours and alpha together.
    std::vector<uint32_t> out;
    for (uint32_t v : values) out.push_back(v * 0x01010101u);
    return out;
}

TEST_P(BlurTest, WeightedKernels)
{
    // A radius r fills 2r + 1 weights, so nine entries are enough for radius 4. The expected
    // values follow 512 >> max(0, d - r / 4), where d is the distance from the middle entry: for
    // radius 4, distances 0 and 1 give 512, then come 256, 128 and 64.
    int32_t w[9];
    BuildWeightedKernel(1, w);
    EXPECT_EQ(std::vector<int32_t>(w, w + 3), (std::vector<int32_t>{256, 512, 256}));
    BuildWeightedKernel(4, w);
    EXPECT_EQ(std::vector<int32_t>(w, w + 9), (std::vector<int32_t>{64, 128, 256, 512, 512, 512, 256, 128, 64}));
    int32_t big[513];
    BuildWeightedKernel(256, big);
    EXPECT_EQ(big[0], 0);
    // The middle entry is 256 and r / 4 is 64. Entry 183 lies 73 away, so 512 is halved nine
    // times, down to 1. Entries 192 and 320 lie exactly 64 away and keep 512, while 321 is the
    // first one halved.
    EXPECT_EQ(big[183], 1);
    EXPECT_EQ(big[192], 512);
    EXPECT_EQ(big[320], 512);
    EXPECT_EQ(big[321], 256);
    EXPECT_EQ(big[512], 0);
}

TEST_P(BlurTest, OneRowCases)
{
    struct Case {
        const char* mWhat;
        int32_t mOp;
        int32_t mV;
        uint8_t mHasAlpha;
        std::vector<uint32_t> mIn;
        std::vector<uint32_t> mOut;
    };
    // Windows are cut at the row's ends and the sum is divided by the weights really used. For {0,
    // 30, 60} with radius 1, pixel 0 gives (0 * 256 + 30 * 512) / 768 = 20 and pixel 2 gives (30 *
    // 256 + 60 * 512) / 768 = 50. With radius 4 each window holds the whole row and takes 64, 128,
    // 256: (70 * 128 + 140 * 256) / 448 = 100. With radius 256 the first three weights are 0,
    // which leaves 90 / 3 = 30.
    const Case cases[] = {
        {"weighted r 1 without alpha: plain averages, alpha kept", CgOpBlurWeighted, 1, 0,
         {Grey(0, 10), Grey(30, 20), Grey(60, 30)}, {Grey(15, 10), Grey(30, 20), Grey(45, 30)}},
        {"weighted r 1 with alpha: 256, 512, 256 from the window's start", CgOpBlurWeighted, 1, 1, Flat({0, 30, 60}),
         Flat({20, 30, 50})},
        {"weighted r 4 cut on both sides: the kernel from its outer end", CgOpBlurWeighted, 4, 1, Flat({0, 70, 140}),
         Flat({100, 100, 100})},
        {"radius 0 counts as 1", CgOpBlurBoxHorizontal, 0, 1, Flat({0, 30, 60}), Flat({15, 30, 45})},
        {"box horizontal with alpha", CgOpBlurBoxHorizontal, 1, 1, Flat({0, 30, 60, 90}), Flat({15, 30, 60, 75})},
        {"box vertical on one row changes nothing", CgOpBlurBoxVertical, 3, 1, Flat({0, 30, 60}), Flat({0, 30, 60})},
        {"box both, alpha copied", CgOpBlurBoxBoth, 2, 0, Greys({0, 10, 20, 30, 40}, 77), Greys({10, 15, 20, 25, 30}, 77)},
        {"weighted shadow: black, alpha weighted", CgOpShadowWeighted, 1, 0, Flat({0, 30, 60}),
         {Argb(20, 0, 0, 0), Argb(30, 0, 0, 0), Argb(50, 0, 0, 0)}},
        {"soft shadow with alpha: black, alpha boxed", CgOpSoftShadow, 1, 1, Flat({0, 30, 60}),
         {Argb(15, 0, 0, 0), Argb(30, 0, 0, 0), Argb(45, 0, 0, 0)}},
        {"soft shadow without alpha is a box blur", CgOpSoftShadow, 1, 0, Greys({0, 30, 60}, 9), Greys({15, 30, 45}, 9)},
        {"radius 256 on a narrow row takes the plain average where no weight reaches", CgOpBlurWeighted, 256, 1,
         Flat({0, 30, 60}), Flat({30, 30, 30})},
    };
    for (const Case& c : cases) {
        const int32_t n = static_cast<int32_t>(c.mIn.size());
        ObjectNode* cg = Layer("b" + std::to_string(mKey), n, 1, c.mIn, c.mHasAlpha);
        // The right and bottom corners are inclusive, hence n - 1 and 0 for a single row.
        ASSERT_EQ(ApplyCgPixelOp(c.mOp, cg, nullptr, 0, 0, n - 1, 0, c.mV, 0, 0, 0), 0) << c.mWhat;
        EXPECT_EQ(Pixels(cg), c.mOut) << c.mWhat;
    }
}

TEST_P(BlurTest, WindowsStayInsideTheRectangle)
{
    // A one-pixel-wide rectangle of a 3 x 3 CG is unchanged by a horizontal box,
    // whatever its neighbours hold; a vertical box averages its column only.
    const std::vector<uint32_t> img = Flat({200, 10, 200, 200, 40, 200, 200, 70, 200});
    ObjectNode* a = Layer("a", 3, 3, img, 1);
    ASSERT_EQ(ApplyCgPixelOp(CgOpBlurBoxHorizontal, a, nullptr, 1, 0, 1, 2, 5, 0, 0, 0), 0);
    // Three pixels come back from nine: the CG is cut down to the rectangle. Radius 5 reaches far
    // past the single column, so reading a neighbour would pull the values towards 200.
    EXPECT_EQ(Pixels(a), Flat({10, 40, 70}));
    ObjectNode* b = Layer("b", 3, 3, img, 1);
    ASSERT_EQ(ApplyCgPixelOp(CgOpBlurBoxVertical, b, nullptr, 1, 0, 1, 2, 1, 0, 0, 0), 0);
    // The end pixels average only two values, (10 + 40) / 2 = 25 and (40 + 70) / 2 = 55; the
    // middle one averages all three.
    EXPECT_EQ(Pixels(b), Flat({25, 40, 55}));
    // Both directions on a 2 x 2 with radius 1: every pixel the mean of all four.
    ObjectNode* c = Layer("c", 2, 2, Flat({0, 40, 80, 120}), 1);
    ASSERT_EQ(ApplyCgPixelOp(CgOpBlurBoxBoth, c, nullptr, 0, 0, 1, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(Pixels(c), Flat({60, 60, 60, 60}));
}

TEST_P(BlurTest, MosaicCellsAlignOnTheMiddle)
{
    struct Case {
        int32_t mV;
        std::vector<uint32_t> mOut;
    };
    // A 5 x 1 row: cells start at (5 / 2) mod e.
    const Case cases[] = {
        {2, Greys({5, 5, 25, 25, 40}, 1)},
        {3, Greys({5, 5, 30, 30, 30}, 1)},
        {0, Greys({0, 10, 20, 30, 40}, 1)},
    };
    // With V 2 the start is 2 mod 2 = 0, so the cells are columns 0-1, 2-3 and a cut-off 4. With V
    // 3 it is 2 mod 3 = 2, so a short cell of two columns comes first and the other three average
    // to 30. V 0 leaves the row as it is.
    for (const Case& c : cases) {
        std::vector<uint32_t> in = Greys({0, 10, 20, 30, 40}, 1);
        ObjectNode* cg = Layer("m" + std::to_string(mKey), 5, 1, in);
        ASSERT_EQ(ApplyCgPixelOp(CgOpMosaic, cg, nullptr, 0, 0, 4, 0, c.mV, 0, 0, 0), 0);
        EXPECT_EQ(Pixels(cg), c.mOut) << "V " << c.mV;
    }
    // 100 x 100 with 16: the first cells are 2 pixels wide and high.
    std::vector<uint32_t> big(100 * 100);
    // The start is 50 mod 16 = 2. Only that 2 x 2 corner is 100, so a grid starting at 0 would mix
    // it with zeros. Alpha changes from column to column to show that it is not averaged.
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 100; ++x) big[y * 100 + x] = Grey(x < 2 && y < 2 ? 100 : 0, 50 + (x % 3));
    ObjectNode* cg = Layer("big", 100, 100, big);
    ASSERT_EQ(ApplyCgPixelOp(CgOpMosaic, cg, nullptr, 0, 0, 99, 99, 16, 0, 0, 0), 0);
    const std::vector<uint32_t> out = Pixels(cg);
    EXPECT_EQ(out[0], Grey(100, 50));
    // Index 101 is row 1, column 1, still in the corner cell; 2 and 200 are the first pixels to
    // its right and below it.
    EXPECT_EQ(out[101], Grey(100, 51));
    EXPECT_EQ(out[2], Grey(0, 52));
    EXPECT_EQ(out[200], Grey(0, 50));
}

TEST_P(BlurTest, ScatterMovesColoursOnlyAndOneIsNothing)
{
    std::vector<uint32_t> in;
    // One channel is i itself, so all twenty colours differ and an exchange of two pixels cannot
    // go unnoticed.
    for (uint32_t i = 0; i < 5 * 4; ++i) in.push_back(Argb(i * 3, i, i * 5, 255 - i));
    ObjectNode* one = Layer("one", 5, 4, in);
    ASSERT_EQ(ApplyCgPixelOp(CgOpScatter, one, nullptr, 0, 0, 4, 3, 1, 0, 0, 0), 0);
    EXPECT_EQ(Pixels(one), in);

    auto scatter = [&](uint32_t seed, int32_t v) {
        // Seeding before each run makes the two results comparable, provided the operation draws
        // its numbers from std::rand. The lambda returns a value, so it must use EXPECT: a failing
        // ASSERT returns without one and would not compile here.
        std::srand(seed);
        ObjectNode* cg = Layer("s" + std::to_string(mKey), 5, 4, in);
        EXPECT_EQ(ApplyCgPixelOp(CgOpScatter, cg, nullptr, 0, 0, 4, 3, v, 0, 0, 0), 0);
        return Pixels(cg);
    };
    const std::vector<uint32_t> a = scatter(7, 6), b = scatter(7, 6);
    EXPECT_EQ(a, b) << "the same seed gives the same picture";
    std::vector<uint32_t> colours, moved;
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(a[i] >> 24, in[i] >> 24) << "alpha stays at " << i;
        colours.push_back(in[i] & 0xFFFFFF);
        moved.push_back(a[i] & 0xFFFFFF);
    }
    // Sorting discards the positions, so equal lists mean a pure permutation: no colour is lost or
    // doubled.
    std::sort(colours.begin(), colours.end());
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, colours) << "every colour is still there";
    EXPECT_NE(a, in);
}

TEST_P(BlurTest, WavesAndSwirl)
{
    const std::vector<uint32_t> row = Greys({10, 20, 30, 40});
    // Amplitude 4, phase 45: every row moves by trunc(4 sin 45) = 2; a
    // column beyond x1 reads x1 - 1.
    ObjectNode* h = Layer("h", 4, 1, row);
    ASSERT_EQ(ApplyCgPixelOp(CgOpWaveHorizontal, h, nullptr, 0, 0, 3, 0, 4, 45, 0, 0), 0);
    // Columns 0 and 1 read 2 and 3. Columns 2 and 3 would read 4 and 5, past x1 = 3, and so take
    // column 2, which is 30 and not the edge value 40.
    EXPECT_EQ(Pixels(h), Greys({30, 40, 30, 30}));
    // Amplitude 0 copies; the vertical wave of a single row stays in it.
    for (int32_t op : {CgOpWaveHorizontal, CgOpWaveVertical, CgOpWaveBoth}) {
        ObjectNode* w = Layer("w" + std::to_string(mKey), 4, 1, row);
        ASSERT_EQ(ApplyCgPixelOp(op, w, nullptr, 0, 0, 3, 0, 0, 33, 0, 0), 0);
        EXPECT_EQ(Pixels(w), row) << "op " << op;
    }
    ObjectNode* v = Layer("v", 4, 1, row);
    ASSERT_EQ(ApplyCgPixelOp(CgOpWaveVertical, v, nullptr, 0, 0, 3, 0, 50, 0, 0, 0), 0);
    EXPECT_EQ(Pixels(v), row);

    std::vector<uint32_t> square;
    for (uint32_t i = 0; i < 25; ++i) square.push_back(Grey(i * 10));
    ObjectNode* s0 = Layer("s0", 5, 5, square);
    ASSERT_EQ(ApplyCgPixelOp(CgOpSwirl, s0, nullptr, 0, 0, 4, 4, 0, 0, 0, 0), 0);
    EXPECT_EQ(Pixels(s0), square);
    // A quarter turn at the centre keeps the centre and moves the rest.
    ObjectNode* s1 = Layer("s1", 5, 5, square);
    ASSERT_EQ(ApplyCgPixelOp(CgOpSwirl, s1, nullptr, 0, 0, 4, 4, 900, 0, 0, 0), 0);
    // V counts tenths of a degree, so 900 is the quarter turn. Index 12 is row 2, column 2, the
    // point the picture turns about.
    EXPECT_EQ(Pixels(s1)[12], square[12]);
    EXPECT_NE(Pixels(s1), square);
    // The same turn on a sub-rectangle of another size rebuilds the kept table.
    ObjectNode* s2 = Layer("s2", 5, 5, square);
    // V is 0 here, so the expected result is the plain 3 x 3 cut from rows and columns 1 to 3,
    // beginning at index 1 * 5 + 1 = 6. Offsets left over from the 5 x 5 turn would give other
    // pixels.
    ASSERT_EQ(ApplyCgPixelOp(CgOpSwirl, s2, nullptr, 1, 1, 3, 3, 0, 0, 0, 0), 0);
    EXPECT_EQ(Pixels(s2), (std::vector<uint32_t>{square[6], square[7], square[8], square[11], square[12], square[13],
                                                 square[16], square[17], square[18]}));
}

}  // namespace
