// Writing layer images as BMP, JPEG, PNG and WebP files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "codecs/codecs_calls.h"
#include "codecs/image_buffer.h"
#include "codecs/decoder_fixture.h"
#include "codecs/image_writers.h"
#include "kvbin/byte_writer.h"
#include "platform/headless.h"
#include "support/forced_end.h"
#include "support/own_files.h"

namespace {

class WritersTest : public DecoderTest {
protected:
    // Gives the layer an image of its own (pixels as given, alpha flag).
    void SetImage(const RgbaImage& image, uint8_t hasAlpha)
    {
        free(mRec->mOwnedPixels);
        mRec->mOwnedPixels = mRec->mPixels =
            static_cast<uint32_t*>(calloc(static_cast<size_t>(image.mWidth) * image.mHeight + image.mWidth + 1, 4));
        std::copy(image.mPixels.begin(), image.mPixels.end(), mRec->mPixels);
        mRec->mWidth = mRec->mBufferWidth = image.mWidth;
        mRec->mHeight = mRec->mBufferHeight = image.mHeight;
        mRec->mHasAlpha = hasAlpha;
    }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(mDir / rel); }
};

TEST_F(WritersTest, A3x2BmpIs78BytesWithTheBottomRowFirstAndPaddedRows)
{
    RgbaImage image;
    image.mWidth = 3;
    image.mHeight = 2;
    image.mPixels = {0xFF010203u, 0x80040506u, 0x00808080u, 0xFF0A0B0Cu, 0xFF0D0E0Fu, 0x00101112u};
    SetImage(image, 1);
    ClearReports();
    ASSERT_EQ(SaveBMP(mRec, "out.bmp"), 0);
    const std::vector<uint8_t> b = ReadFile("out.bmp");
    ASSERT_EQ(b.size(), 78u);
    const std::vector<uint8_t> head = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0,
                                       2,   0,   0,  0, 1, 0, 24, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 30), head);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 30, b.begin() + 54), std::vector<uint8_t>(24, 0));
    const std::vector<uint8_t> rows = {0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0,
                                       0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x80, 0x80, 0x80, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), rows);
    // And it reads back as the opaque picture.
    ASSERT_EQ(LoadImageFile(mRec, "out.bmp"), 0);
    EXPECT_EQ(mRec->mPixels[2], 0xFF808080u);
}

TEST_F(WritersTest, PngAndLosslessWebpRoundTripsKeepEveryByte)
{
    struct Case {
        const char* mFile;
        uint8_t mHasAlpha;
    };
    for (const Case& c : {Case{"round.png", 1}, Case{"opaque.png", 0}, Case{"round.webp", 1}}) {
        const RgbaImage image = Pattern(29, 17, c.mHasAlpha != 0 ? 0 : 255);
        SetImage(image, c.mHasAlpha);
        FillTransparentPixels(mRec);
        const std::vector<uint32_t> before = ImagePixels(mRec);
        ClearReports();
        const bool png = std::string(c.mFile).find(".png") != std::string::npos;
        ASSERT_EQ(png ? SavePNG(mRec, c.mFile, 9) : SaveWEBP(mRec, c.mFile, 101), 0) << c.mFile;
        EXPECT_TRUE(Boxes().empty());
        ASSERT_EQ(LoadImageFile(mRec, c.mFile), 0) << c.mFile;
        EXPECT_EQ(ImagePixels(mRec), before) << c.mFile;
    }
}

TEST_F(WritersTest, JpegIsCloseToThePicture)
{
    const RgbaImage image = Smooth(48, 32);
    SetImage(image, 0);
    ASSERT_EQ(SaveJPEG(mRec, "photo.jpg", 95), 0);
    ASSERT_EQ(LoadImageFile(mRec, "photo.jpg"), 0);
    EXPECT_EQ(mRec->mWidth, 48);
    EXPECT_LE(MaxChannelDiff(ImagePixels(mRec), image.mPixels), 6);
}

TEST_F(WritersTest, AJpegThatLibjpegRefusesIsRemoved)
{
    RgbaImage empty;
    SetImage(empty, 0);
    mRec->mWidth = 0;
    EXPECT_EQ(SaveJPEG(mRec, "none.jpg", 80), -2);
    EXPECT_FALSE(Exists("none.jpg"));
}

// The WebP encoder as the tests see it: the room it was given, and the length it answers.
uint32_t g_lastRoom = 0;
int32_t g_encodeAnswer = 0;
int32_t FakeEncode(const uint8_t*, uint8_t* out, int32_t, int32_t, int32_t method, int32_t quality, uint32_t room)
{
    g_lastRoom = room;
    if (g_encodeAnswer > 0) memset(out, 0x5A, static_cast<size_t>(g_encodeAnswer) < room ? g_encodeAnswer : room);
    return method == 6 && quality >= -1 ? g_encodeAnswer : -99;
}

