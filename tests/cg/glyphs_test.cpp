// Characters drawn into CGs: the slot's drawing objects, measurement, the
// two blitters with their gradients, orientations and stamps, and styles
// and positions outside every sensible range.
#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "cg/text_fixture.h"
#include "include/engine_state.h"

namespace {

// The slot's rendered bitmap, read bit by bit.
struct SlotBitmap {
    // Bound by reference to slot 0, so an object made before any drawing reads whatever was
    // rendered there last. A character must have been rasterized before the methods are called,
    // and text drawn in another slot does not show here.
    const GlyphCache& mCache = g_glyphCaches[0];
    int32_t Side() const { return mCache.mBitmapInfo->mWidth; }
    bool Ink(int32_t row, int32_t col) const
    {
        // A clear bit is ink. Rows follow each other at Side() / 8 bytes without padding, and the
        // high bit is the leftmost pixel: column 10 is byte 1, mask 0x20.
        return !(mCache.mBits[row * (Side() / 8) + col / 8] & (0x80 >> (col % 8)));
    }
    // Ink pixels of the 4 x 4 cell (i, j) of the four-times rendering.
    int32_t Coverage(int32_t i, int32_t j) const
    {
        // Ends between 0 and 16. Row i, column j of the final cell corresponds to bitmap rows
        // 4i..4i+3 and columns 4j..4j+3.
        int32_t c = 0;
        for (int32_t r = 4 * i; r < 4 * i + 4; ++r)
            for (int32_t k = 4 * j; k < 4 * j + 4; ++k) c += Ink(r, k) ? 1 : 0;
        return c;
    }
    // Rightmost ink column and first ink row (-1 without ink).
    std::pair<int32_t, int32_t> Extent() const
    {
        // The scan goes from the top down, so the first ink met fixes the top row, while the right
        // edge needs the whole bitmap.
        int32_t right = -1, top = -1;
        for (int32_t r = 0; r < Side(); ++r)
            for (int32_t k = 0; k < Side(); ++k)
                if (Ink(r, k)) {
                    right = std::max(right, k);
                    if (top < 0) top = r;
                }
        return {right, top};
    }
};

using Pixels = std::set<std::pair<int32_t, int32_t>>;

// The pixels that differ from a fill value.
Pixels Changed(const TestCg& cg, uint32_t fill)
{
    // A pixel painted with exactly the fill value goes unnoticed, so callers must pick a fill the
    // drawing does not produce.
    Pixels out;
    for (int32_t y = 0; y < cg.mHeight; ++y)
        for (int32_t x = 0; x < cg.mWidth; ++x)
            if (cg.At(x, y) != fill) out.insert({x, y});
    return out;
}

// Does no clipping: the caller has to keep the shifted pixels inside the CG, or the set holds
// places that Changed can't return.
Pixels Shifted(const Pixels& p, int32_t dx, int32_t dy)
{
    Pixels out;
    for (auto [x, y] : p) out.insert({x + dx, y + dy});
    return out;
}

class GlyphTest : public TextTest {};

TEST_F(GlyphTest, SlotObjectsAreMadeOnlyWhenTheKeyChanges)
{
    UseFace("ＭＳ ゴシック");
    // The result is 1 when the drawing objects were made and 0 when those in the slot already
    // match the request.
    EXPECT_EQ(PrepareSlotFont(20, 20, 0, 80, 144), 1);
    EXPECT_EQ(PrepareSlotFont(20, 20, 0, 80, 144), 0);
    // The first row changes several arguments at once, and every later row changes a single one
    // against the row before. A part missing from the key comparison would therefore give 0 where
    // 1 is expected.
    const int32_t changes[][4] = {{24, 20, 0, 96}, {24, 30, 0, 96}, {24, 30, 1, 96}, {24, 30, 1, 24}};
    for (const auto& k : changes) {
        EXPECT_EQ(PrepareSlotFont(k[0], k[1], k[2], k[3], 160), 1);
        EXPECT_EQ(PrepareSlotFont(k[0], k[1], k[2], k[3], 160), 0);
    }
    // The numbers are those of the last row, so the face alone has to force new objects.
    UseFace("ＭＳ Ｐゴシック");
    EXPECT_EQ(PrepareSlotFont(24, 30, 1, 24, 160), 1);
    // Another slot keeps its own objects.
    SetTextStyleSlot(5);
    EXPECT_EQ(PrepareSlotFont(24, 30, 1, 24, 160), 1);
    SetTextStyleSlot(0);
    // Slot 0 still matches after slot 5 made its own set, which would fail if the slots shared one
    // key.
    EXPECT_EQ(PrepareSlotFont(24, 30, 1, 24, 160), 0);
}

TEST_F(GlyphTest, FixedFacesMeasureHalfAndFullCells)
{
    UseFace("ＭＳ ゴシック");
    for (int32_t aa : {1, 0}) {
        // Starting at -1 makes an output left unwritten fail the comparisons below.
        int32_t adv = -1, h = -1;
        RasterizeGlyph("A", 20, 26, 0, aa, &adv, &h);
        // A one-byte character of a fixed face takes half the size, 20 / 2, and a two-byte one the
        // full 20. The height is the cell height 26, not the size.
        EXPECT_EQ(adv, 10);
        EXPECT_EQ(h, 26);
        RasterizeGlyph(Sjis("あ").c_str(), 20, 26, 0, aa, &adv, &h);
        EXPECT_EQ(adv, 20);
        EXPECT_EQ(h, 26);
        // The slot remembers the last character by its Shift-JIS bytes, 82 A0 here, together with
        // its advance.
        EXPECT_EQ(g_glyphCaches[0].mLastChar[0], '\x82');
        EXPECT_EQ(g_glyphCaches[0].mLastChar[1], '\xA0');
        EXPECT_EQ(g_glyphCaches[0].mLastAdvance, 20);
    }
}

TEST_F(GlyphTest, ProportionalFacesMeasureTheirInk)
{
    UseFace("ＭＳ Ｐゴシック");
    SlotBitmap bm;
    // Anti-aliased: the four-times extent divided by 4, plus 4.
    std::vector<std::string> chars = {Sjis("あ"), Sjis("漢")};
    // Starts after the space, which has no ink and would fail the check on the top row below. The
    // space is measured separately at the end.
    for (char c = '!'; c <= '~'; ++c) chars.push_back(std::string(1, c));
    bool sawForty = false;
    for (const std::string& ch : chars) {
        int32_t adv = 0, h = 0;
        RasterizeGlyph(ch.c_str(), 20, 20, 0, 1, &adv, &h);
        auto [right, top] = bm.Extent();
        ASSERT_GE(top, 0) << ch;
        // Column 35 gives 35 / 4 + 4 = 12. From column 64 on the sum reaches 20, and the cap at
        // the size holds it there.
        EXPECT_EQ(adv, std::min(20, right / 4 + 4)) << ch;
        // The height runs from the first ink row to the bottom of the bitmap, not to the last ink
        // row, so space below the character counts.
        EXPECT_EQ(h, std::min(20, (bm.Side() - top) / 4 + 4)) << ch;
        if (right == 40) {
            // A worked number beside the formula: 40 / 4 + 4 = 14.
            EXPECT_EQ(adv, 14) << ch;
            sawForty = true;
        }
    }
    EXPECT_TRUE(sawForty);   // some character's ink ends at column 40
    // A space has no ink: 4 across and 4 down.
    int32_t adv = 0, h = 0;
    RasterizeGlyph(" ", 20, 20, 0, 1, &adv, &h);
    EXPECT_EQ(adv, 4);
    EXPECT_EQ(h, 4);
    RasterizeGlyph(" ", 3, 20, 0, 1, &adv, &h);
    // The cap applies to a blank as well: the smaller of 3 and 4.
    EXPECT_EQ(adv, 3);
}

TEST_F(GlyphTest, OneBitProportionalCharactersMeasureAtTheirOwnScale)
{
    UseFace("ＭＳ Ｐゴシック");
    SlotBitmap bm;
    for (const char* ch : {"W", "m", "A", "漢"}) {
        int32_t adv = 0, h = 0;
        RasterizeGlyph(Sjis(ch).c_str(), 24, 24, 0, 0, &adv, &h);
        auto [right, top] = bm.Extent();
        // Without smoothing the bitmap has one pixel per CG pixel, so the extent is not divided by
        // 4. Ink ending at column 15 gives 19.
        EXPECT_EQ(adv, std::min(24, right + 4)) << ch;
        EXPECT_EQ(h, std::min(24, bm.Side() - top + 4)) << ch;
        // The next character starts right of this one's ink.
        EXPECT_GT(adv, right) << ch;
    }
}

TEST_F(GlyphTest, OtherPitchesMeasureFourByFour)
{
    PlatSetTestFontList({{"Odd", "欧文", 3, "DejaVu Sans"}});
    EnumerateFonts();
    // Guards the premise: if the list entry were read as a fixed or proportional face, the
    // measures below would belong to another rule.
    ASSERT_EQ(GetSlotFontPitch(), kPitchOther);
    int32_t adv = 0, h = 0;
    RasterizeGlyph("W", 20, 20, 0, 1, &adv, &h);
    // The ink of the W plays no part here, unlike in proportional faces; the 4 is still cut to the
    // cell height, as the last call shows with 3.
    EXPECT_EQ(adv, 4);
    EXPECT_EQ(h, 4);
    RasterizeGlyph("W", 20, 3, 0, 1, &adv, &h);
    EXPECT_EQ(h, 3);
}

TEST_F(GlyphTest, SmoothAlphaCountsInkOnTheFourTimesBitmap)
{
    UseFace("ＭＳ ゴシック");
    TestCg cg(40, 40, 0x55555555);
    EXPECT_EQ(Draw(cg, "漢", 24, 24, 3, 2, 1, 0, 0, 0, 0, 0x102030), 24);
    EXPECT_EQ(cg.mRecord.mHasAlpha, 1);
    SlotBitmap bm;
    int32_t full = 0, partial = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // The cell is 24 x 24 at (3, 2), so it ends at column 26 and row 25; pixels around it
            // must keep the fill.
            if (x < 3 || x >= 27 || y < 2 || y >= 26) {
                EXPECT_EQ(cg.At(x, y), 0x55555555u);
                continue;
            }
            int32_t c = bm.Coverage(y - 2, x - 3);
            // Coverage 14 gives 252; 15 would give 270 and is held at 255, so 15 and 16 ink pixels
            // both come out opaque.
            uint32_t alpha = static_cast<uint32_t>(std::min(18 * c, 255));
            // Pixels without ink are written too: they become 0x00102030, the colour with alpha 0,
            // and do not keep the fill.
            ASSERT_EQ(cg.At(x, y), (alpha << 24) | 0x102030u) << x << "," << y;
            full += c == 16;
            partial += c > 0 && c < 16;
        }
    // Both counts must be positive, or the formula would have been checked without solid ink or
    // without soft edges.
    EXPECT_GT(full, 0);
    EXPECT_GT(partial, 0);
}

