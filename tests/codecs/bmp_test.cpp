// Windows bitmaps, built byte by byte.
#include <gtest/gtest.h>

#include "codecs/decoder_fixture.h"

namespace {

using BmpTest = DecoderTest;

// Indexes 0..n-1 over a width x height picture.
std::vector<uint32_t> Indexes(int32_t width, int32_t height, uint32_t colours)
{
    std::vector<uint32_t> v(static_cast<size_t>(width) * height);
    // The i / 3 term breaks up the even step of 7: with two colours the run begins 0, 1, 0, 0, 1,
    // 0, so a shifted or swapped pixel is likely to show.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>((i * 7 + i / 3) % colours);
    return v;
}

// Entry 0 is 0x102030 and entry 1 is 0x4B3F35. The factor is odd, so the entries of one palette
// all differ and a wrong index shows as a wrong colour. The top byte stays 0; the tests put in the
// opaque alpha themselves.
std::vector<uint32_t> Palette(uint32_t entries)
{
    std::vector<uint32_t> p(entries);
    for (uint32_t i = 0; i < entries; ++i) p[i] = (i * 0x3B1F05u + 0x102030u) & 0xFFFFFFu;
    return p;
}

TEST_F(BmpTest, EveryDepthAndRowStrideDecodesBottomUpRowsToOpaquePixels)
{
    for (int32_t bits : {1, 4, 8, 24, 32}) {
        // Bitmap rows are padded to four bytes, and these widths give different amounts of
        // padding: at 24 bits a width of 5 takes 15 bytes stored as 16, and at 1 bit a width of 33
        // takes 5 bytes stored as 8.
        for (int32_t width : {1, 2, 3, 5, 8, 13, 33}) {
            const int32_t height = 3;
            std::vector<uint32_t> expected;
            std::vector<uint32_t> stored;
            BmpOptions o;
            o.mBits = bits;
            if (bits <= 8) {
                o.mPalette = Palette(1u << bits);
                stored = Indexes(width, height, 1u << bits);
                for (uint32_t i : stored) expected.push_back(0xFF000000u | o.mPalette[i]);
            } else {
                // An alpha of 0 asks Pattern for varied alpha, some of it fully transparent. Those
                // pixels load as the transparent colour, so only the 32-bit case goes through
                // AsLoaded.
                const RgbaImage image = Pattern(width, height, bits == 32 ? 0 : 255);
                stored = image.mPixels;
                expected = bits == 32 ? AsLoaded(image.mPixels) : image.mPixels;
            }
            ASSERT_EQ(Load("d.bmp", WriteBmp(width, height, stored, o)), 0) << bits << " " << width;
            EXPECT_EQ(mRec->mWidth, width);
            EXPECT_EQ(mRec->mHeight, height);
            EXPECT_EQ(ImagePixels(mRec), expected) << bits << " bits, width " << width;
            EXPECT_EQ(mRec->mHasAlpha, bits == 32 ? 1 : 0);
            EXPECT_FALSE(AnyReport());
        }
    }
}

TEST_F(BmpTest, ThePaletteIsCappedAtTheBitCountAndAtTheFile)
{
    // Colours used 0 means 2^bits: both entries of a 1-bit file count.
    BmpOptions o;
    o.mBits = 1;
    o.mPalette = {0x112233, 0x445566};
    o.mColoursUsed = 0;
    // Index 1 comes first, so the second palette entry must have been read for the first pixel to
    // be right.
    ASSERT_EQ(Load("one.bmp", WriteBmp(2, 1, {1, 0}, o)), 0);
    EXPECT_EQ(ImagePixels(mRec), (std::vector<uint32_t>{0xFF445566u, 0xFF112233u}));

    // A huge count takes no more than 16 entries, the file's pixel data not
    // being read as palette.
    o.mBits = 4;
    o.mPalette = Palette(16);
    o.mColoursUsed = -1;
    // Offset 46 of a bitmap file holds the number of colours used, here set to the largest 32-bit
    // value. The indexes below include 15, the last entry that four bits can reach.
    o.mOverrides = {{46, 0xFFFFFFFFu}};
    const std::vector<uint32_t> idx = {15, 0, 7, 3};
    ASSERT_EQ(Load("huge.bmp", WriteBmp(4, 1, idx, o)), 0);
    for (size_t i = 0; i < idx.size(); ++i) EXPECT_EQ(mRec->mPixels[i], 0xFF000000u | o.mPalette[idx[i]]) << i;

    // A count past the file's end: the entries the file does not hold are
    // opaque black (the header asks for 256, the file holds 4 and the pixels).
    BmpOptions shortPalette{8, Palette(4)};
    shortPalette.mColoursUsed = 256;
    // Index 3 is the last entry the file holds; 200 lies beyond it but within the 256 asked for.
    ASSERT_EQ(Load("cut.bmp", WriteBmp(2, 1, {3, 200}, shortPalette)), 0);
    EXPECT_EQ(mRec->mPixels[0], 0xFF000000u | Palette(4)[3]);
    EXPECT_EQ(mRec->mPixels[1], 0xFF000000u);
}

TEST_F(BmpTest, PixelDataShorterThanTheHeaderSaysReadsAsZero)
{
    const RgbaImage image = Pattern(4, 3);
    std::vector<uint8_t> bytes = WriteBmp(4, 3, image.mPixels);
    // The two headers take 54 bytes, and a row of four 24-bit pixels takes 12 with no padding. The
    // 5 bytes left cover pixel 0 of the middle row and two of the three bytes of pixel 1.
    bytes.resize(54 + 12 + 5);  // the bottom row and 5 bytes of the middle one
    ASSERT_EQ(Load("short.bmp", bytes), 0);
    // Rows are stored from the bottom up, so the first one in the file is the last in memory,
    // pixels 8 to 11.
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(mRec->mPixels[8 + x], image.mPixels[8 + x]);
    EXPECT_EQ(mRec->mPixels[4], image.mPixels[4]);
    // Pixel 5 got only part of its bytes and is left unchecked; 6 is the first with none at all.
    EXPECT_EQ(mRec->mPixels[6] & 0x00FFFFFFu, 0u);
    // The top row is missing from the file altogether: its colour reads as zero, but its alpha is
    // still opaque.
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(mRec->mPixels[x], 0xFF000000u);
}

TEST_F(BmpTest, A24BitFileWithABitFieldCompressionValueDecodesAsPlainRows)
{
    BmpOptions o;
    // Unlike values 1 and 2, which the run-length cases below see refused, 3 does not stop the
    // load here.
    o.mCompression = 3;
    const RgbaImage image = Pattern(3, 2);
    ASSERT_EQ(Load("fields.bmp", WriteBmp(3, 2, image.mPixels, o)), 0);
    EXPECT_EQ(ImagePixels(mRec), image.mPixels);
}

TEST_F(BmpTest, OtherBitCountsGiveTheStatedSizeWithoutPixelsAndNoMessage)
{
    const std::vector<uint32_t> px = Pattern(3, 2).mPixels;
    for (const int32_t bits : {0, 2, 16, 48}) {
        // What an earlier load left in the layer shows nowhere.
        ASSERT_EQ(Load("before.bmp", WriteBmp(3, 2, px)), 0);
        BmpOptions options;
        // Offset 28 of a bitmap file holds the bit count. The rest is written as for an ordinary
        // 5x4 picture, so the count alone makes the file odd.
        options.mOverrides = {{28, static_cast<uint32_t>(bits)}};
        ASSERT_EQ(Load("odd.bmp", WriteBmp(5, 4, Pattern(5, 4).mPixels, options)), 0) << bits;
        EXPECT_FALSE(AnyReport()) << bits << ": " << LastReportText();
        EXPECT_EQ(g_bQuitRequested.load(), 0) << bits;
        EXPECT_EQ(mRec->mWidth, 5);
        EXPECT_EQ(mRec->mHeight, 4);
        EXPECT_EQ(mRec->mHasAlpha, 1) << bits;
        // All 20 pixels have the transparent colour, which goes with the alpha flag of 1 above.
        // The load before left a 3x2 opaque picture, so old pixels or an old size would be seen.
        EXPECT_EQ(ImagePixels(mRec), std::vector<uint32_t>(20, 0x00808080u)) << bits;
    }
}

TEST_F(BmpTest, RefusedFilesReportTheirOwnNumber)
{
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
        int32_t mNumber;
    };
    std::vector<uint8_t> notBm = WriteBmp(2, 2, Pattern(2, 2).mPixels);
    // Spoils the second letter of the "BM" signature and leaves the rest of the file valid.
    notBm[1] = 'X';
    BmpOptions offset10;
    // Offset 10 holds the position of the pixel data; a value of 10 points back into the file
    // header.
    offset10.mOverrides = {{10, 10}};
    BmpOptions topDown;
    topDown.mTopDown = true;
    BmpOptions rle8{8, Palette(256)};
    rle8.mCompression = 1;
    BmpOptions rle4{4, Palette(16)};
    rle4.mCompression = 2;
    BmpOptions negativeWidth;
    negativeWidth.mOverrides = {{18, static_cast<uint32_t>(-4)}};
    const std::vector<uint32_t> px = Pattern(2, 2).mPixels;
    // Some causes share a number: a negative width reports the same as a side of 8193, and an
    // empty file the same as a wrong signature. The two oversized pictures come with no pixels, as
    // their size alone is the reason to refuse them.
    const Case cases[] = {
        {"not BM", notBm, 100070},
        {"offset 10", WriteBmp(2, 2, px, offset10), 100080},
        {"top-down", WriteBmp(2, 2, px, topDown), 100092},
        {"8-bit run-length", WriteBmp(2, 2, {1, 2, 3, 4}, rle8), 100090},
        {"4-bit run-length", WriteBmp(2, 2, {1, 2, 3, 4}, rle4), 100090},
        {"8193 wide", WriteBmp(8193, 1, {}), 100091},
        {"8193 high", WriteBmp(1, 8193, {}), 100091},
        {"negative width", WriteBmp(4, 2, px, negativeWidth), 100091},
        {"empty file", {}, 100070},
    };
    for (const Case& c : cases) {
        // No picture in the table is 7 wide, so a 7 found after the load shows that the width was
        // not written.
        mRec->mWidth = mRec->mHeight = 7;
        EXPECT_EQ(Load("bad.bmp", c.mBytes), -1) << c.mWhat;
        // The report must name the file as well as the number, for example "#100070 bad.bmp".
        EXPECT_NE(LastReportText().find("#" + std::to_string(c.mNumber) + " bad.bmp"), std::string::npos)
            << c.mWhat << ": " << LastReportText();
        // A refused file also asks the program to quit, whereas the unusual bit counts in the test
        // above load without doing so.
        EXPECT_EQ(g_bQuitRequested.load(), 1) << c.mWhat;
        // Refused before anything about the image was taken.
        EXPECT_EQ(mRec->mWidth, 7) << c.mWhat;
    }
}

}  // namespace
