// kvkcg's picture reader (PNG and BMP) and kvsingle's preview: a claimed size
// is refused before any pixel is allocated, and both read BMP headers alike.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "images/image_files.h"
#include "single/single_file_writer.h"
#include "support/temp_folder.h"

namespace {

void PokeBe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A small PNG whose header claims another size (its checksum mended, so
// that only the size is wrong).
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height)
{
    RgbaImage one;
    one.mWidth = 1;
    one.mHeight = 1;
    one.mPixels = {0xFF102030u};
    std::vector<uint8_t> png = WritePng(one);
    PokeBe32(png, 16, width);
    PokeBe32(png, 20, height);
    PokeBe32(png, 29, static_cast<uint32_t>(crc32(0, &png[12], 17)));
    return png;
}

// A 2 x 2 BMP of 24 bits (rows padded to 8 bytes) with header fields patched.
std::vector<uint8_t> SmallBmp(const FieldOverrides& overrides = {}, int32_t bits = 24)
{
    BmpOptions o;
    o.mBits = bits;
    o.mOverrides = overrides;
    return WriteBmp(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u}, o);
}

std::string Reason(const std::vector<uint8_t>& bytes)
{
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(ReadPictureFile(bytes, &image, &error));
    EXPECT_TRUE(image.mPixels.empty()) << "pixels allocated for a refused picture";
    return error;
}

}  // namespace

TEST(PictureReader, ClaimedSizesAreRefusedBeforeAnyPixel)
{
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
        const char* mSaid;
    };
    std::vector<uint8_t> cut = SmallBmp();
    cut.resize(cut.size() - 1);
    const Case cases[] = {
        {"PNG of 1000000 x 1000000", PngClaiming(1000000, 1000000),
         "the picture is 1000000 x 1000000 pixels; at most 8192 a side is read"},
        {"PNG of 20000 x 20000", PngClaiming(20000, 20000), "the picture is 20000 x 20000 pixels"},
        {"PNG one pixel too wide", PngClaiming(8193, 1), "the picture is 8193 x 1 pixels"},
        {"PNG of 8192 x 8192 from one pixel's data", PngClaiming(8192, 8192),
         "the file holds too little data for a picture of 8192 x 8192 pixels"},
        {"BMP of height -2^31", SmallBmp({{22, 0x80000000u}}), "the bitmap's size 2 x -2147483648 is not a picture's size"},
        {"BMP of height 0", SmallBmp({{22, 0}}), "is not a picture's size"},
        {"BMP of width -2", SmallBmp({{18, 0xFFFFFFFEu}}), "is not a picture's size"},
        {"BMP one pixel too wide", SmallBmp({{18, 8193}}), "the picture is 8193 x 2 pixels; at most 8192"},
        {"top-down BMP one row too high", SmallBmp({{22, static_cast<uint32_t>(-8193)}}), "the picture is 2 x 8193 pixels"},
        {"BMP with an OS/2 header", SmallBmp({{14, 12}}), "Windows information header"},
        {"8-bit BMP", SmallBmp({}, 8), "only uncompressed 24- and 32-bit bitmaps are read"},
        {"BMP cut short", cut, "the bitmap's rows run past the end of its file"},
        {"BMP whose rows begin past its end", SmallBmp({{10, 0xFFFFFFF0u}}), "rows run past the end"},
        {"BMP headers cut", std::vector<uint8_t>{'B', 'M', 0, 0}, "ends inside its headers"},
        {"neither", std::vector<uint8_t>{'G', 'I', 'F', '8'}, "not a PNG or BMP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        EXPECT_NE(Reason(c.mBytes).find(c.mSaid), std::string::npos) << Reason(c.mBytes);
    }
}

TEST(PictureReader, PicturesWithinTheLimitAreRead)
{
    RgbaImage image;
    std::string error;
    // Both row orders, 24 and 32 bits.
    for (bool topDown : {false, true}) {
        for (int32_t bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, top-down " << topDown);
            BmpOptions o;
            o.mBits = bits;
            o.mTopDown = topDown;
            const std::vector<uint32_t> pixels = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u, 0x01020304u, 0x05060708u};
            ASSERT_TRUE(ReadPictureFile(WriteBmp(3, 2, pixels, o), &image, &error)) << error;
            ASSERT_EQ(image.mWidth, 3);
            ASSERT_EQ(image.mHeight, 2);
            for (size_t i = 0; i < pixels.size(); ++i)
                EXPECT_EQ(image.mPixels[i], bits == 32 ? pixels[i] : (pixels[i] | 0xFF000000u)) << i;
        }
    }
    // The largest side that is read.
    ASSERT_TRUE(ReadPictureFile(WriteBmp(8192, 1, {}), &image, &error)) << error;
    EXPECT_EQ(image.mWidth, 8192);
    RgbaImage wide;
    wide.mWidth = 8192;
    wide.mHeight = 2;
    wide.mPixels.assign(8192 * 2, 0x80FF8000u);
    ASSERT_TRUE(ReadPictureFile(WritePng(wide), &image, &error)) << error;
    EXPECT_EQ(image.mPixels, wide.mPixels);
}

// kvsingle's preview goes through the same header reader: the same BMPs are
// refused for the same reasons.
TEST(PictureReader, PreviewRefusesTheSameBitmaps)
{
    const std::vector<uint8_t> cases[] = {
        SmallBmp({{22, 0x80000000u}}), SmallBmp({{18, 8193}}), SmallBmp({{22, static_cast<uint32_t>(-8193)}}),
        SmallBmp({{14, 12}}), SmallBmp({{10, 0xFFFFFFF0u}}),
    };
    for (const std::vector<uint8_t>& bmp : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(ConvertPreviewBitmap(bmp, &out, &error));
        EXPECT_EQ(error, Reason(bmp));
    }
}

// The program: a 68-byte PNG that claims a million pixels a side ends with
// status 1 and the reason, and writes nothing.
TEST(PictureReader, KvkcgRefusesAHugeClaimWithStatus1)
{
    const char* bin = std::getenv("KAVREN_TEST_BIN");
    ASSERT_NE(bin, nullptr);
    const std::filesystem::path root = MakeTempFolder("kvkcg_");
    ASSERT_FALSE(root.empty());
    const std::vector<uint8_t> png = PngClaiming(1000000, 1000000);
    std::ofstream(root / "huge.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                            static_cast<std::streamsize>(png.size()));
    const std::string run = std::string(bin) + "/kvkcg '" + (root / "huge.png").string() + "' '" +
                            (root / "out.kcg").string() + "' 2>'" + (root / "err.txt").string() + "'";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(root / "err.txt");
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("huge.png: the picture is 1000000 x 1000000 pixels; at most 8192 a side is read"),
              std::string::npos)
        << said;
    EXPECT_FALSE(std::filesystem::exists(root / "out.kcg"));
    std::filesystem::remove_all(root);
}