TEST_F(GlyphTest, SmoothInkOnlyOverOpaquePixelsKeepsThemOpaque)
{
    UseFace("ＭＳ ゴシック");
    TestCg cg(30, 30, 0xFF204060);
    Draw(cg, "あ", 24, 24, 2, 2, 1, 1, 0, 0, 0, 0xF0E0D0);
    SlotBitmap bm;
    for (int32_t i = 0; i < 24; ++i)
        for (int32_t j = 0; j < 24; ++j) {
            // The weight is the alpha plus 1, from 1 to 256, so full coverage reaches the colour
            // exactly and weight 1 moves nothing after truncation. With 7 ink pixels the weight is
            // 127, and red goes from 32 to 32 + 208 * 127 / 256 = 135.
            int32_t s = std::min(18 * bm.Coverage(i, j), 255) + 1;
            auto move = [s](int32_t p, int32_t c) { return static_cast<uint32_t>(p + (c - p) * s / 256); };
            // Alpha stays 255 for any weight s from 1 to 256, because 255 s >> 8 is s - 1. With s
            // = 127: 255 + 127 - 126 - 1 = 255.
            uint32_t want = 0xFF000000u | (move(0x20, 0xF0) << 16) | (move(0x40, 0xE0) << 8) | move(0x60, 0xD0);
            ASSERT_EQ(cg.At(2 + j, 2 + i), want) << i << "," << j;
        }
}