TEST_F(WritersTest, TheWebpOutputRoomAndTheEncodedLengthRules)
{
    void* saved = g_apfnWebp[3];
    g_apfnWebp[3] = reinterpret_cast<void*>(FakeEncode);
    g_encodeAnswer = 10;
    SetImage(Pattern(100, 100), 1);
    ASSERT_EQ(SaveWEBP(mRec, "small.webp", 80), 0);
    EXPECT_EQ(g_lastRoom, 1048576u);
    EXPECT_EQ(ReadFile("small.webp").size(), 10u);
    SetImage(Pattern(1000, 1000), 1);
    ASSERT_EQ(SaveWEBP(mRec, "large.webp", 80), 0);
    EXPECT_EQ(g_lastRoom, 4800000u);
    // An answer outside 1 .. room: the encode-error box and no file.
    SetImage(Pattern(10, 10), 1);
    for (int32_t answer : {0, -1, 1048577}) {
        ClearReports();
        g_encodeAnswer = answer;
        EXPECT_EQ(SaveWEBP(mRec, "never.webp", 80), 0) << answer;
        EXPECT_TRUE(BoxShown("エンコードエラー.")) << answer;
        EXPECT_FALSE(Exists("never.webp")) << answer;
    }
    g_apfnWebp[3] = saved;
}

TEST_F(WritersTest, AMissingFolderShowsTheCreateErrorBoxAndFails)
{
    SetImage(Pattern(4, 4), 1);
    EXPECT_EQ(SaveBMP(mRec, "nofolder\\a.bmp"), -1);
    EXPECT_TRUE(BoxShown("text=\"File Create Error.\""));
    ClearReports();
    EXPECT_EQ(SaveJPEG(mRec, "nofolder\\a.jpg", 90), -1);
    EXPECT_TRUE(BoxShown("text=\"File Create Error.\""));
    ClearReports();
    EXPECT_EQ(SavePNG(mRec, "nofolder\\a.png", 6), -1);
    EXPECT_TRUE(BoxShown("[SavePNG] File Create Error.\r\n\r\nnofolder\\a.png"));
    ClearReports();
    EXPECT_EQ(SaveWEBP(mRec, "nofolder\\a.webp", 101), -1);
    EXPECT_TRUE(BoxShown("[SaveWEBP] File Create Error.\r\n\r\nnofolder\\a.webp"));
    EXPECT_FALSE(std::filesystem::exists(mDir / "nofolder"));
}

TEST_F(WritersTest, WithoutTheirCompanionEntriesPngAndWebpFailWithoutAFile)
{
    SetImage(Pattern(4, 4), 1);
    PlatLibrary* png = g_hPngDll;
    g_hPngDll = nullptr;
    EXPECT_EQ(SavePNG(mRec, "a.png", 6), -1);
    g_hPngDll = png;
    g_bWebpLoaded = 0;
    EXPECT_EQ(SaveWEBP(mRec, "a.webp", 50), -1);
    g_bWebpLoaded = 1;
    EXPECT_FALSE(Exists("a.png"));
    EXPECT_FALSE(Exists("a.webp"));
    // A save entry that refuses (no pixels) is a failure, and leaves no file.
    free(mRec->mOwnedPixels);
    mRec->mOwnedPixels = mRec->mPixels = nullptr;
    EXPECT_EQ(SavePNG(mRec, "b.png", 6), -1);
    EXPECT_FALSE(Exists("b.png"));
}

TEST_F(WritersTest, AWriteEndedByForceLeavesTheOldPictureOrTheWholeNewOne)
{
    struct Format {
        const char* mFile;
        std::function<int32_t(const char*)> mSave;
    };
    const Format formats[] = {
        {"pic.bmp", [this](const char* path) { return SaveBMP(mRec, path); }},
        {"pic.png", [this](const char* path) { return SavePNG(mRec, path, 6); }},
        {"pic.jpg", [this](const char* path) { return SaveJPEG(mRec, path, 90); }},
        {"pic.webp", [this](const char* path) { return SaveWEBP(mRec, path, 101); }},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.mFile);
        SetImage(Smooth(40, 30), 0);
        ASSERT_EQ(f.mSave(f.mFile), 0);
        const std::vector<uint8_t> old = ReadFile(f.mFile);
        SetImage(Pattern(96, 64), 1);
        const std::string reference = std::string("new_") + f.mFile;
        ASSERT_EQ(f.mSave(reference.c_str()), 0);
        const std::vector<uint8_t> fresh = ReadFile(reference);
        ASSERT_NE(old, fresh);
        const int64_t size = static_cast<int64_t>(fresh.size());
        for (int64_t cut : {int64_t{0}, int64_t{1}, int64_t{54}, size / 2, size - 1}) {
            const ForcedEnd end = RunWithFileLimit([&] { f.mSave(f.mFile); }, cut);
            EXPECT_EQ(end, ForcedEnd::Killed) << "cut at " << cut << ": " << ForcedEndName(end);
            EXPECT_EQ(ReadFile(f.mFile), old) << "cut at " << cut;
        }
        // What the forced ends left beside the picture is passed over.
        const std::vector<std::string> left = OwnFilesLeft(mDir);
        const ForcedEnd whole = RunWithFileLimit([&] { f.mSave(f.mFile); }, size);
        EXPECT_EQ(whole, ForcedEnd::Finished) << ForcedEndName(whole);
        EXPECT_EQ(ReadFile(f.mFile), fresh);
        EXPECT_EQ(OwnFilesLeft(mDir), left);
    }
}

