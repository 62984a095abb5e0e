// GIF files, built byte by byte with their LZW data.
#include <gtest/gtest.h>

#include "codecs/decoder_fixture.h"
#include "codecs/gif_frames.h"

namespace {

using GifTest = DecoderTest;

// A palette whose entries all differ, so a wrongly decoded index shows as a wrong colour. The step
// is odd, which keeps the values distinct in 24 bits: entry 0 is 0x0A0B0C, entry 1 is 0xA84285.
std::vector<uint32_t> Colours(uint32_t n)
{
    std::vector<uint32_t> p(n);
    for (uint32_t i = 0; i < n; ++i) p[i] = (i * 0x9E3779u + 0x0A0B0Cu) & 0xFFFFFFu;
    return p;
}

// Indexes come from a small pseudo-random generator, so the same seed gives the same image on each
// run. The remainder keeps each index below colours, which may be at most 256 to fit a byte.
GifImageDesc Frame(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t colours, uint32_t seed = 1)
{
    GifImageDesc f;
    f.mLeft = left;
    f.mTop = top;
    f.mWidth = width;
    f.mHeight = height;
    f.mIndexes.resize(static_cast<size_t>(width) * height);
    uint32_t x = seed;
    for (uint8_t& i : f.mIndexes) {
        x = x * 1103515245u + 12345u;
        i = static_cast<uint8_t>((x >> 16) % colours);
    }
    return f;
}

// A file of one screen and a global table of that many colours (0: none)
// holding the images given.
GifFileDesc Screen(int32_t width, int32_t height, uint32_t colours, std::vector<GifImageDesc> images)
{
    GifFileDesc gif;
    gif.mScreenWidth = width;
    gif.mScreenHeight = height;
    // Without a global table the palette stays empty, and Expected then takes black for each
    // index.
    if (colours != 0) gif.mGlobalPalette = Colours(colours);
    gif.mFrames = std::move(images);
    return gif;
}

// What a frame drawn over a cleared screen gives.
std::vector<uint32_t> Expected(const GifFileDesc& gif, const GifImageDesc& f, const std::vector<uint32_t>& palette)
{
    // Places no image covers hold the transparent colour with alpha 0, which is also what a
    // transparent index gives.
    std::vector<uint32_t> px(static_cast<size_t>(gif.mScreenWidth) * gif.mScreenHeight, 0x00808080u);
    for (int32_t i = 0; i < f.mHeight; ++i)
        for (int32_t j = 0; j < f.mWidth; ++j) {
            const int32_t x = f.mLeft + j, y = f.mTop + i;
            // Only the right and bottom edges need a check, as the frames here start at corners
            // that are not negative.
            if (x >= gif.mScreenWidth || y >= gif.mScreenHeight) continue;
            const uint8_t index = f.mIndexes[static_cast<size_t>(i) * f.mWidth + j];
            const bool clear = f.mTransparentIndex == index;
            // An index past the end of the palette is opaque black, not transparent.
            px[static_cast<size_t>(y) * gif.mScreenWidth + x] =
                clear ? 0x00808080u : 0xFF000000u | (index < palette.size() ? palette[index] : 0u);
        }
    return px;
}

TEST_F(GifTest, OneImageWithATransparentIndexAndItsInterlacedTwin)
{
    GifFileDesc gif = Screen(21, 13, 16, {Frame(0, 0, 21, 13, 16)});
    gif.mFrames[0].mTransparentIndex = 5;
    ASSERT_EQ(Load("t.gif", WriteGif(gif)), 0);
    const std::vector<uint32_t> expected = Expected(gif, gif.mFrames[0], gif.mGlobalPalette);
    EXPECT_EQ(ImagePixels(mRec), expected);
    EXPECT_EQ(mRec->mHasAlpha, 1);

    // Interlacing changes only the order of the rows in the data. Thirteen rows use all four
    // passes: 0 and 8, then 4 and 12, then 2, 6 and 10, then the odd rows. The picture expected
    // therefore stays the same.
    gif.mFrames[0].mInterlaced = true;
    ASSERT_EQ(Load("i.gif", WriteGif(gif)), 0);
    EXPECT_EQ(ImagePixels(mRec), expected);
}

TEST_F(GifTest, TwelveBitCodesAcrossClearCodesAndExtensionsOfSeveralBlocks)
{
    // 30000 pseudo-random indexes hardly repeat, so the LZW table fills up to its 4096 codes and
    // the code size climbs from 9 to 12 bits, more than once.
    GifFileDesc gif = Screen(200, 150, 256, {Frame(0, 0, 200, 150, 256, 7)});
    const std::vector<uint32_t> expected = Expected(gif, gif.mFrames[0], gif.mGlobalPalette);
    ASSERT_EQ(Load("big.gif", WriteGif(gif)), 0);
    EXPECT_EQ(ImagePixels(mRec), expected);
    EXPECT_EQ(mRec->mHasAlpha, 0);

    // The changes from here on alter the file's bytes but not its picture, so the same expected
    // pixels serve for both loads.
    gif.mFrames[0].mClearEvery = 777;
    // A sub-block holds at most 255 bytes, so this comment takes three: 255, 255 and 190. Skipping
    // only the first would leave the decoder in the middle of the text.
    gif.mComment = std::string(700, 'c');
    gif.mLoopCount = 3;
    // The load still succeeds, so the six signature bytes do not decide whether a file is taken as
    // a GIF.
    gif.mSignature = "NOTGIF";
    ASSERT_EQ(Load("clears.gif", WriteGif(gif)), 0);
    EXPECT_EQ(ImagePixels(mRec), expected);
    EXPECT_EQ(GifFrameAt(mRec, 0)->mLoopCount, 3);
}

TEST_F(GifTest, AnOffsetFirstImageLandsAtItsCornerAndTheRestIsTransparent)
{
    // The image covers columns 3 to 6 and rows 2 to 6 of the screen. It has no transparent index
    // of its own; the alpha flag comes from the uncovered border alone.
    GifFileDesc gif = Screen(10, 8, 4, {Frame(3, 2, 4, 5, 4)});
    ASSERT_EQ(Load("o.gif", WriteGif(gif)), 0);
    EXPECT_EQ(ImagePixels(mRec), Expected(gif, gif.mFrames[0], gif.mGlobalPalette));
    EXPECT_EQ(mRec->mHasAlpha, 1);
}

TEST_F(GifTest, AnImageReachingOffTheScreenIsClippedToIt)
{
    // Only columns 4 and 5 of rows 1 to 3 are on the screen, so 6 of the 3000 indexes are seen.
    // The decoder must still step 50 indexes for each row, or the second visible row would start
    // at the wrong place.
    GifFileDesc gif = Screen(6, 4, 8, {Frame(4, 1, 50, 60, 8)});
    ASSERT_EQ(Load("off.gif", WriteGif(gif)), 0);
    EXPECT_EQ(ImagePixels(mRec), Expected(gif, gif.mFrames[0], gif.mGlobalPalette));
    // This image misses the screen altogether. That is no failure: all 24 pixels stay transparent.
    gif.mFrames = {Frame(300, 200, 5, 5, 8)};
    ASSERT_EQ(Load("far.gif", WriteGif(gif)), 0);
    EXPECT_EQ(ImagePixels(mRec), std::vector<uint32_t>(24, 0x00808080u));
}

TEST_F(GifTest, ThreeImagesKeepThreeFrameRecordsAndTheLayerShowsTheFirst)
{
    // Each frame has its own seed, so showing any but the first would give other pixels.
    GifFileDesc gif = Screen(8, 8, 16, {Frame(0, 0, 8, 8, 16, 1), Frame(1, 1, 4, 4, 16, 2), Frame(0, 0, 8, 8, 16, 3)});
    gif.mFrames[1].mDelay = 7;
    gif.mFrames[1].mLocalPalette = Colours(2);
    ASSERT_EQ(Load("three.gif", WriteGif(gif)), 0);
    EXPECT_EQ(ImagePixels(mRec), Expected(gif, gif.mFrames[0], gif.mGlobalPalette));
    ASSERT_NE(GifFrameAt(mRec, 2), nullptr);
    EXPECT_EQ(GifFrameAt(mRec, 3), nullptr);
    EXPECT_EQ(GifFrameAt(mRec, 1)->mDelay, 7);
    EXPECT_EQ(GifFrameAt(mRec, 1)->mWidth, 4);
    // The local table replaces the global table's first entries only.
    EXPECT_EQ(GifFrameAt(mRec, 1)->mPalette[2 * 3 + 2], static_cast<uint8_t>(gif.mGlobalPalette[2]));
    // A later file reuses the table from slot 0 on.
    gif.mFrames.resize(1);
    ASSERT_EQ(Load("one.gif", WriteGif(gif)), 0);
    // The record of the earlier file's third image is still there after a file of one image. A
    // record that is not null therefore does not prove that the current file has that frame.
    EXPECT_NE(GifFrameAt(mRec, 2), nullptr);
}

TEST_F(GifTest, PaletteEntriesNoTableSetsAreBlack)
{
    // No global table, and the frame gets no local one either, so nothing sets a palette entry.
    GifFileDesc gif = Screen(3, 1, 0, {Frame(0, 0, 3, 1, 4)});
    gif.mFrames[0].mIndexes = {0, 1, 3};
    // Two bits give the colour indexes 0 to 3, which covers the largest one used here.
    gif.mFrames[0].mMinCodeSize = 2;
    ASSERT_EQ(Load("nopal.gif", WriteGif(gif)), 0);
    EXPECT_EQ(ImagePixels(mRec), std::vector<uint32_t>(3, 0xFF000000u));
}

// A screen and image descriptors written by hand: the image data given as
// their sub-blocks' bytes (the zero-length block is added).
std::vector<uint8_t> HandGif(int32_t screenW, int32_t screenH, const std::vector<uint8_t>& palette4,
                             int32_t images, int32_t width, int32_t height, uint8_t flags,
                             const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores its 16-bit numbers low byte first: 8192 is written as 0x00, 0x20.
    auto word = [&f](int32_t v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(screenW);
    word(screenH);
    // 0x81 announces a global table (the top bit) of four entries (low bits 1, so 2 to the power 1
    // + 1). palette4 must therefore hold exactly 12 bytes, or the decoder would read the table's
    // end at the wrong place.
    f.push_back(palette4.empty() ? 0 : 0x81);
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), palette4.begin(), palette4.end());
    for (int32_t i = 0; i < images; ++i) {
        f.push_back(0x2C);
        word(0);
        word(0);
        word(width);
        word(height);
        f.push_back(flags);
        // The minimum code size 2 makes 4 the clear code and 5 the end code, and codes start at 3
        // bits.
        f.push_back(2);
        if (!data.empty()) {
            // The data go into one sub-block, whose length is a single byte, so they may be at
            // most 255 bytes.
            f.push_back(static_cast<uint8_t>(data.size()));
            f.insert(f.end(), data.begin(), data.end());
        }
        f.push_back(0);
    }
    f.push_back(0x3B);
    return f;
}