TEST_F(GlyphTest, SmoothInkOnlyOverTransparentPixels)
{
    // A' = A + s - (A s >> 8) - 1 with A = 0 is a: the pixel takes the
    // colour with the coverage as its alpha.
    UseFace("ＭＳ ゴシック");
    TestCg over(30, 30, 0x00000000), plain(30, 30, 0x00000000);
    Draw(over, "あ", 24, 24, 2, 2, 1, 1, 0, 0, 0, 0xF0E0D0);
    Draw(plain, "あ", 24, 24, 2, 2, 1, 0, 0, 0, 0, 0xF0E0D0);
    // Comparing whole buffers also covers pixels without ink: over a transparent target both modes
    // must leave the colour there with alpha 0.
    EXPECT_EQ(over.mPixels, plain.mPixels);
}

TEST_F(GlyphTest, OneBitCellsPaintTheirBackgroundOrOnlyTheirInk)
{
    UseFace("ＭＳ ゴシック");
    SlotBitmap bm;
    for (int32_t inkOnly : {0, 1}) {
        TestCg cg(40, 40, 0x12345678);
        Draw(cg, "漢", 24, 24, 5, 5, 0, inkOnly, 0, 0, 0, 0xABCDEF);
        int32_t ink = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                bool cell = x >= 5 && x < 29 && y >= 5 && y < 29;
                uint32_t want = 0x12345678;
                if (cell && bm.Ink(y - 5, x - 5)) {
                    want = 0xFFABCDEF;
                    ++ink;
                } else if (cell && !inkOnly) {
                    // The background of a one-bit cell is opaque black, and ink-only drawing
                    // leaves the old pixel in its place.
                    want = 0xFF000000;
                }
                ASSERT_EQ(cg.At(x, y), want) << inkOnly << " " << x << "," << y;
            }
        // Without this a blank bitmap would pass the pixel loop, since that loop takes its
        // expectation from the same bitmap.
        EXPECT_GT(ink, 20);
    }
}

