// The WebP companion library through its four ordinals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../companions/kvwbp/kvwbp.h"
#include "images/image_files.h"
#include "platform/library.h"

namespace {

struct WbpLibrary {
    PlatLibrary* mLib = nullptr;
    KVWbpVersionFn mVersion = nullptr;
    KVWbpGetInfoFn mGetInfo = nullptr;
    KVWbpDecodeFn mDecode = nullptr;
    KVWbpEncodeFn mEncode = nullptr;
};

// Binds all four entries by ordinal on the first use. The numbers must match the typedefs, because
// the casts would hide a mix-up.
const WbpLibrary& Wbp()
{
    static WbpLibrary lib = [] {
        WbpLibrary l;
        l.mLib = PlatLoadLibrary("KVWBP.DLL");
        l.mVersion = reinterpret_cast<KVWbpVersionFn>(PlatGetProcByOrdinal(l.mLib, 1));
        l.mGetInfo = reinterpret_cast<KVWbpGetInfoFn>(PlatGetProcByOrdinal(l.mLib, 2));
        l.mDecode = reinterpret_cast<KVWbpDecodeFn>(PlatGetProcByOrdinal(l.mLib, 3));
        l.mEncode = reinterpret_cast<KVWbpEncodeFn>(PlatGetProcByOrdinal(l.mLib, 4));
        return l;
    }();
    return lib;
}

// Pixels with every alpha value, transparent ones with colours of their own.
std::vector<uint32_t> Pixels(int32_t w, int32_t h)
{
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    // The multiplication scatters the colour bits, and the index XORed into the top byte varies
    // alpha from pixel to pixel.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint32_t>(i * 2654435761u) ^ static_cast<uint32_t>(i << 24);
    return p;
}

TEST(KvwbpTest, EveryOrdinalIsBound)
{
    ASSERT_NE(Wbp().mLib, nullptr);
    ASSERT_NE(Wbp().mVersion, nullptr);
    ASSERT_NE(Wbp().mGetInfo, nullptr);
    ASSERT_NE(Wbp().mDecode, nullptr);
    ASSERT_NE(Wbp().mEncode, nullptr);
    EXPECT_GE(Wbp().mVersion(), 0x000500);
}

TEST(KvwbpTest, LosslessEncodingKeepsAlphaAndTheExactColoursOfTransparentPixels)
{
    const int32_t w = 37, h = 11;
    const std::vector<uint32_t> px = Pixels(w, h);
    std::vector<uint8_t> out(1 << 20);
    // Quality -1 asks for lossless coding, which the exact comparison at the end relies on. A
    // positive answer is the number of bytes written; that count, not the buffer size, goes to the
    // calls below.
    const int32_t n = Wbp().mEncode(reinterpret_cast<const uint8_t*>(px.data()), out.data(), w, h, 6, -1,
                                    static_cast<uint32_t>(out.size()));
    ASSERT_GT(n, 0);
    int32_t gw = 0, gh = 0;
    ASSERT_EQ(Wbp().mGetInfo(out.data(), static_cast<uint32_t>(n), &gw, &gh), kKVWbpOk);
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    std::vector<uint32_t> back(px.size());
    ASSERT_EQ(Wbp().mDecode(out.data(), reinterpret_cast<uint8_t*>(back.data()), static_cast<uint32_t>(n), w, h), kKVWbpOk);
    // Compares whole 32-bit pixels, so a colour altered under zero alpha would also fail.
    EXPECT_EQ(back, px);
}

TEST(KvwbpTest, LossyEncodingAtAQualityAndItsRoom)
{
    RgbaImage image;
    image.mWidth = 64;
    image.mHeight = 64;
    image.mPixels.assign(64 * 64, 0xFF336699u);
    std::vector<uint8_t> out(1 << 16);
    // The first call has ample room and serves to learn n; the same encoding is then repeated with
    // one byte less.
    const int32_t n = Wbp().mEncode(reinterpret_cast<const uint8_t*>(image.mPixels.data()), out.data(), 64, 64, 6, 80,
                                    static_cast<uint32_t>(out.size()));
    ASSERT_GT(n, 0);
    // Too little room: refused, never written past it.
    std::vector<uint8_t> tight(static_cast<size_t>(n - 1) + 8, 0xEE);
    EXPECT_EQ(Wbp().mEncode(reinterpret_cast<const uint8_t*>(image.mPixels.data()), tight.data(), 64, 64, 6, 80,
                            static_cast<uint32_t>(n - 1)),
              kKVWbpNoRoom);
    // Only the 8 guard bytes from n - 1 on must be intact. What lies before them is within the
    // room given and may have been written.
    for (size_t i = static_cast<size_t>(n - 1); i < tight.size(); ++i) ASSERT_EQ(tight[i], 0xEE);
}

TEST(KvwbpTest, DecodeTakesExactlyTheAskedSizeAndRefusesBrokenInput)
{
    RgbaImage image;
    image.mWidth = 5;
    image.mHeight = 4;
    image.mPixels = Pixels(5, 4);
    const std::vector<uint8_t> file = WriteWebp(image, -1);
    std::vector<uint32_t> room(40, 0x12345678u);
    // 4 x 5 has the same 20 pixels as the real 5 x 4, so comparing areas would not notice; width
    // and height must each match.
    EXPECT_EQ(Wbp().mDecode(file.data(), reinterpret_cast<uint8_t*>(room.data()), static_cast<uint32_t>(file.size()), 4, 5),
              kKVWbpWrongSize);
    EXPECT_EQ(room, std::vector<uint32_t>(40, 0x12345678u));
    int32_t w = -1, h = -1;
    // 11 bytes is one short of the 12-byte RIFF header that opens a WebP file.
    EXPECT_EQ(Wbp().mGetInfo(file.data(), 11, &w, &h), kKVWbpFailed);
    EXPECT_EQ(Wbp().mGetInfo(nullptr, 0, &w, &h), kKVWbpFailed);
    std::vector<uint8_t> broken = file;
    // The first 30 bytes stay as they were, so the damage lies further in. The check below asks
    // only for some failure, not for a particular code.
    for (size_t i = 30; i < broken.size(); ++i) broken[i] = static_cast<uint8_t>(i);
    EXPECT_NE(Wbp().mDecode(broken.data(), reinterpret_cast<uint8_t*>(room.data()), static_cast<uint32_t>(broken.size()), 5,
                            4),
              kKVWbpOk);
    uint8_t one[4];
    // Each of these calls has one value out of range: a width of 0, then 7 where the other calls
    // pass 6, then a quality of 101. The answer must be the general failure, although 4 bytes of
    // room is very little too.
    EXPECT_EQ(Wbp().mEncode(one, one, 0, 1, 6, 50, 4), kKVWbpFailed);
    EXPECT_EQ(Wbp().mEncode(one, one, 1, 1, 7, 50, 4), kKVWbpFailed);
    EXPECT_EQ(Wbp().mEncode(one, one, 1, 1, 6, 101, 4), kKVWbpFailed);
}

}  // namespace
