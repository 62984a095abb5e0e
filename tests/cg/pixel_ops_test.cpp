// The pixel-operation dispatcher and the per-pixel colour, fill and copy
// operations, worked by hand from their formulas.
#include "cg/cg_fixture.h"
#include "media/media_calls.h"

namespace {

using PixelOpTest = CgOpTest;
CG_KERNEL_LEVELS(PixelOpTest);

// Each case runs on the whole 2 x 1 image with no second CG, so the result replaces the layer's
// own pixels. Both corners of the rectangle belong to it: x1 = 1 with x0 = 0 covers two columns.
TEST_P(PixelOpTest, PerPixelOperationsInPlace)
{
    struct Case {
        const char* mWhat;
        int32_t mOp;
        int32_t mV;
        std::vector<uint32_t> mIn;   // a 2 x 1 image
        std::vector<uint32_t> mOut;
    };
    // Worked values: brightness 0 takes 255 to 127 and 256 takes 0 to 128, with 128 as the neutral
    // point. Threshold compares the channel sum with three times the value, so at 100 the sum 110
    // + 100 + 90 = 300 turns white and 299 black. Saturation 0 gives (10 + 20 + 31) / 3 = 20, the
    // fraction dropped. The colour operations leave alpha as it was, while mirror moves the whole
    // pixel, alpha included.
    const Case cases[] = {
        {"brightness 0 on white, on black", CgOpBrightness, 0, {Grey(255), Grey(0, 0x80)},
         {Grey(127), Grey(0, 0x80)}},
        {"brightness 256", CgOpBrightness, 256, {Grey(255), Grey(0, 0x80)}, {Grey(255), Grey(128, 0x80)}},
        {"brightness 128 changes nothing", CgOpBrightness, 128, {Argb(9, 1, 2, 3), Grey(200)},
         {Argb(9, 1, 2, 3), Grey(200)}},
        {"sepia of white and black", CgOpSepia, 0, {Grey(255, 7), Grey(0)},
         {Argb(7, 255, 254, 210), Argb(255, 17, 0, 0)}},
        {"negate keeps alpha", CgOpNegate, 0, {Argb(0x40, 0x10, 0x20, 0x30), Grey(0)},
         {Argb(0x40, 0xEF, 0xDF, 0xCF), Grey(255)}},
        {"threshold 0 whitens", CgOpThreshold, 0, {Argb(3, 0, 0, 0), Grey(9)}, {Argb(3, 255, 255, 255), Grey(255)}},
        {"threshold 100: sum 300 passes, 299 not", CgOpThreshold, 100, {Argb(255, 110, 100, 90), Argb(255, 110, 100, 89)},
         {Grey(255), Grey(0)}},
        {"mirror of the whole CG", CgOpMirrorHorizontal, 0, {Grey(1), Grey(2, 9)}, {Grey(2, 9), Grey(1)}},
        {"colour balance 0x000000 blackens", CgOpColorBalance, 0, {Argb(5, 200, 150, 100), Grey(255)},
         {Argb(5, 0, 0, 0), Grey(0)}},
        {"colour balance 0xFFFFFF: 0 to 253", CgOpColorBalance, 0xFFFFFF, {Grey(0), Grey(255)}, {Grey(253), Grey(255)}},
        {"saturation 0 gives the grey floor", CgOpSaturation, 0, {Argb(255, 10, 20, 31), Grey(4)},
         {Grey(20), Grey(4)}},
    };
    for (const Case& c : cases) {
        ObjectNode* cg = Layer(std::string("cg") + std::to_string(mKey), 2, 1, c.mIn);
        // The argument after the second value is 0 here, where no second CG is passed, and 1 in
        // the tests that pass one.
        ASSERT_EQ(ApplyCgPixelOp(c.mOp, cg, nullptr, 0, 0, 1, 0, c.mV, 0, 0, 0), 0) << c.mWhat;
        EXPECT_EQ(Pixels(cg), c.mOut) << c.mWhat;
        // A rectangle that covers the CG must not change its size; smaller ones crop it, as the
        // next test checks.
        EXPECT_EQ(Size(cg), (std::vector<int32_t>{2, 1})) << c.mWhat;
    }
}

TEST_P(PixelOpTest, RectanglesCropTheCgInPlaceAndStayInside)
{
    // 4 x 3, pixel (x, y) = grey 10 y + x.
    std::vector<uint32_t> img;
    // Each grey names its own position, so an expected value shows which source pixel was read: 21
    // is column 1 of row 2.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) img.push_back(Grey(10 * y + x));
    struct Case {
        const char* mWhat;
        int32_t mOp;
        int64_t mX0, mY0, mX1, mY1;
        std::vector<int32_t> mSize;
        std::vector<uint32_t> mOut;
    };
    // The negated square holds 11, 12, 21 and 22, which become 244, 243, 234 and 233. Mirror
    // reflects across the full width of 4, so columns 0 and 1 read 3 and 2, outside the rectangle.
    // Flip reflects inside the rectangle, so rows 1 and 2 swap. The rectangle to (9, 9) is cut to
    // the single pixel 23, giving 255 - 23 = 232. With reversed corners the 4 x 3 image stays
    // uncropped.
    const Case cases[] = {
        {"negate of a 2 x 2 rectangle crops to it", CgOpNegate, 1, 1, 2, 2, {2, 2},
         {Grey(244), Grey(243), Grey(234), Grey(233)}},
        {"mirror of the left half reads the right half", CgOpMirrorHorizontal, 0, 0, 1, 0, {2, 1}, {Grey(3), Grey(2)}},
        {"flip stays within its rows", CgOpFlipVertical, 1, 1, 1, 2, {1, 2}, {Grey(21), Grey(11)}},
        {"copy of one pixel", CgOpCopyRect, 3, 2, 3, 2, {1, 1}, {Grey(23)}},
        {"a rectangle running past the CG is cut to it", CgOpNegate, 3, 2, 9, 9, {1, 1}, {Grey(232)}},
        {"x1 below x0 does nothing", CgOpNegate, 2, 0, 1, 2, {4, 3}, img},
        {"y1 below y0 does nothing", CgOpThreshold, 0, 2, 3, 1, {4, 3}, img},
    };
    for (const Case& c : cases) {
        ObjectNode* cg = Layer("r" + std::to_string(mKey), 4, 3, img);
        // An empty rectangle also returns 0, so a caller can't tell from the result that nothing
        // was drawn.
        ASSERT_EQ(ApplyCgPixelOp(c.mOp, cg, nullptr, c.mX0, c.mY0, c.mX1, c.mY1, 0, 0, 0, 0), 0) << c.mWhat;
        EXPECT_EQ(Size(cg), c.mSize) << c.mWhat;
        EXPECT_EQ(Pixels(cg), c.mOut) << c.mWhat;
    }
    // A CG of width 0 and one without pixels: nothing happens.
    ObjectNode* empty = EmptyLayer("none");
    // Picture width and buffer width are both zeroed to make an empty CG; the second layer below
    // zeroes the buffer width alone and keeps its pixel.
    Rec(empty)->mWidth = Rec(empty)->mBufferWidth = 0;
    EXPECT_EQ(ApplyCgPixelOp(CgOpNegate, empty, nullptr, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    ObjectNode* zero = Layer("zero", 1, 1, {Grey(1)});
    Rec(zero)->mBufferWidth = 0;
    EXPECT_EQ(ApplyCgPixelOp(CgOpFill, zero, nullptr, 0, 0, -1, 0, 5, 0, 0, FillWhole), 0);
    // The pixel is read straight from the owned buffer, because the record's buffer width is now 0
    // and no longer describes it.
    EXPECT_EQ(Rec(zero)->mOwnedPixels[0], Grey(1));
}

// A fill can change the alpha flag as well as the pixels. Clearing it needs alpha 255 over the
// whole CG; an alpha fill of a part sets it even at 255, since the pixels outside may still be
// translucent, as the 200 here is.
TEST_P(PixelOpTest, FillKindsAndTheHasAlphaFlag)
{
    struct Case {
        const char* mWhat;
        int32_t mKind;
        int32_t mV;
        bool mWhole;
        uint8_t mFlagBefore;
        uint32_t mPixel;   // the filled pixel (from Grey(9, 200))
        uint8_t mFlag;
    };
    // The opaque kind replaces the given alpha 0x7F by 0xFF and leaves the flag alone. The alpha
    // kind uses the low byte of its value, so 0x3FF acts as 255, and keeps the colour, here grey
    // 9. The whole-pixel kind stores all 32 bits and sets the flag by their alpha.
    const Case cases[] = {
        {"opaque colour keeps the flag", FillOpaque, static_cast<int32_t>(0x7F123456), true, 1, 0xFF123456u, 1},
        {"alpha 255 over the whole CG clears it", FillAlphaOnly, 0x3FF, true, 1, Grey(9, 255), 0},
        {"alpha 255 over a part sets it", FillAlphaOnly, 0xFF, false, 0, Grey(9, 255), 1},
        {"alpha 0x80 sets it", FillAlphaOnly, 0x80, true, 0, Grey(9, 0x80), 1},
        {"whole pixel 0xFEFFFFFF sets it", FillWhole, static_cast<int32_t>(0xFEFFFFFFu), true, 0, 0xFEFFFFFFu, 1},
        {"whole pixel 0xFF000000 over all clears it", FillWhole, static_cast<int32_t>(0xFF000000u), true, 1, 0xFF000000u,
         0},
    };
    for (const Case& c : cases) {
        ObjectNode* cg = Layer("f" + std::to_string(mKey), 2, 2, std::vector<uint32_t>(4, Grey(9, 200)), c.mFlagBefore);
        // A partial fill is the single pixel (0, 0), so pixel 3 shows whether the fill stayed
        // inside its rectangle.
        ASSERT_EQ(ApplyCgPixelOp(CgOpFill, cg, nullptr, 0, 0, c.mWhole ? 1 : 0, c.mWhole ? 1 : 0, c.mV, 0, 0, c.mKind), 0);
        EXPECT_EQ(Pixels(cg)[0], c.mPixel) << c.mWhat;
        EXPECT_EQ(Pixels(cg)[3], c.mWhole ? c.mPixel : Grey(9, 200)) << c.mWhat;
        EXPECT_EQ(Rec(cg)->mHasAlpha, c.mFlag) << c.mWhat;
    }
}

TEST_P(PixelOpTest, InPlaceOperationsIntoASecondCgCopyTheWholeCgAndKeepTheFirstFlag)
{
    ObjectNode* a = Layer("a", 3, 1, {Grey(1), Grey(2), Grey(3)}, 0);
    ObjectNode* b = Layer("b", 5, 5, {});
    // The rectangle is column 1 alone, yet b must receive columns 0 and 2 too, and shrink from 5 x
    // 5 to 3 x 1. The new flag belongs to b; a stays unchanged in pixels and flag.
    ASSERT_EQ(ApplyCgPixelOp(CgOpFill, a, b, 1, 0, 1, 0, 0x40, 0, 1, FillAlphaOnly), 0);
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{Grey(1), Grey(2, 0x40), Grey(3)}));
    EXPECT_EQ(Rec(b)->mHasAlpha, 1);
    EXPECT_EQ(Rec(a)->mHasAlpha, 0);
    EXPECT_EQ(Pixels(a), (std::vector<uint32_t>{Grey(1), Grey(2), Grey(3)}));
    // Other operations give a rectangle-sized result to the second CG.
    ASSERT_EQ(ApplyCgPixelOp(CgOpNegate, a, b, 2, 0, 2, 0, 0, 0, 1, 0), 0);
    // Just column 2 is taken, and its grey 3 becomes 252.
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{Grey(252)}));
}