TEST_F(GifTest, ImagesWhoseDataEndEarlyHoldOnlyWhatTheDataGave)
{
    // 26 bytes: a 1 x 1 screen and an 8192 x 8192 image without data. Every
    // index reads as 0 (black, no table), and the frame holds nothing.
    const std::vector<uint8_t> tiny = HandGif(1, 1, {}, 1, 8192, 8192, 0, {});
    // 6 signature bytes, 7 for the screen, 12 for the image with its empty data, and the trailer.
    ASSERT_EQ(tiny.size(), 26u);
    ASSERT_EQ(Load("tiny.gif", tiny), 0);
    EXPECT_EQ(ImagePixels(mRec), std::vector<uint32_t>(1, 0xFF000000u));
    ASSERT_NE(GifFrameAt(mRec, 0), nullptr);
    EXPECT_EQ(GifFrameAt(mRec, 0)->mRunBytes, 0u);
    // The record keeps the size the file states, although no data stand behind it, so mHeight says
    // nothing about how much the frame holds.
    EXPECT_EQ(GifFrameAt(mRec, 0)->mHeight, 8192);
    // Forty of them, interlaced too: every frame is kept, none holds anything.
    ASSERT_EQ(Load("many.gif", HandGif(3, 2, {}, 40, 8192, 8192, 0x40, {})), 0);
    EXPECT_EQ(ImagePixels(mRec), std::vector<uint32_t>(6, 0xFF000000u));
    ASSERT_NE(GifFrameAt(mRec, 39), nullptr);
    EXPECT_EQ(GifFrameAt(mRec, 39)->mRunBytes, 0u);

    // Clear, 1, 2, 3 in 3-bit codes, then the data end: the first row gets
    // 1, 2, 3 and the rest of the image reads as index 0, as a plain and as
    // an interlaced image.
    const std::vector<uint8_t> palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // The four palette entries as opaque pixels: 10, 20, 30 become 0A, 14, 1E.
    const uint32_t c0 = 0xFF0A141Eu, c1 = 0xFF28323Cu, c2 = 0xFF46505Au, c3 = 0xFF646E78u;
    for (const uint8_t flags : {uint8_t{0}, uint8_t{0x40}}) {
        // Read from the low bit up, 0x8C 0x06 gives the 3-bit codes 4 (clear), 1, 2 and 3. The
        // four bits left over are zero and can add no more than an index 0, which is expected
        // there anyway. Row 0 comes first in an interlaced image too, so both forms give the same
        // picture.
        ASSERT_EQ(Load("short.gif", HandGif(4, 3, palette, 1, 4, 3, flags, {0x8C, 0x06})), 0);
        EXPECT_EQ(ImagePixels(mRec), (std::vector<uint32_t>{c1, c2, c3, c0, c0, c0, c0, c0, c0, c0, c0, c0}))
            << int(flags);
    }
}

