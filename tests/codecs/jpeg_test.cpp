// JPEG files, made by libjpeg and decoded through the engine's memory source.
#include <gtest/gtest.h>

#include <csetjmp>

extern "C" {
#include <jpeglib.h>
}

#include "codecs/decoder_fixture.h"

namespace {

using JpegTest = DecoderTest;

struct RefError {
    jpeg_error_mgr mMgr;
    jmp_buf mJump;
};
void RefErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<RefError*>(c->err)->mJump, 1); }

// libjpeg's own decode of the same bytes: jpeg_mem_src, blue, green, red,
// alpha rows. Empty when libjpeg fails.
std::vector<uint32_t> ReferenceDecode(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct cinfo;
    RefError err;
    std::vector<uint32_t>* out = new std::vector<uint32_t>();
    cinfo.err = jpeg_std_error(&err.mMgr);
    err.mMgr.error_exit = RefErrorExit;
    if (setjmp(err.mJump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        out->clear();
    } else {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        out->resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out->data() + cinfo.output_scanline * cinfo.output_width);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
    }
    std::vector<uint32_t> result = std::move(*out);
    delete out;
    return result;
}

TEST_F(JpegTest, EveryCodingDecodesExactlyAsLibjpegItself)
{
    struct Case {
        const char* mWhat;
        int32_t mWidth, mHeight;
        JpegOptions mOptions;
    };
    JpegOptions base;
    JpegOptions s444 = base, s422 = base, progressive = base, restarts = base, grey = base, low = base;
    s444.mSampling = 1;
    s422.mSampling = 3;
    progressive.mProgressive = true;
    restarts.mRestartRows = 1;
    grey.mGrey = true;
    low.mQuality = 10;
    const Case cases[] = {
        {"4:2:0", 37, 21, base},           {"4:4:4", 16, 16, s444},       {"4:2:2", 33, 7, s422},
        {"progressive", 40, 30, progressive}, {"restart intervals", 64, 48, restarts}, {"grey", 19, 23, grey},
        {"quality 10", 24, 24, low},       {"one pixel", 1, 1, base},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = WriteJpeg(Pattern(c.mWidth, c.mHeight), c.mOptions);
        ASSERT_FALSE(bytes.empty()) << c.mWhat;
        ASSERT_EQ(Load("p.jpg", bytes), 0) << c.mWhat;
        EXPECT_EQ(mRec->mWidth, c.mWidth);
        EXPECT_EQ(mRec->mHeight, c.mHeight);
        EXPECT_EQ(mRec->mHasAlpha, 0);
        EXPECT_EQ(ImagePixels(mRec), ReferenceDecode(bytes)) << c.mWhat;
        for (uint32_t p : ImagePixels(mRec)) ASSERT_EQ(p >> 24, 0xFFu) << c.mWhat;
        if (c.mOptions.mGrey) {
            for (uint32_t p : ImagePixels(mRec)) ASSERT_EQ(p & 0xFFFFFFu, (p & 0xFFu) * 0x010101u) << c.mWhat;
        }
    }
}

TEST_F(JpegTest, CmykIsReadFourBytesAPixelAndConvertedToColour)
{
    RgbaImage image = Smooth(32, 16);
    ASSERT_EQ(Load("cmyk.jpg", WriteJpeg(image, JpegOptions{95, false, true})), 0);
    EXPECT_EQ(mRec->mWidth, 32);
    EXPECT_LE(MaxChannelDiff(ImagePixels(mRec), image.mPixels), 8);
    for (uint32_t p : ImagePixels(mRec)) ASSERT_EQ(p >> 24, 0xFFu);
}

TEST_F(JpegTest, DataCutInsideTheScanLoadsWhatIsThereAndNothingAfter)
{
    const std::vector<uint8_t> full = WriteJpeg(Pattern(32, 64), JpegOptions{90, false, false, false, 1});
    const std::vector<uint32_t> whole = ReferenceDecode(full);
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(full.size() * 2 / 3));
    ASSERT_EQ(Load("cut.jpg", cut), 0);
    // The first rows are decoded as from the whole file.
    for (size_t i = 0; i < 32 * 8; ++i) ASSERT_EQ(mRec->mPixels[i], whole[i]) << i;
    EXPECT_FALSE(AnyReport());
}

TEST_F(JpegTest, BrokenFilesFailWith100210)
{
    const std::vector<uint8_t> good = WriteJpeg(Pattern(16, 16));
    // A marker segment whose length runs past the end of the data.
    std::vector<uint8_t> appPastEnd = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 'E', 'x', 'i', 'f'};
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
    };
    const Case cases[] = {
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"APPn length past the end", appPastEnd},
        {"not a JPEG", {'B', 'M', 0, 0}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load("bad.jpg", c.mBytes), -1) << c.mWhat;
        EXPECT_TRUE(Reported(100210)) << c.mWhat;
        EXPECT_EQ(g_bQuitRequested.load(), 1) << c.mWhat;
    }
}

TEST_F(JpegTest, AnImage8193WideReports100091Then100210)
{
    RgbaImage wide = Smooth(8193, 1);
    ASSERT_EQ(Load("wide.jpg", WriteJpeg(wide)), -1);
    EXPECT_NE(FirstReportText().find("#100091 wide.jpg"), std::string::npos) << FirstReportText();
    EXPECT_NE(LastReportText().find("#100210"), std::string::npos) << LastReportText();
}

}  // namespace