TEST_F(GlyphTest, CellRowsFollowTheCellHeightScaledToTheSize)
{
    // A cell twice as high as the size reads every bitmap row twice.
    UseFace("ＭＳ ゴシック");
    SlotBitmap bm;
    TestCg cg(30, 50, 0);
    Draw(cg, "漢", 20, 40, 0, 0, 0, 0);
    // Cell row i reads bitmap row i * 20 / 40, so rows 38 and 39 both show row 19. Columns are not
    // scaled.
    for (int32_t i = 0; i < 40; ++i)
        for (int32_t j = 0; j < 20; ++j)
            ASSERT_EQ(cg.At(j, i), bm.Ink(i / 2, j) ? 0xFFFFFFFFu : 0xFF000000u) << i << "," << j;
}

TEST_F(GlyphTest, VerticalGradientRunsTopToBottomUprightAndTurned)
{
    UseFace("ＭＳ ゴシック");
    for (int32_t orientation : {0, 2}) {
        TestCg cg(20, 20, 0);
        // For the half turn SetupGlyphGradient swaps the upper and lower corner colours and the
        // blitter turns the cell, so red ends on top in both cases.
        Draw(cg, "漢", 20, 20, 0, 0, 1, 0, 0, 1, orientation, 0xFF0000, 0x0000FF);
        for (int32_t y = 0; y < 20; ++y) {
            // The alpha is masked off because it follows the ink, while the colour is written
            // across the whole cell.
            uint32_t row = cg.At(0, y) & 0xFFFFFF;
            for (int32_t x = 1; x < 20; ++x) ASSERT_EQ(cg.At(x, y) & 0xFFFFFF, row) << orientation << " " << y;
            EXPECT_EQ((row >> 8) & 0xFF, 0u);
            if (y > 0) {
                // Red falls by at least 13 a row, since 255 / 19 is a little over 13, so a strict
                // comparison holds even with truncation.
                EXPECT_LT(row >> 16, (cg.At(0, y - 1) >> 16) & 0xFF) << orientation << " " << y;
            }
        }
        EXPECT_EQ(cg.At(0, 0) & 0xFFFFFF, 0xFF0000u) << orientation;
        EXPECT_EQ(cg.At(0, 19) & 0xFFFFFF, 0x0000FFu) << orientation;
    }
}