TEST_F(GifTest, BrokenFilesFailWith100215)
{
    GifFileDesc ok = Screen(8, 8, 4, {Frame(0, 0, 8, 8, 4)});
    GifFileDesc code12 = ok;
    // GIF indexes are bytes, so a minimum code size above 8 has no meaning, and 12 would leave no
    // room for longer codes.
    code12.mFrames[0].mMinCodeSize = 12;
    GifFileDesc noTrailer = ok;
    noTrailer.mTrailer = false;
    std::vector<uint8_t> truncated = WriteGif(ok);
    // Six bytes take away the trailer and the end of the image data before it.
    truncated.resize(truncated.size() - 6);
    std::vector<uint8_t> badLabel = WriteGif(ok);
    // Placed just before the trailer: an extension (0x21) with the label 0x99 and an empty block
    // list. The image before it is whole, so the label alone makes the load fail.
    badLabel.insert(badLabel.end() - 1, {0x21, 0x99, 0x00});
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
    };
    const Case cases[] = {
        {"minimum code size 12", WriteGif(code12)},
        {"no trailer", WriteGif(noTrailer)},
        {"truncated", truncated},
        {"unknown extension", badLabel},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load("bad.gif", c.mBytes), -1) << c.mWhat;
        EXPECT_TRUE(Reported(100215)) << c.mWhat << ": " << LastReportText();
        EXPECT_EQ(g_bQuitRequested.load(), 1);
    }
}

TEST_F(GifTest, AScreenAbove8192Reports100091Then100215)
{
    GifFileDesc gif;
    gif.mScreenWidth = 8193;
    gif.mScreenHeight = 1;
    gif.mGlobalPalette = Colours(2);
    EXPECT_EQ(Load("wide.gif", WriteGif(gif)), -1);
    // The first report names the cause and the file, the last is the general GIF failure that
    // follows it, so the order of the two matters here.
    EXPECT_NE(FirstReportText().find("#100091 wide.gif"), std::string::npos);
    EXPECT_NE(LastReportText().find("#100215"), std::string::npos);
}

}  // namespace
