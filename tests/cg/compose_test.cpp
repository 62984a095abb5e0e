// Composition, masks, crop and canvas worked by hand from their formulas.
#include "cg/cg_fixture.h"
#include "codecs/image_buffer.h"

namespace {

using ComposeTest = CgOpTest;
CG_KERNEL_LEVELS(ComposeTest);

// w x h, pixel (x, y) = grey 10 y + x, opaque.
std::vector<uint32_t> Ramp(int32_t w, int32_t h)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out.push_back(Grey(static_cast<uint32_t>(10 * y + x)));
    return out;
}

TEST_P(ComposeTest, ComposePlacesAndClips)
{
    // A 4 x 4 at (-1, -1) over a 2 x 2: its region (1, 1)-(2, 2) covers all.
    ObjectNode* src = Layer("src", 4, 4, Ramp(4, 4), 0);
    ObjectNode* dst = Layer("dst", 2, 2, std::vector<uint32_t>(4, Grey(0, 0)), 0);
    ASSERT_EQ(ComposeCg(src, dst, -1, -1), 0);
    EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{Grey(11), Grey(12), Grey(21), Grey(22)}));
    EXPECT_EQ(Rec(dst)->mHasAlpha, 1);
    // Far outside: nothing drawn, the flag still set.
    ObjectNode* far = Layer("far", 2, 2, std::vector<uint32_t>(4, Grey(5)), 0);
    ASSERT_EQ(ComposeCg(src, far, 5000, 0), 0);
    EXPECT_EQ(Pixels(far), std::vector<uint32_t>(4, Grey(5)));
    EXPECT_EQ(Rec(far)->mHasAlpha, 1);
    // Opacity 0: the target is not touched, not even its flag.
    Rec(src)->mOpacity = 0;
    ObjectNode* none = Layer("none", 2, 2, std::vector<uint32_t>(4, Grey(5)), 0);
    ASSERT_EQ(ComposeCg(src, none, 0, 0), 0);
    EXPECT_EQ(Rec(none)->mHasAlpha, 0);
    // Half opacity over a transparent target: the colour comes over whole,
    // the alpha at half.
    Rec(src)->mOpacity = 128;
    ObjectNode* half = Layer("half", 1, 1, {Grey(0, 0)}, 0);
    ASSERT_EQ(ComposeCg(src, half, 0, 0), 0);
    EXPECT_EQ(Pixels(half), (std::vector<uint32_t>{Grey(0, 127)}));
    // A target without pixels changes nothing.
    ObjectNode* empty = EmptyLayer("empty");
    Rec(src)->mOpacity = 256;
    EXPECT_EQ(ComposeCg(src, empty, 0, 0), 0);
    EXPECT_EQ(Rec(empty)->mHasAlpha, 0);
}

TEST_P(ComposeTest, ComposeWithBothOpacities)
{
    ObjectNode* src = Layer("src", 1, 1, {Grey(200, 0)}, 0);
    ObjectNode* dst = Layer("dst", 1, 1, {Grey(100, 255)}, 0);
    Rec(dst)->mOpacity = 128;
    // Source opacity 256: the destination alpha is scaled first (255 to 127),
    // a transparent source leaves the colour.
    ASSERT_EQ(ComposeCgBothOpacities(src, dst, 0, 0), 0);
    EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{Grey(100, 127)}));
    EXPECT_EQ(Rec(dst)->mHasAlpha, 1);
}

TEST_P(ComposeTest, ComposingOntoItselfWorksFromACopy)
{
    // Shifted by one pixel onto itself: each pixel takes its left neighbour's
    // original value, not one already written.
    ObjectNode* a = Layer("a", 4, 1, {Grey(1), Grey(2), Grey(3), Grey(4)}, 0);
    ASSERT_EQ(ComposeCg(a, a, 1, 0), 0);
    EXPECT_EQ(Pixels(a), (std::vector<uint32_t>{Grey(1), Grey(1), Grey(2), Grey(3)}));
}