TEST_F(GlyphTest, GradientColoursInterpolateEveryCellPixel)
{
    // Each channel: L = C0 + (C2 - C0) i / (h - 1), R = C1 + (C3 - C1) i / (h - 1),
    // colour = L + (R - L) j / (w - 1), quotients truncated toward zero.
    UseFace("ＭＳ ゴシック");
    struct Case {
        int32_t mKind, mSize, mCell, mC1, mC2;
    };
    // Sizes and cell heights stay above 1 because the expected values divide by one less than
    // each. The colours have channels that rise and channels that fall, so truncation is tried
    // with both signs.
    const Case cases[] = {{5, 24, 24, 0x13F07A, 0xE2059C}, {8, 17, 31, 0xFFFFFF, 0x000000},
                          {3, 40, 9, 0x0080FF, 0xFF8000}, {6, 255, 256, 0x010203, 0xFDFEFF}};
    for (const Case& k : cases) {
        TestCg cg(k.mSize, k.mCell, 0);
        Draw(cg, "漢", k.mSize, k.mCell, 0, 0, 1, 0, 0, k.mKind, 0, k.mC1, k.mC2);
        // The corners come from the engine itself, so this test checks the interpolation between
        // them; the corner values have a test of their own below.
        uint8_t c[4][3];
        SetupGlyphGradient(k.mKind, 0, k.mC1, k.mC2, c);
        for (int32_t i = 0; i < k.mCell; ++i)
            for (int32_t j = 0; j < k.mSize; ++j) {
                uint32_t want = 0;
                for (int32_t ch = 0; ch < 3; ++ch) {
                    int32_t l = c[0][ch] + (c[2][ch] - c[0][ch]) * i / (k.mCell - 1);
                    int32_t r = c[1][ch] + (c[3][ch] - c[1][ch]) * i / (k.mCell - 1);
                    // Kind 3 at size 40 runs from 0x0080FF to 0xFF8000 across. In column 1, 255 /
                    // 39 truncates to 6, so red is 6 and blue 255 - 6 = 249; rounding down instead
                    // would make blue 248.
                    want = (want << 8) | static_cast<uint32_t>(l + (r - l) * j / (k.mSize - 1));
                }
                ASSERT_EQ(cg.At(j, i) & 0xFFFFFF, want) << k.mKind << " " << i << "," << j;
            }
    }
}

TEST_F(GlyphTest, GradientCornersFollowKindAndOrientation)
{
    struct Case {
        int32_t mKind;
        int32_t mOrientation;
        // The order is top left, top right, bottom left, bottom right of the unturned cell.
        uint32_t mCorners[4];   // C0..C3 as 0xRRGGBB
    };
    const uint32_t c1 = 0xFF0000, c2 = 0x00FF00, m = 0x807F00;   // 255 - 255 / 2, 0 + 255 / 2
    // Corners are given before the turn, so they move against it to keep the gradient in place on
    // the CG. In orientation 1 C0 lands top right and C2 top left; kind 1 puts colour 1 in both,
    // and the top edge stays colour 1. Orientation 7 gives an ordinary upright set, and kinds 9
    // and 200 give colour 1 throughout.
    const Case cases[] = {
        {0, 3, {c1, c1, c1, c1}}, {1, 0, {c1, c1, c2, c2}}, {1, 2, {c2, c2, c1, c1}}, {3, 0, {c1, c2, c1, c2}},
        {1, 1, {c1, c2, c1, c2}}, {5, 0, {c1, m, m, c2}},   {5, 1, {m, c2, c1, m}},   {8, 3, {c1, m, m, c2}},
        {9, 0, {c1, c1, c1, c1}}, {200, 2, {c1, c1, c1, c1}}, {2, 7, {c2, c2, c1, c1}},
    };
    for (const Case& k : cases) {
        uint8_t corners[4][3];
        SetupGlyphGradient(k.mKind, k.mOrientation, static_cast<int32_t>(c1), static_cast<int32_t>(c2), corners);
        for (int32_t i = 0; i < 4; ++i) {
            uint32_t got = (corners[i][0] << 16) | (corners[i][1] << 8) | corners[i][2];
            EXPECT_EQ(got, k.mCorners[i]) << k.mKind << "/" << k.mOrientation << " C" << i;
        }
    }
    // Colour 2 of -1 is colour 1; the middle truncates toward zero per channel.
    uint8_t corners[4][3];
    SetupGlyphGradient(1, 0, 0x102030, -1, corners);
    // Kind 1 upright has colour 2 in the last corner, so finding colour 1's red there shows the
    // replacement.
    EXPECT_EQ(corners[3][0], 0x10);
    SetupGlyphGradient(5, 0, 0x0000FF, 0x000000, corners);
    EXPECT_EQ(corners[1][2], 0x80);   // 255 + (0 - 255) / 2 = 255 - 127
}

