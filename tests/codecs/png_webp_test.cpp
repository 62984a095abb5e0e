// PNG and WebP files through their companion libraries.
#include <gtest/gtest.h>

#include "codecs/codecs_calls.h"
#include "codecs/decoder_fixture.h"

namespace {

using PngWebpTest = DecoderTest;

TEST_F(PngWebpTest, PngRoundsThroughTheCompanionWithItsAlpha)
{
    struct Case {
        const char* mWhat;
        RgbaImage mImage;
        bool mAlpha;
        bool mInterlaced;
    };
    const Case cases[] = {
        {"with alpha", Pattern(13, 9, 0), true, false},
        {"opaque", Pattern(7, 5), false, false},
        {"interlaced", Pattern(17, 11, 0), true, true},
        {"one pixel", Pattern(1, 1), true, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Load("p.png", WritePng(c.mImage, c.mAlpha, 6, c.mInterlaced)), 0) << c.mWhat;
        EXPECT_EQ(mRec->mWidth, c.mImage.mWidth);
        EXPECT_EQ(mRec->mHasAlpha, c.mAlpha ? 1 : 0) << c.mWhat;
        EXPECT_EQ(ImagePixels(mRec), AsLoaded(c.mImage.mPixels)) << c.mWhat;
    }
}

TEST_F(PngWebpTest, AnUnreadablePngReports100200Only)
{
    std::vector<uint8_t> broken = WritePng(Pattern(8, 8));
    broken[1] = 'Q';  // the signature
    EXPECT_EQ(Load("broken.png", broken), -1);
    EXPECT_TRUE(Reported(100200));
    EXPECT_EQ(LastReportText().find("#100200"), 0u) << LastReportText();
    EXPECT_NE(FirstReportText().find("#100200"), std::string::npos) << FirstReportText();
}

TEST_F(PngWebpTest, APngWhoseImageDataAreDamagedFailsWith100200)
{
    std::vector<uint8_t> bytes = WritePng(Pattern(64, 64, 0), true, 9);
    // Damage the compressed image data (the IDAT chunk follows the 33 header bytes).
    for (size_t i = 60; i < 90 && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    EXPECT_EQ(Load("damaged.png", bytes), -1);
    EXPECT_TRUE(Reported(100200));
}

TEST_F(PngWebpTest, APngTooLargeReports100091)
{
    EXPECT_EQ(Load("big.png", WritePng(Smooth(8193, 1), false, 1)), -1);
    EXPECT_TRUE(Reported(100091));
}

TEST_F(PngWebpTest, WithoutTheCompanionEntriesAPngFailsWith100200)
{
    void* saved = g_pfnPngLoad;
    g_pfnPngLoad = nullptr;
    EXPECT_EQ(Load("p.png", WritePng(Pattern(3, 3))), -1);
    g_pfnPngLoad = saved;
    EXPECT_TRUE(Reported(100200));
}

TEST_F(PngWebpTest, LosslessWebpWithAlphaDecodesExactly)
{
    for (const RgbaImage& image : {Pattern(23, 17, 0), Pattern(1, 1), Pattern(64, 3, 200)}) {
        ASSERT_EQ(Load("p.webp", WriteWebp(image, -1)), 0);
        EXPECT_EQ(mRec->mHasAlpha, 1);
        EXPECT_EQ(ImagePixels(mRec), AsLoaded(image.mPixels));
    }
    // Lossy: close to the picture.
    const RgbaImage smooth = Smooth(40, 40);
    ASSERT_EQ(Load("lossy.webp", WriteWebp(smooth, 90)), 0);
    EXPECT_LE(MaxChannelDiff(ImagePixels(mRec), smooth.mPixels), 24);
}

TEST_F(PngWebpTest, WebpFilesThatAreNotWhatTheySayShowFileCheckErrorWithoutANumber)
{
    std::vector<uint8_t> good = WriteWebp(Pattern(4, 4), -1);
    std::vector<uint8_t> wrongTag = good;
    wrongTag[9] = 'X';
    std::vector<uint8_t> damaged = good;
    for (size_t i = 20; i < damaged.size(); ++i) damaged[i] = 0xFF;
    const std::vector<uint8_t> eleven(good.begin(), good.begin() + 11);
    for (const auto& bytes : {wrongTag, eleven, damaged}) {
        mRec->mWidth = 9;
        EXPECT_EQ(Load("bad.webp", bytes), -1);
        EXPECT_TRUE(BoxShown("File Check Error."));
        EXPECT_FALSE(AnyReport());
        EXPECT_EQ(g_bQuitRequested.load(), 0);
    }
}

TEST_F(PngWebpTest, WithoutTheWebpCompanionTheBoxSaysWebpIsNotSupported)
{
    g_bWebpLoaded = 0;
    EXPECT_EQ(Load("p.webp", WriteWebp(Pattern(2, 2), -1)), -1);
    g_bWebpLoaded = 1;
    EXPECT_TRUE(BoxShown("WebP の読込に対応していません。"));
    EXPECT_FALSE(AnyReport());
}

}  // namespace