TEST_P(ComposeTest, BlendPairLevels)
{
    // 3 x 1 rows: two pixels in a group, the third by the remainder formula.
    struct Case {
        int32_t mV;
        uint32_t mFirst, mSecond;
        std::vector<uint32_t> mLevel1, mLevel3;
    };
    const Case cases[] = {
        {255, 10, 200, {Grey(200), Grey(200), Grey(200)}, {Grey(200), Grey(200), Grey(200)}},
        {9999, 10, 200, {Grey(200), Grey(200), Grey(200)}, {Grey(200), Grey(200), Grey(200)}},
        {0, 200, 0, {Grey(199), Grey(199), Grey(199)}, {Grey(199), Grey(199), Grey(199)}},
        {0, 0, 200, {Grey(0), Grey(0), Grey(0)}, {Grey(0), Grey(0), Grey(0)}},
        // Level 128: (d >> 1) + (s >> 1) on level 1 (alpha 255 with 255 gives
        // 254), (d + s + 1) >> 1 on level 3; the third pixel by the remainder.
        {127, 1, 2, {Grey(1, 254), Grey(1, 254), Grey(1)}, {Grey(2), Grey(2), Grey(1)}},
    };
    for (const Case& c : cases) {
        ObjectNode* a = Layer("a" + std::to_string(mKey), 3, 1, std::vector<uint32_t>(3, Grey(c.mFirst)));
        ObjectNode* b = Layer("b" + std::to_string(mKey), 3, 1, std::vector<uint32_t>(3, Grey(c.mSecond)));
        ObjectNode* t = Layer("t" + std::to_string(mKey), 3, 1, std::vector<uint32_t>(3, Grey(77)));
        ASSERT_EQ(BlendCgPair(a, b, t, 0, 0, c.mV), 0);
        const std::vector<uint32_t>& want = GetParam() == 1 ? c.mLevel1 : c.mLevel3;
        EXPECT_EQ(Pixels(t), want) << "V " << c.mV;
        EXPECT_EQ(Rec(t)->mHasAlpha, 1);
    }
}

TEST_P(ComposeTest, BlendPairClipsAgainstTheSecondCg)
{
    ObjectNode* a = Layer("a", 3, 2, std::vector<uint32_t>(6, Grey(0)));
    ObjectNode* b = Layer("b", 2, 1, std::vector<uint32_t>(2, Grey(200)));
    ObjectNode* t = Layer("t", 3, 2, std::vector<uint32_t>(6, Grey(77)));
    ASSERT_EQ(BlendCgPair(a, b, t, 0, 0, 255), 0);
    EXPECT_EQ(Pixels(t), (std::vector<uint32_t>{Grey(200), Grey(200), Grey(77), Grey(77), Grey(77), Grey(77)}));
    // A third CG without pixels: nothing at all.
    ObjectNode* empty = EmptyLayer("empty");
    EXPECT_EQ(BlendCgPair(a, b, empty, 0, 0, 255), 0);
    EXPECT_EQ(Rec(empty)->mHasAlpha, 0);
}

TEST_P(ComposeTest, Masks)
{
    const std::vector<uint32_t> img = {Grey(1), Grey(2, 9), Grey(3), Grey(4)};
    ObjectNode* a = Layer("a", 2, 2, img, 0);
    ObjectNode* copy = Layer("copy", 2, 2, img, 0);
    ASSERT_EQ(MaskCgDifference(a, copy, 0, 0), 0);
    EXPECT_EQ(Pixels(copy), std::vector<uint32_t>(4, 0u));
    EXPECT_EQ(Rec(copy)->mHasAlpha, 1);
    ObjectNode* same = Layer("same", 2, 2, img, 0);
    ASSERT_EQ(MaskCgCommon(a, same, 0, 0), 0);
    EXPECT_EQ(Pixels(same), img);
    // One differing pixel: the difference keeps the first CG's pixel there,
    // the common mask clears it.
    ObjectNode* d = Layer("d", 2, 2, {Grey(1), Grey(7), Grey(3), Grey(4)}, 0);
    ObjectNode* c = Layer("c", 2, 2, {Grey(1), Grey(7), Grey(3), Grey(4)}, 0);
    ASSERT_EQ(MaskCgDifference(a, d, 0, 0), 0);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0, Grey(2, 9), 0, 0}));
    ASSERT_EQ(MaskCgCommon(a, c, 0, 0), 0);
    EXPECT_EQ(Pixels(c), (std::vector<uint32_t>{Grey(1), 0, Grey(3), Grey(4)}));
    // A CG with itself: the difference clears it all.
    ASSERT_EQ(MaskCgDifference(a, a, 0, 0), 0);
    EXPECT_EQ(Pixels(a), std::vector<uint32_t>(4, 0u));
}