TEST_F(GlyphTest, FourOrientationsTurnTheCell)
{
    UseFace("ＭＳ ゴシック");
    // Size and cell height differ, so a quarter turn that forgot to swap the sides would fill the
    // wrong box.
    const int32_t size = 20, cell = 30, x = 5, y = 7;
    TestCg upright(60, 60, 0);
    Draw(upright, "ア", size, cell, x, y, 0, 0);
    // The glyph is not its own mirror image, so a wrong turn shows.
    bool asymmetric = false;
    for (int32_t i = 0; i < cell; ++i)
        for (int32_t j = 0; j < size; ++j) asymmetric |= upright.At(x + j, y + i) != upright.At(x + size - 1 - j, y + i);
    ASSERT_TRUE(asymmetric);
    for (int32_t o = 1; o <= 3; ++o) {
        TestCg turned(60, 60, 0);
        Draw(turned, "ア", size, cell, x, y, 0, 0, 0, 0, o);
        // The one-bit background is opaque, so the whole box of 600 pixels differs from the fill,
        // ink or not.
        EXPECT_EQ(Changed(turned, 0).size(), static_cast<size_t>(size * cell));
        for (int32_t i = 0; i < cell; ++i)
            for (int32_t j = 0; j < size; ++j) {
                // The turned box keeps its top left corner at (5, 7). The cell's first pixel goes
                // to (34, 7) for a clockwise quarter turn, (24, 36) for a half turn and (5, 26)
                // for a counter-clockwise one.
                int32_t dx = o == 1 ? x + cell - 1 - i : o == 2 ? x + size - 1 - j : x + i;
                int32_t dy = o == 1 ? y + j : o == 2 ? y + cell - 1 - i : y + size - 1 - j;
                ASSERT_EQ(turned.At(dx, dy), upright.At(x + j, y + i)) << o << " " << i << "," << j;
            }
    }
    // An orientation outside 0..3 draws upright.
    TestCg seven(60, 60, 0);
    Draw(seven, "ア", size, cell, x, y, 0, 0, 0, 0, 7);
    EXPECT_EQ(seven.mPixels, upright.mPixels);
}

TEST_F(GlyphTest, ThicknessStampsTheCharacterAroundItsPlace)
{
    UseFace("ＭＳ ゴシック");
    TestCg once(70, 70, 0);
    // Ink-only drawing makes the base set the character's own pixels, without the cell around
    // them.
    Draw(once, "漢", 20, 20, 25, 25, 0, 1, 0);
    const Pixels base = Changed(once, 0);
    ASSERT_FALSE(base.empty());
    struct Case {
        int64_t mThickness;
        std::vector<std::pair<int32_t, int32_t>> mOffsets;
    };
    // Thickness 3 and 10 stamp a cross of that reach with its centre. Thickness 12 stamps at a
    // distance of 2, to the right and below, and not at the place itself. A negative one stamps
    // nothing but still advances. The widest stamps span 15 to 54, so none leaves the 70 x 70 CG.
    const Case cases[] = {
        {3, {{3, 0}, {0, -3}, {0, 0}, {0, 3}, {-3, 0}}},
        {10, {{10, 0}, {0, -10}, {0, 0}, {0, 10}, {-10, 0}}},
        {12, {{2, 0}, {0, 2}, {2, 2}}},
        {-1, {}},
    };
    for (const Case& k : cases) {
        TestCg cg(70, 70, 0);
        EXPECT_EQ(Draw(cg, "漢", 20, 20, 25, 25, 0, 1, k.mThickness), 20);
        Pixels want;
        // Stamps may overlap; the set union matches that because they share one colour.
        for (auto [dx, dy] : k.mOffsets) {
            Pixels s = Shifted(base, dx, dy);
            want.insert(s.begin(), s.end());
        }
        EXPECT_EQ(Changed(cg, 0), want) << k.mThickness;
    }
}

