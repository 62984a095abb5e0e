// The pixel-buffer rule and the transparent colour.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/image_buffer.h"
#include "support/image_fixture.h"

// Allocation failures are part of what these tests look at: the allocator
// answers null instead of stopping the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using ImageBufferTest = ImageTest;

TEST_F(ImageBufferTest, SizesInsideTheLimitGetTheFullBlockWithItsSpareRowAndPixel)
{
    struct Case {
        int32_t mWidth, mHeight;
    };
    // 8192 is the widest row allowed. A width or height of 0 is allowed as well and never gives
    // null: 0 x 5 still has the spare pixel, 4 bytes, and 7 x 0 has the spare row too, 32 bytes.
    for (const Case c : {Case{1, 1}, Case{3, 2}, Case{8192, 2}, Case{0, 5}, Case{7, 0}}) {
        uint32_t* p = AllocImageBuffer(nullptr, c.mWidth, c.mHeight, "a.png");
        ASSERT_NE(p, nullptr) << c.mWidth << "x" << c.mHeight;
        // Pixels, one spare row and one spare pixel, counted in 64 bits: 3 x 2 gives 24 + 12 + 4 =
        // 40 bytes.
        const uint64_t bytes = static_cast<uint64_t>(c.mWidth) * 4 * c.mHeight + static_cast<uint64_t>(c.mWidth) * 4 + 4;
        EXPECT_EQ(ImageBufferBytes(c.mWidth, c.mHeight), bytes);
        // Every byte of the block, the spare row and pixel included, is ours.
        memset(p, 0x5A, bytes);
        free(p);
    }
    EXPECT_FALSE(AnyReport());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ImageBufferTest, AReloadResizesTheSameBlockKeepingItsBytes)
{
    // The name is only needed for reports, so null is accepted here.
    uint32_t* p = AllocImageBuffer(nullptr, 2, 2, nullptr);
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < 4; ++i) p[i] = 0x11111111u * (i + 1);
    // The old pointer must not be used after this call, as the block may have moved. The bytes are
    // kept in sequence and not row by row, so after a change of width the old pixels no longer
    // form the old picture.
    p = AllocImageBuffer(p, 40, 30, "b.bmp");
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0x11111111u * (i + 1));
    p[40 * 30 + 40] = 1;  // the spare pixel of the new size
    p = AllocImageBuffer(p, 1, 1, "b.bmp");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0x11111111u);
    free(p);
}

TEST_F(ImageBufferTest, RefusedSizesShowTheBoxReport100010AndFreeTheOldBlock)
{
    struct Case {
        int32_t mWidth, mHeight;
        const char* mBox;
    };
    // Negative sizes take the same path as sizes that are too large, with the same box and the
    // same report.
    const Case cases[] = {
        {8193, 1, "X=8193, Y=1"},
        {100000, 100000, "X=100000, Y=100000"},
        {-1, 4, "X=-1, Y=4"},
        {4, -3, "X=4, Y=-3"},
    };
    for (const Case& c : cases) {
        ClearReports();
        // The old block is handed over and must not leak (the leak checker watches).
        uint32_t* old = static_cast<uint32_t*>(malloc(64));
        // The call takes the old block over even when it fails, so the test does not free it; a
        // caller that did would free it twice.
        EXPECT_EQ(AllocImageBuffer(old, c.mWidth, c.mHeight, "big.png"), nullptr);
        EXPECT_TRUE(BoxShown(std::string("ＣＧサイズが大きすぎます。") + c.mBox)) << c.mBox;
        EXPECT_TRUE(Reported(100010)) << c.mBox;
        EXPECT_EQ(g_bQuitRequested.load(), 1);
    }
}

TEST_F(ImageBufferTest, NoMemoryReports104030WithTheFileNameOr100010WithoutOne)
{
    uint32_t* old = static_cast<uint32_t*>(malloc(16));
    // The width is just allowed and the height has no upper limit here, so the size passes and the
    // allocation itself must fail: 8192 * 4 bytes times 2 to the power 31 is 64 TiB. That is why
    // no box is expected.
    EXPECT_EQ(AllocImageBuffer(old, 8192, INT32_MAX, "huge.png"), nullptr);
    EXPECT_TRUE(LastReportText().find("メモリ不足のため[huge.png]") != std::string::npos) << LastReportText();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(g_bQuitRequested.load(), 1);

    ClearReports();
    EXPECT_EQ(AllocImageBuffer(nullptr, 8192, INT32_MAX, nullptr), nullptr);
    EXPECT_TRUE(Reported(100010));
    EXPECT_FALSE(Reported(104030));
}

TEST_F(ImageBufferTest, OnlyFullyTransparentPixelsTakeTheTransparentColour)
{
    LayerRecord rec{};
    // Alpha 1 is the smallest value that must be left alone. The last two entries lie behind the 3
    // x 2 image, as spare pixels do, and must stay 0 although their alpha is 0.
    uint32_t pixels[] = {0x00FF0000u, 0x01FF0000u, 0x00000000u, 0xFF123456u, 0x00FFFFFFu, 0x80000000u, 0, 0};
    rec.mPixels = pixels;
    rec.mWidth = 3;
    rec.mHeight = 2;
    FillTransparentPixels(&rec);
    const uint32_t expected[] = {0x00808080u, 0x01FF0000u, 0x00808080u, 0xFF123456u, 0x00808080u, 0x80000000u, 0, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(pixels[i], expected[i]) << i;
    EXPECT_EQ(g_transparentColour, 0x00808080u);
}

TEST_F(ImageBufferTest, EveryPixelOfALargeImageIsJudgedByItsOwnAlpha)
{
    // Sizes that end inside and at the edge of the vector steps.
    for (int32_t width : {16, 17, 33, 1000}) {
        // Three rows make 48, 51, 99 and 3000 pixels, so some end on a multiple of 16 and others
        // leave a rest.
        LayerRecord rec{};
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * 3);
        uint32_t x = 12345;
        for (uint32_t& p : pixels) {
            x = x * 1664525u + 1013904223u;
            // The low two bits of this generator repeat every four steps, so pixels 0, 4, 8 and so
            // on get alpha 0. For the others the OR with 0x01000000 keeps the alpha from becoming
            // 0 by chance.
            p = (x >> 8) | ((x & 3) == 0 ? 0u : (x & 0xFF000000u) | 0x01000000u);
        }
        std::vector<uint32_t> expected = pixels;
        for (uint32_t& p : expected)
            if ((p >> 24) == 0) p = 0x00808080u;
        // The record only borrows the vector's memory, so nothing may free or resize it through
        // the record.
        rec.mPixels = pixels.data();
        rec.mWidth = width;
        rec.mHeight = 3;
        FillTransparentPixels(&rec);
        EXPECT_EQ(pixels, expected) << width;
    }
}

}  // namespace