// The fade writes alpha by column between the two values and holds the end values outside them.
// Swapping the columns reverses the direction.
TEST_P(PixelOpTest, ColumnFadeInEachDirection)
{
    struct Case {
        const char* mWhat;
        int32_t mV, mV2;
        std::vector<std::pair<int32_t, uint32_t>> mAlpha;  // column, alpha after
    };
    // Column 150 is halfway, at 127.5: the rising fade gives 127 and the falling one 128, so the
    // two add up to 255. With equal columns there is no ramp: column 10 is still opaque and column
    // 11 is transparent.
    const Case cases[] = {
        {"fade out to the right", 100, 200, {{0, 255}, {99, 255}, {100, 255}, {150, 128}, {200, 0}, {201, 0}, {639, 0}}},
        {"fade in to the right", 200, 100, {{0, 0}, {99, 0}, {100, 0}, {150, 127}, {200, 255}, {201, 255}, {639, 255}}},
        {"equal columns", 10, 10, {{0, 255}, {10, 255}, {11, 0}, {639, 0}}},
    };
    for (const Case& c : cases) {
        ObjectNode* cg = Layer("fade" + std::to_string(mKey), 640, 2, std::vector<uint32_t>(1280, Grey(50)), 0);
        // Rows 1..1 only; x0 and x1 do not matter.
        ASSERT_EQ(ApplyCgPixelOp(CgOpAlphaFadeColumns, cg, nullptr, 300, 1, 301, 1, c.mV, c.mV2, 0, 0), 0);
        const std::vector<uint32_t> px = Pixels(cg);
        for (auto [x, alpha] : c.mAlpha) {
            // Row 1 starts at index 640 and is the one row inside the rectangle; row 0 is checked
            // at the same columns to show it keeps its alpha.
            EXPECT_EQ(px[640 + x] >> 24, alpha) << c.mWhat << " column " << x;
            EXPECT_EQ(px[x] >> 24, 255u) << c.mWhat << " row 0 untouched";
        }
        EXPECT_EQ(Rec(cg)->mHasAlpha, 1) << c.mWhat;
    }
}