TEST_F(GlyphTest, CharacterThatDoesNotFitIsSkippedButAdvances)
{
    UseFace("ＭＳ ゴシック");
    struct Case {
        int64_t mX, mY;
        int32_t mOrientation;
        bool mDrawn;
    };
    // A 35 x 35 CG, size 20, cell height 30.
    const Case cases[] = {
        {0, 0, 0, true},     {15, 5, 0, true},   {-1, 0, 0, false}, {0, -1, 0, false}, {16, 0, 0, false},
        {0, 6, 0, false},    {10, 0, 2, true},   {10, 0, 1, false}, {5, 0, 3, true},   {5, 0, 1, true},
        {0, 16, 1, false},
    };
    for (const Case& k : cases) {
        TestCg cg(35, 35, 0x01020304);
        EXPECT_EQ(Draw(cg, "漢", 20, 30, k.mX, k.mY, 1, 0, 0, 0, k.mOrientation), 20);
        EXPECT_EQ(!Changed(cg, 0x01020304).empty(), k.mDrawn) << k.mX << "," << k.mY << " o" << k.mOrientation;
    }
}

TEST_F(GlyphTest, DrawingMarksTheEnclosingSetDirty)
{
    UseFace("ＭＳ ゴシック");
    TestCg set(100, 100), cg(30, 30);
    cg.mNode.mParent = &set.mNode;
    cg.mRecord.mX = 40;
    cg.mRecord.mY = 50;
    // Starts from an empty area, so the bounds found afterwards come from this drawing alone.
    set.mRecord.mDirtyRect = kEmptyRect;
    Draw(cg, "あ", 20, 20, 0, 0, 1, 0);
    EXPECT_EQ(set.mRecord.mDirtyValid, 1);
    EXPECT_EQ(set.mRecord.mDirtyRect.x0, 40);
    // The area covers the whole inner CG at its position in the set, ends included: 50 + 30 - 1 =
    // 79. The character's own 20 rows would end at 69.
    EXPECT_EQ(set.mRecord.mDirtyRect.y1, 79);
}

TEST_F(GlyphTest, HostileStylesDrawSafelyOrNotAtAll)
{
    UseFace("ＭＳ ゴシック");
    struct Case {
        const char* mName;
        int32_t mSize, mCell, mGradient, mOrientation;
        int64_t mThickness, mX;
        int32_t mAdvance;   // -1: any
        bool mDrawn;
    };
    // A size outside 1 to 256 or a cell height of 0 draws nothing and advances by 0. A place or
    // thickness out of reach only skips the drawing and keeps the advance. Positions near the
    // 64-bit limits would overflow if the cell's width or a stamp offset were simply added.
    const Case cases[] = {
        {"size 0", 0, 20, 1, 0, 0, 0, 0, false},
        {"size 1", 1, 20, 1, 0, 0, 0, -1, true},
        {"size 257", 257, 20, 1, 0, 0, 0, 0, false},
        {"size 1000", 1000, 20, 1, 0, 0, 0, 0, false},
        {"size -5", -5, 20, 1, 0, 0, 0, 0, false},
        {"cell 0", 256, 0, 1, 0, 0, 0, 0, false},
        {"cell 1", 256, 1, 1, 0, 0, 0, 256, true},
        {"cell 1 turned", 256, 1, 1, 1, 0, 0, 256, true},
        {"gradient 200", 24, 24, 200, 0, 0, 0, 24, true},
        {"orientation 7", 24, 24, 1, 7, 0, 0, 24, true},
        {"thickness 2^40", 24, 24, 1, 0, int64_t{1} << 40, 0, 24, false},
        {"thickness -2^40", 24, 24, 1, 0, -(int64_t{1} << 40), 0, 24, false},
        {"x near the top", 24, 24, 1, 0, 0, INT64_MAX - 5, 24, false},
        {"x near the top, thick", 24, 24, 1, 0, 3, INT64_MAX - 1, 24, false},
        {"x near the bottom, thick", 24, 24, 1, 0, 12, INT64_MIN + 1, 24, false},
    };
    for (const Case& k : cases) {
        for (int32_t aa : {1, 0}) {
            // Large enough for the 256 wide characters, so a skipped one is skipped for its style
            // or position and not for want of room.
            TestCg cg(300, 300, 0x01020304);
            int32_t adv = Draw(cg, "漢", k.mSize, k.mCell, k.mX, 0, aa, 0, k.mThickness, k.mGradient, k.mOrientation,
                               0x00FF00, 0x0000FF);
            if (k.mAdvance >= 0) { EXPECT_EQ(adv, k.mAdvance) << k.mName << " aa" << aa; }
            EXPECT_EQ(!Changed(cg, 0x01020304).empty(), k.mDrawn) << k.mName << " aa" << aa;
            int32_t measured = -1, height = -1;
            RasterizeGlyph(Sjis("漢").c_str(), k.mSize, k.mCell, 0, aa, &measured, &height);
            // Both outputs start at -1, so if neither were written the sum would be -2.
            if (!k.mDrawn && k.mAdvance == 0) { EXPECT_EQ(measured + height, 0) << k.mName; }
        }
    }
    // A kind above 8 draws in colour 1.
    TestCg cg(30, 30, 0);
    Draw(cg, "漢", 24, 24, 0, 0, 1, 0, 0, 200, 0, 0x00FF00, 0x0000FF);
    for (uint32_t p : cg.mPixels)
        if (p != 0) { EXPECT_EQ(p & 0xFFFFFF, 0x00FF00u); }
}