TEST_F(WritersTest, AFileThatFailsAtItsLastStepIsReportedAsTheWritersOtherFailures)
{
    struct Format {
        const char* mFile;
        const char* mBox;   // the writer's create-error box
        std::function<int32_t(const char*)> mSave;
    };
    const Format formats[] = {
        {"full.bmp", "text=\"File Create Error.\"", [this](const char* path) { return SaveBMP(mRec, path); }},
        {"full.png", "[SavePNG] File Create Error.\r\n\r\nfull.png",
         [this](const char* path) { return SavePNG(mRec, path, 6); }},
        {"full.jpg", "text=\"File Create Error.\"", [this](const char* path) { return SaveJPEG(mRec, path, 90); }},
        {"full.webp", "[SaveWEBP] File Create Error.\r\n\r\nfull.webp",
         [this](const char* path) { return SaveWEBP(mRec, path, 101); }},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.mFile);
        SetImage(Smooth(8, 8), 0);
        ASSERT_EQ(f.mSave(f.mFile), 0);
        const std::vector<uint8_t> old = ReadFile(f.mFile);
        size_t filesBefore = 0;
        for (const auto& e : std::filesystem::directory_iterator(mDir)) filesBefore += e.is_regular_file() ? 1 : 0;
        // A picture this small goes whole into the stream's buffer: the disk
        // is met first when the finished file is forced out to be put in place.
        SetImage(Pattern(8, 8), 1);
        const int status = RunWithFileRoom([&] {
            ClearReports();
            const int32_t result = f.mSave(f.mFile);
            return (result == -1 ? 0 : 1) | (BoxShown(f.mBox) ? 0 : 2) | (Boxes().size() == 1 ? 0 : 4);
        }, 0);
        EXPECT_EQ(status & 1, 0) << "the result is not -1";
        EXPECT_EQ(status & 2, 0) << "the writer's box is not shown";
        EXPECT_EQ(status & 4, 0) << "not one box";
        EXPECT_EQ(status & ~7, 0) << status;
        EXPECT_EQ(ReadFile(f.mFile), old);
        size_t filesAfter = 0;
        for (const auto& e : std::filesystem::directory_iterator(mDir)) filesAfter += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(filesAfter, filesBefore) << "a file was left beside";
    }
}

TEST_F(WritersTest, AFailedWriteKeepsTheOldPicture)
{
    SetImage(Smooth(40, 30), 0);
    ASSERT_EQ(SaveBMP(mRec, "keep.bmp"), 0);
    ASSERT_EQ(SaveWEBP(mRec, "keep.webp", 101), 0);
    const std::vector<uint8_t> oldBmp = ReadFile("keep.bmp");
    const std::vector<uint8_t> oldWebp = ReadFile("keep.webp");
    SetImage(Pattern(96, 64), 1);
    ClearReports();
    PlatSetWriteFailAfter(100);
    EXPECT_EQ(SaveBMP(mRec, "keep.bmp"), -1);
    EXPECT_TRUE(BoxShown("text=\"File Create Error.\""));
    ClearReports();
    PlatSetWriteFailAfter(100);
    EXPECT_EQ(SaveWEBP(mRec, "keep.webp", 101), -1);
    EXPECT_TRUE(BoxShown("[SaveWEBP] File Create Error.\r\n\r\nkeep.webp"));
    PlatSetWriteFailAfter(-1);
    EXPECT_EQ(ReadFile("keep.bmp"), oldBmp);
    EXPECT_EQ(ReadFile("keep.webp"), oldWebp);
    EXPECT_EQ(OwnFilesLeft(mDir), std::vector<std::string>());
}

}  // namespace