// A player has one owning layer, so copying moves it: the target takes the pointer and kind, the
// table entry follows, and the source is reset. The attributes are copied and the source keeps its
// own.
TEST_P(PixelOpTest, CopiesMoveAnEmotePlayerAndCopyTheAttributes)
{
    ObjectNode* a = Layer("a", 2, 1, {Grey(1), Grey(2)}, 1);
    ObjectNode* b = Layer("b", 2, 1, {});
    LayerRecord* ra = Rec(a);
    ra->mTexKind = 2;
    // This stands for a player by address alone. It points to no object, so it must not be
    // dereferenced.
    ra->mEmotePlayer = reinterpret_cast<void*>(0x1234);
    ra->mX = 17;
    ra->mOpacity = 99;
    ra->mBlendMode = 3;
    std::strcpy(ra->mRulePath, "rule");
    // The table is global, so the entry borrowed here is put back later in the test.
    LayerRecord* saved = g_apEmotePlayers[5];
    g_apEmotePlayers[5] = ra;
    ASSERT_EQ(ApplyCgPixelOp(CgOpCopyRectWithAttributes, a, b, 1, 0, 1, 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(Rec(b)->mTexKind, 2);
    EXPECT_EQ(Rec(b)->mEmotePlayer, reinterpret_cast<void*>(0x1234));
    // An entry still pointing at a would name a layer that no longer holds the player.
    EXPECT_EQ(g_apEmotePlayers[5], static_cast<void*>(Rec(b)));
    EXPECT_EQ(ra->mTexKind, 1);
    EXPECT_EQ(ra->mEmotePlayer, nullptr);
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{Grey(2)}));
    EXPECT_EQ(Rec(b)->mX, 17);
    EXPECT_EQ(Rec(b)->mOpacity, 99);
    EXPECT_EQ(Rec(b)->mBlendMode, 3);
    EXPECT_STREQ(Rec(b)->mRulePath, "rule");
    EXPECT_EQ(Rec(b)->mHasAlpha, 1);
    g_apEmotePlayers[5] = saved;
    // A plain copy of a layer without a player leaves the target's player alone.
    ObjectNode* c = Layer("c", 1, 1, {Grey(3)});
    ASSERT_EQ(ApplyCgPixelOp(CgOpCopyRect, c, b, 0, 0, 0, 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(Rec(b)->mTexKind, 2);
    // The made-up pointer is taken out of b again so that it doesn't outlive the test's checks.
    Rec(b)->mTexKind = 0;
    Rec(b)->mEmotePlayer = nullptr;
}

// Such a layer has two images, the owned one and the tone copy it shows. A same-size write in
// place changes the owned image and leaves the tone copy, so the two can differ.
TEST_P(PixelOpTest, WritesGoToTheOwnedImageOfAToneCopiedLayer)
{
    ObjectNode* cg = Layer("toned", 2, 1, {Grey(10), Grey(20)});
    GiveToneCopy(cg, {Grey(99), Grey(98)});
    LayerRecord* r = Rec(cg);
    ASSERT_EQ(ApplyCgPixelOp(CgOpFill, cg, nullptr, 0, 0, 0, 0, 0x123456, 0, 0, FillOpaque), 0);
    EXPECT_EQ(r->mOwnedPixels[0], 0xFF123456u);
    EXPECT_EQ(r->mToneCopy[0], Grey(99));
    // A rectangle-sized result reads what the layer shows and replaces both.
    ASSERT_EQ(ApplyCgPixelOp(CgOpNegate, cg, nullptr, 1, 0, 1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(r->mToneCopy, nullptr);
    EXPECT_EQ(r->mPixels, r->mOwnedPixels);
    // The result comes from the tone copy's 98, giving 157; the owned image's 20 would have given
    // 235.
    EXPECT_EQ(Pixels(cg), (std::vector<uint32_t>{Grey(255 - 98)}));
}

// The canvas would grow to 2 + 8191 = 8193 columns. The refusal returns -1, shows the box,
// requests that the program quit and leaves the CG at its old size.
TEST_P(PixelOpTest, ATooWideResultShowsTheSizeBox)
{
    ObjectNode* a = Layer("a", 2, 1, {Grey(1), Grey(2)});
    EXPECT_EQ(ExtendCgCanvas(a, nullptr, 0, 8191, 0, 0, 0), -1);
    EXPECT_TRUE(BoxShown("X=8193, Y=1"));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(Size(a), (std::vector<int32_t>{2, 1}));
}

}  // namespace