TEST_F(GlyphTest, LeadByteBeforeTheEndDrawsNothing)
{
    UseFace("ＭＳ ゴシック");
    TestCg cg(30, 30, 0x01020304);
    // Three bytes of room, the second a terminator: nothing past it is read.
    const char text[3] = {'\x82', '\0', '\xA0'};
    // The lead byte asks for a second byte, but the terminator stands there; the 0xA0 after it
    // would complete a real character if the reader skipped ahead.
    int32_t adv = DrawTextChar(text, 0xFFFFFF, -1, 0, 0, 24, 24, 0, 0, 0, 0, 0, 1, &cg.mNode);
    EXPECT_EQ(adv, 12);   // a one-byte character of a fixed face
    EXPECT_EQ(g_glyphCaches[0].mLastChar[1], '\0');
    EXPECT_TRUE(Changed(cg, 0x01020304).empty());
}

TEST_F(GlyphTest, FailedObjectsReportMeasureZeroAndAreMadeAgain)
{
    UseFace("ＭＳ ゴシック");
    struct Case {
        void (*mInject)();
        int32_t mNumber;
    };
    for (const Case& k : {Case{PlatFailNextFontCreation, 102040}, Case{PlatFailNextBitmapCreation, 100010}}) {
        // The slots are emptied first, because objects left from an earlier pass could match the
        // key, and then no creation would take place for the injected failure to hit.
        ReleaseTextStyleSlots();
        InitTextStyleSlots();
        ClearReports();
        TestCg cg(30, 30, 0);
        k.mInject();
        EXPECT_EQ(Draw(cg, "漢", 24, 24, 0, 0, 1, 0), 0);
        // The message's text (the engine's own for 100010, the test's "#102040 ...").
        const std::string text = LookupMessageText(k.mNumber);
        // Seven characters cover the # and the six digits of the number.
        EXPECT_EQ(LastReport().substr(0, 7), text.substr(0, 7)) << k.mNumber;
        EXPECT_EQ(g_bQuitRequested, 1);
        EXPECT_TRUE(Changed(cg, 0).empty());
        int32_t adv = -1, h = -1;
        // The failed attempt must not leave its key behind as if the objects existed, or this call
        // would find a match and measure nothing.
        RasterizeGlyph("A", 24, 24, 0, 1, &adv, &h);
        EXPECT_EQ(adv, 12);   // the same key is tried again, and now succeeds
        ClearReports();
        EXPECT_EQ(Draw(cg, "漢", 24, 24, 0, 0, 1, 0), 24);
        EXPECT_FALSE(Changed(cg, 0).empty());
        EXPECT_EQ(LastReport(), "");
    }
}

TEST_F(GlyphTest, EmptyFontListDrawsWithTheDefaultFace)
{
    PlatSetTestFontList({});
    EnumerateFonts();
    EXPECT_EQ(GetFontCount(), 0);
    EXPECT_STREQ(GetSlotFontName(), "");
    TestCg cg(30, 30, 0);
    int32_t adv = Draw(cg, "W", 24, 24, 0, 0, 1, 1);
    // A character without ink measures 4, so more than that shows the W was really measured.
    EXPECT_GT(adv, 4);
    EXPECT_FALSE(Changed(cg, 0).empty());
}

}  // namespace