TEST_P(ComposeTest, AutoCrop)
{
    // 4 x 3: alpha 0 border, a 2 x 1 core at (1, 1) of alphas 201 and 150.
    std::vector<uint32_t> img(12, Grey(9, 0));
    img[5] = Grey(50, 201);
    img[6] = Grey(60, 150);
    struct Case {
        const char* mWhat;
        int32_t mFlags, mThreshold;
        std::vector<int32_t> mSize;
        std::vector<uint32_t> mOut;
    };
    const Case cases[] = {
        {"flags 15, threshold 0", 15, 0, {2, 1}, {Grey(50, 201), Grey(60, 150)}},
        {"threshold 200 keeps alpha 201 only", 15, 0x1C8, {1, 1}, {Grey(50, 201)}},
        {"flags 0 copy everything", 0, 0, {4, 3}, img},
        {"top and left only", 8 | 2, 0, {3, 2}, {Grey(50, 201), Grey(60, 150), Grey(9, 0), Grey(9, 0), Grey(9, 0), Grey(9, 0)}},
        {"nothing above 250", 15, 250, {4, 3}, img},
    };
    for (const Case& c : cases) {
        ObjectNode* cg = Layer("c" + std::to_string(mKey), 4, 3, img, 1);
        ASSERT_EQ(AutoCropCg(cg, nullptr, 0, c.mFlags, c.mThreshold), 0) << c.mWhat;
        EXPECT_EQ(Size(cg), c.mSize) << c.mWhat;
        EXPECT_EQ(Pixels(cg), c.mOut) << c.mWhat;
    }
    // Into a second CG of the crop's size: written in place.
    ObjectNode* a = Layer("a", 4, 3, img, 1);
    ObjectNode* b = Layer("b", 2, 1, {});
    uint32_t* kept = Rec(b)->mOwnedPixels;
    ASSERT_EQ(AutoCropCg(a, b, 1, 15, 0), 0);
    EXPECT_EQ(Rec(b)->mOwnedPixels, kept);
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{Grey(50, 201), Grey(60, 150)}));
    EXPECT_EQ(Rec(b)->mHasAlpha, 1);
}

TEST_P(ComposeTest, CanvasMargins)
{
    const uint32_t fill = g_transparentColour;
    struct Case {
        const char* mWhat;
        int64_t mLeft, mRight, mTop, mBottom;
        std::vector<int32_t> mSize;
        std::vector<uint32_t> mOut;
        uint8_t mFlag;
    };
    const Case cases[] = {
        {"one pixel all round", 1, 1, 1, 1, {4, 4},
         {fill, fill, fill, fill, fill, Grey(0), Grey(1), fill, fill, Grey(10), Grey(11), fill, fill, fill, fill, fill}, 1},
        {"cut a column on the left", -1, 0, 0, 0, {1, 2}, {Grey(1), Grey(11)}, 0},
        {"cut the right and add a row on top", 0, -1, 1, 0, {1, 3}, {fill, Grey(0), Grey(10)}, 1},
        {"nothing", 0, 0, 0, 0, {2, 2}, Ramp(2, 2), 0},
    };
    for (const Case& c : cases) {
        ObjectNode* cg = Layer("c" + std::to_string(mKey), 2, 2, Ramp(2, 2), 0);
        ASSERT_EQ(ExtendCgCanvas(cg, nullptr, 0, c.mLeft, c.mRight, c.mTop, c.mBottom), 0) << c.mWhat;
        EXPECT_EQ(Size(cg), c.mSize) << c.mWhat;
        EXPECT_EQ(Pixels(cg), c.mOut) << c.mWhat;
        EXPECT_EQ(Rec(cg)->mHasAlpha, c.mFlag) << c.mWhat;
    }
    // A size of 0 or less: the box, nothing changed, the engine goes on.
    ObjectNode* cg = Layer("bad", 2, 2, Ramp(2, 2), 0);
    EXPECT_EQ(ExtendCgCanvas(cg, nullptr, 0, -1, -1, 0, 0), -1);
    EXPECT_EQ(Size(cg), (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    EXPECT_EQ(PlatGetCallLog().empty(), false);
}

}  // namespace
