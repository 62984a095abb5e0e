// The PNG companion library, loaded the way the engine loads it: PNG files of
// every colour type made here with libpng are decoded to blue, green, red,
// alpha rows; damaged, truncated and oversized files fail cleanly; the save
// entry writes a PNG that libpng reads back.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../companions/kvpng/kvpng.h"
#include "platform/library.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Entry points of the PNG library as typed function pointers. A lookup that finds nothing leaves
// its member null, so the binding test has to pass before the other results mean anything. The
// handle is kept so that the tests can look up further entries; nothing here unloads the library.
struct PngLibrary {
    PlatLibrary* mLib = nullptr;
    KVPngPreloadFn mPreload = nullptr;
    KVPngLoadFn mLoad = nullptr;
    KVPngEndFn mEnd = nullptr;
    KVPngSaveFn mSave = nullptr;
};

// The lambda runs on the first call only and each later call returns the same table. All tests
// therefore share one loaded library, including the decode it holds open between preload and end,
// so a test that preloads should also end.
const PngLibrary& Png()
{
    static PngLibrary lib = [] {
        PngLibrary l;
        l.mLib = PlatLoadLibrary("KVPNG.DLL");
        // The casts carry no type check: an ordinal bound to the wrong typedef would compile and
        // then be called with the wrong arguments. Ordinals 1, 2 and 3 must stay paired with
        // preload, load and end, while the save entry is looked up by name.
        l.mPreload = reinterpret_cast<KVPngPreloadFn>(PlatGetProcByOrdinal(l.mLib, 1));
        l.mLoad = reinterpret_cast<KVPngLoadFn>(PlatGetProcByOrdinal(l.mLib, 2));
        l.mEnd = reinterpret_cast<KVPngEndFn>(PlatGetProcByOrdinal(l.mLib, 3));
        l.mSave = reinterpret_cast<KVPngSaveFn>(PlatGetProcByName(l.mLib, "KVPNG_SAVE"));
        return l;
    }();
    return lib;
}

// A PNG source image: its samples as the file stores them (before packing).
struct Source {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int mColorType = 0;
    int mDepth = 8;
    bool mInterlace = false;
    // Holds width x height x Channels() entries, row after row without padding. Values are raw, in
    // the range 0 to 2^depth - 1, or palette indices; Encode packs them and Expected scales them.
    std::vector<uint16_t> mSamples;  // per pixel, channel by channel
    std::vector<png_color> mPalette;
    std::vector<uint8_t> mPaletteAlpha;  // tRNS of a palette image
    bool mHasTransColor = false;         // tRNS of a grey or colour image
    // Compared with raw samples, before any scaling to 8 bits. Grey images use only the gray
    // member, colour images the red, green and blue ones.
    png_color_16 mTransColor{};
};

// Samples per pixel as stored in the file, which is the step between pixels in mSamples. Encode,
// Expected and MakeSource must all use the same count or they would index different pixels.
int Channels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette index
    }
}

// Write callback for libpng. The io pointer is the vector that Encode passed to png_set_write_fn,
// so the file grows in memory in the order libpng emits it.
void AppendBytes(png_structp png, png_bytep data, size_t n)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Passed explicitly because a null flush function makes libpng fall back to its default one, which
// would treat the io pointer as a FILE.
void NoFlush(png_structp) {}

// Writes the source with libpng and returns the complete file. On a libpng error the test is
// marked as failed and an empty vector comes back.
Bytes Encode(const Source& s)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks installed, libpng reports an error by jumping back to this point
    // with a non-zero value. It has to be set before the first write call that can fail.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test image";
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, s.mWidth, s.mHeight, s.mDepth, s.mColorType,
                 s.mInterlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, since their chunks belong ahead
    // of the image data.
    if (!s.mPalette.empty()) png_set_PLTE(png, info, s.mPalette.data(), static_cast<int>(s.mPalette.size()));
    if (!s.mPaletteAlpha.empty()) {
        png_set_tRNS(png, info, s.mPaletteAlpha.data(), static_cast<int>(s.mPaletteAlpha.size()), nullptr);
    } else if (s.mHasTransColor) {
        // Grey and colour images name one transparent sample value instead of a table, so the
        // table is null and its count 0.
        png_set_tRNS(png, info, nullptr, 0, &s.mTransColor);
    }
    png_write_info(png, info);
    // Rows packed as the file stores them: several samples a byte below 8
    // bits (first sample in the high bits), big-endian at 16.
    const int ch = Channels(s.mColorType);
    const size_t samplesPerRow = static_cast<size_t>(s.mWidth) * ch;
    // Bits are rounded up to whole bytes, plus one spare: 13 samples of 4 bits are 52 bits, hence
    // 7 bytes and the spare. The zero fill matters because samples below 8 bits are merged in with
    // OR.
    std::vector<Bytes> rows(s.mHeight, Bytes((samplesPerRow * s.mDepth + 7) / 8 + 1, 0));
    std::vector<png_bytep> rowPtrs;
    for (int32_t y = 0; y < s.mHeight; ++y) {
        for (size_t i = 0; i < samplesPerRow; ++i) {
            const uint16_t v = s.mSamples[y * samplesPerRow + i];
            if (s.mDepth == 16) {
                rows[y][2 * i] = static_cast<uint8_t>(v >> 8);
                rows[y][2 * i + 1] = static_cast<uint8_t>(v);
            } else if (s.mDepth == 8) {
                rows[y][i] = static_cast<uint8_t>(v);
            } else {
                const size_t bit = i * s.mDepth;
                // The shift puts the first sample in the highest bits. At depth 2, sample 5 starts
                // at bit 10, so it goes to byte 1 shifted left by 8 - 2 - 2 = 4. At depth 4,
                // sample 1 starts at bit 4 and is shifted by 0, into the low half of byte 0.
                rows[y][bit / 8] |= static_cast<uint8_t>(v << (8 - s.mDepth - bit % 8));
            }
        }
        // The outer vector already has its final size, so these pointers stay valid until the
        // image is written.
        rowPtrs.push_back(rows[y].data());
    }
    // Takes the whole image at once and makes all the interlace passes itself, which is why every
    // row is packed beforehand.
    png_write_image(png, rowPtrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Scales a raw sample to 0 to 255 the way the library is expected to.
uint8_t To8(uint16_t v, int depth)
{
    // Rounds to the nearest value instead of dropping the low byte: 255 gives (65025 + 32767) /
    // 65535 = 1, where taking the high byte would give 0. The largest product, 65535 x 255, still
    // fits in 32 bits.
    if (depth == 16) return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
    // The division leaves no remainder for depths 1, 2, 4 and 8, because 1, 3, 15 and 255 all
    // divide 255. A 4-bit 7 becomes 7 x 255 / 15 = 119.
    return static_cast<uint8_t>(v * 255u / ((1u << depth) - 1u));
}

// The pixels the engine must get: bytes blue, green, red, alpha.
Bytes Expected(const Source& s)
{
    Bytes out;
    const int ch = Channels(s.mColorType);
    for (int32_t p = 0; p < s.mWidth * s.mHeight; ++p) {
        const uint16_t* v = &s.mSamples[static_cast<size_t>(p) * ch];
        uint8_t r = 0, g = 0, b = 0, a = 255;
        switch (s.mColorType) {
        case PNG_COLOR_TYPE_PALETTE:
            r = s.mPalette[v[0]].red;
            g = s.mPalette[v[0]].green;
            b = s.mPalette[v[0]].blue;
            // The transparency table may be shorter than the palette; indices beyond it keep the
            // alpha of 255 set above.
            if (v[0] < s.mPaletteAlpha.size()) a = s.mPaletteAlpha[v[0]];
            break;
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            r = g = b = To8(v[0], s.mDepth);
            if (ch == 2) a = To8(v[1], s.mDepth);
            // Tests the raw sample, not the scaled r: at 16 bits several levels share one 8-bit
            // value, and only the exact level is transparent.
            if (s.mHasTransColor && v[0] == s.mTransColor.gray) a = 0;
            break;
        default:
            r = To8(v[0], s.mDepth);
            g = To8(v[1], s.mDepth);
            b = To8(v[2], s.mDepth);
            if (ch == 4) a = To8(v[3], s.mDepth);
            // All three raw samples have to match; the colour itself is kept and only alpha drops
            // to 0.
            if (s.mHasTransColor && v[0] == s.mTransColor.red && v[1] == s.mTransColor.green &&
                v[2] == s.mTransColor.blue) {
                a = 0;
            }
            break;
        }
        out.insert(out.end(), {b, g, r, a});
    }
    return out;
}

// Result of one pass through the reading entries. The starting values show what was not reached:
// mLoad stays -1 and mPixels empty when preload refuses the file, and mOpaque stays 0xEE if nobody
// writes it.
struct Decoded {
    int32_t mPreload = -1;
    int32_t mLoad = -1;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint8_t mOpaque = 0xEE;
    Bytes mPixels;
};

// The engine's call order: preload, a block of width x 4 x height, load,
// end; the block starts out filled so that unwritten bytes show.
Decoded Decode(const Bytes& file)
{
    Decoded d;
    d.mPreload = Png().mPreload("test.png", file.data(), static_cast<uint32_t>(file.size()), &d.mWidth, &d.mHeight,
                                &d.mOpaque);
    // A refused preload gives no usable size, so neither load nor end is called.
    if (d.mPreload != 0) return d;
    d.mPixels.assign(static_cast<size_t>(d.mWidth) * 4 * d.mHeight, 0xCD);
    // The stride is exactly width x 4, so the rows are adjacent and the block can be compared
    // directly with Expected. End is called whatever load answers.
    d.mLoad = Png().mLoad(d.mPixels.data(), d.mHeight, d.mWidth * 4);
    Png().mEnd();
    return d;
}

// Builds a random image that is the same on every run for a given seed. Transparency is left
// unset; a test that wants it adds it before calling Encode, so that file and expectation agree.
Source MakeSource(int colorType, int depth, int32_t w, int32_t h, bool interlace, uint32_t seed)
{
    Source s;
    s.mWidth = w;
    s.mHeight = h;
    s.mColorType = colorType;
    s.mDepth = depth;
    s.mInterlace = interlace;
    std::mt19937 rng(seed);
    // At depth 16 this is 65535, and the modulo below then uses 65536, so all sample values can
    // occur. Palette images ignore it and draw an index below the palette size instead.
    const uint32_t maxValue = colorType == PNG_COLOR_TYPE_PALETTE ? 0 : (1u << depth) - 1u;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = 1 << depth;
        for (int i = 0; i < entries; ++i) {
            // A braced list is evaluated from left to right, so red, green and blue take their
            // random numbers in a fixed order.
            s.mPalette.push_back(png_color{static_cast<png_byte>(rng()), static_cast<png_byte>(rng()),
                                           static_cast<png_byte>(rng())});
        }
    }
    const size_t n = static_cast<size_t>(w) * h * Channels(colorType);
    for (size_t i = 0; i < n; ++i) {
        s.mSamples.push_back(static_cast<uint16_t>(colorType == PNG_COLOR_TYPE_PALETTE ? rng() % s.mPalette.size()
                                                                                        : rng() % (maxValue + 1)));
    }
    return s;
}

TEST(KvPng, LibraryIsFoundByItsNameWithItsEntries)
{
    ASSERT_NE(Png().mLib, nullptr);
    EXPECT_NE(Png().mPreload, nullptr);
    EXPECT_NE(Png().mLoad, nullptr);
    EXPECT_NE(Png().mEnd, nullptr);
    EXPECT_NE(Png().mSave, nullptr);
    // Only three entries are reachable by ordinal; the save entry is bound by name and must not
    // turn up as number 4.
    EXPECT_EQ(PlatGetProcByOrdinal(Png().mLib, 4), nullptr);
}

// One row of the colour table: how to build the image, and the opaque flag that preload must
// report for it. The flag is 0 for an alpha channel or a transparency chunk and 1 otherwise.
struct ColourCase {
    const char* mName;
    int mColorType;
    int mDepth;
    bool mInterlace;
    int mTransparency;  // 0 none, 1 tRNS
    uint8_t mOpaque;
};

TEST(KvPng, EveryColourTypeDecodesToBlueGreenRedAlphaRowsTopDown)
{
    const ColourCase cases[] = {
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, 0},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, 0, 1},
        {"RGB 8 with a transparent colour", PNG_COLOR_TYPE_RGB, 8, false, 1, 0},
        {"palette 8 with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, 1, 0},
        {"palette 4 with transparency", PNG_COLOR_TYPE_PALETTE, 4, false, 1, 0},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, 0, 1},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, 0, 1},
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, 0, 1},
        {"grey 4 with a transparent level", PNG_COLOR_TYPE_GRAY, 4, false, 1, 0},
        {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0, 0},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, 0, 1},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false, 0, 1},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 0, 0},
        {"RGBA 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, 0, 0},
        {"palette 4 interlaced with transparency", PNG_COLOR_TYPE_PALETTE, 4, true, 1, 0},
        {"grey 16 interlaced", PNG_COLOR_TYPE_GRAY, 16, true, 0, 1},
    };
    // Each case gets its own seed and so different samples.
    uint32_t seed = 1;
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // Odd sizes: partial bytes at the row ends and every interlace pass.
        Source s = MakeSource(c.mColorType, c.mDepth, 13, 11, c.mInterlace, seed++);
        if (c.mTransparency != 0) {
            if (c.mColorType == PNG_COLOR_TYPE_PALETTE) {
                // Fewer alpha entries than palette entries: the rest stay opaque.
                for (size_t i = 0; i + 1 < s.mPalette.size(); ++i) s.mPaletteAlpha.push_back(static_cast<uint8_t>(i * 37));
            } else {
                // The transparent value is copied from the first pixel, so at least one pixel of
                // the image is sure to match it.
                s.mHasTransColor = true;
                const int ch = Channels(c.mColorType);
                s.mTransColor.gray = s.mSamples[0];
                // The copy below lands on pixel 40, which is row 3, column 1 at a width of 13. The
                // match is thus also tested away from the start of the image.
                if (ch == 3) {
                    s.mTransColor.red = s.mSamples[0];
                    s.mTransColor.green = s.mSamples[1];
                    s.mTransColor.blue = s.mSamples[2];
                    // A second pixel of that colour elsewhere.
                    std::copy_n(s.mSamples.begin(), 3, s.mSamples.begin() + 3 * 40);
                }
            }
        }
        const Bytes file = Encode(s);
        const Decoded d = Decode(file);
        // Has to stop the test here: after a refused preload the size and the pixels mean nothing.
        ASSERT_EQ(d.mPreload, kKVPngOk);
        EXPECT_EQ(d.mWidth, 13);
        EXPECT_EQ(d.mHeight, 11);
        EXPECT_EQ(d.mOpaque, c.mOpaque);
        EXPECT_EQ(d.mLoad, 0);
        EXPECT_EQ(d.mPixels, Expected(s));
    }
}

TEST(KvPng, RowStrideWiderThanTheImageLeavesThePaddingAlone)
{
    // A row is 5 x 4 = 20 bytes of pixels. With a stride of 32 that leaves 12 bytes of padding in
    // each of the 4 rows.
    const Source s = MakeSource(PNG_COLOR_TYPE_RGB_ALPHA, 8, 5, 4, false, 99);
    const Bytes file = Encode(s);
    int32_t w = 0, h = 0;
    uint8_t opaque = 0;
    ASSERT_EQ(Png().mPreload("a.png", file.data(), static_cast<uint32_t>(file.size()), &w, &h, &opaque), 0);
    // A height other than the preloaded one, or a stride below width x 4, is
    // refused before anything is written.
    Bytes block(static_cast<size_t>(32) * 4, 0xCD);
    // Wrong height: the image has 4 rows, not 5. The next call offers a stride of 19, one byte
    // short of a row, and the third a null block.
    EXPECT_NE(Png().mLoad(block.data(), 5, 32), 0);
    EXPECT_NE(Png().mLoad(block.data(), 4, 19), 0);
    EXPECT_NE(Png().mLoad(nullptr, 4, 20), 0);
    EXPECT_EQ(block, Bytes(block.size(), 0xCD));
    // The three refusals above must not have used up the preloaded image, so a correct call still
    // succeeds without a new preload.
    ASSERT_EQ(Png().mLoad(block.data(), 4, 32), 0);
    Png().mEnd();
    const Bytes want = Expected(s);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(Bytes(block.begin() + y * 32, block.begin() + y * 32 + 20), Bytes(want.begin() + y * 20, want.begin() + y * 20 + 20));
        // Bytes 20 to 31 of each row must still hold the fill value, the last row included.
        EXPECT_EQ(Bytes(block.begin() + y * 32 + 20, block.begin() + y * 32 + 32), Bytes(12, 0xCD));
    }
}

// Sets a chunk's stored CRC to match its type and data.
void FixCrc(Bytes& file, size_t chunkStart)
{
    // A chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC. The length
    // read here decides where the CRC is written, so it must still be the true one.
    const uint32_t len = (uint32_t{file[chunkStart]} << 24) | (uint32_t{file[chunkStart + 1]} << 16) |
                         (uint32_t{file[chunkStart + 2]} << 8) | file[chunkStart + 3];
    // The CRC covers type and data but not the length, hence the start at +4 and the count of len
    // + 4. For IHDR at offset 8 with 13 data bytes the result goes to offset 8 + 8 + 13 = 29.
    const uLong crc = crc32(0, file.data() + chunkStart + 4, len + 4);
    for (int i = 0; i < 4; ++i) file[chunkStart + 8 + len + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Returns the offset of the chunk's length field, so its data start 8 bytes further on. If the
// type is absent the answer is npos.
size_t FindChunk(const Bytes& file, const char* type)
{
    // Starts after the 8-byte signature. 12 bytes is the size of a chunk without data, so the
    // header reads stay inside the file.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t len = (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) | (uint32_t{file[pos + 2]} << 8) |
                             file[pos + 3];
        if (std::memcmp(&file[pos + 4], type, 4) == 0) return pos;
        pos += 12 + static_cast<size_t>(len);
    }
    return std::string::npos;
}

// Stores v with the highest byte first, as PNG keeps its numbers. The four bytes must already
// exist, and a changed header field needs FixCrc afterwards.
void PutBE32(Bytes& file, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(KvPng, DeclaredSizesAboveTheLimitAreRefusedBeforeAnyDecoding)
{
    const Bytes small = Encode(MakeSource(PNG_COLOR_TYPE_RGB, 8, 2, 2, false, 5));
    const size_t ihdr = FindChunk(small, "IHDR");
    ASSERT_EQ(ihdr, 8u);
    struct SizeCase {
        uint32_t mWidth, mHeight;
        int32_t mAnswer;
    };
    // Both sides are probed separately around the limit: 8192 is accepted and 8193 is not.
    const SizeCase cases[] = {
        {8193, 1, kKVPngTooLarge},
        {1, 8193, kKVPngTooLarge},
        {100000, 100000, kKVPngTooLarge},
        {0x7FFFFFFF, 0x7FFFFFFF, kKVPngTooLarge},
        {0x80000000u, 1, kKVPngUnreadable},  // not a PNG size at all
        {0, 1, kKVPngUnreadable},
        {8192, 1, kKVPngOk},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mWidth) + " x " + std::to_string(c.mHeight));
        Bytes file = small;
        PutBE32(file, ihdr + 8, c.mWidth);
        PutBE32(file, ihdr + 12, c.mHeight);
        // Without a matching CRC the header would be refused as unreadable, and the size check
        // would not be what is tested.
        FixCrc(file, ihdr);
        int32_t w = -1, h = -1;
        uint8_t opaque = 0;
        EXPECT_EQ(Png().mPreload("big.png", file.data(), static_cast<uint32_t>(file.size()), &w, &h, &opaque), c.mAnswer);
        if (c.mAnswer == kKVPngOk) {
            EXPECT_EQ(w, 8192);
            // The image data are those of a 2 x 2 image: too short for this
            // size, so the load fails and leaves the block cleared.
            Bytes block(static_cast<size_t>(8192) * 4, 0xCD);
            EXPECT_EQ(Png().mLoad(block.data(), 1, 8192 * 4), 1);
            EXPECT_EQ(block, Bytes(block.size(), 0));
            Png().mEnd();
        }
    }
}

TEST(KvPng, TruncatedFilesFailCleanlyAtEveryLength)
{
    // Interlaced files spread the pixels over several passes, so a cut can fall after some passes
    // are complete; even then no partial image may be left in the block.
    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "plain");
        const Source s = MakeSource(PNG_COLOR_TYPE_RGB_ALPHA, 8, 9, 7, interlace, 7);
        const Bytes file = Encode(s);
        const size_t iend = FindChunk(file, "IEND");
        ASSERT_NE(iend, std::string::npos);
        for (size_t len = 0; len < file.size(); ++len) {
            SCOPED_TRACE(len);
            // An exact-size copy, so that reading past its end shows.
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(len));
            const Decoded d = Decode(cut);
            // Three outcomes are allowed: a full image once all the data are there, a failed load
            // with a zeroed block when only the header could be read, and an unreadable answer
            // before that.
            if (len >= iend) {
                // The image data are complete; only the end chunk is missing.
                EXPECT_EQ(d.mPreload, 0);
                EXPECT_EQ(d.mPixels, Expected(s));
            } else if (d.mPreload == 0) {
                EXPECT_EQ(d.mLoad, 1);
                EXPECT_EQ(d.mPixels, Bytes(d.mPixels.size(), 0));
            } else {
                EXPECT_EQ(d.mPreload, kKVPngUnreadable);
            }
        }
    }
}

TEST(KvPng, DamagedFilesFailCleanly)
{
    const Bytes good = Encode(MakeSource(PNG_COLOR_TYPE_RGB_ALPHA, 8, 6, 6, false, 11));
    const size_t ihdr = FindChunk(good, "IHDR");
    const size_t idat = FindChunk(good, "IDAT");
    ASSERT_NE(idat, std::string::npos);

    // Not a PNG signature.
    Bytes notPng = good;
    notPng[1] = 'Q';
    EXPECT_EQ(Decode(notPng).mPreload, kKVPngUnreadable);
    // A header whose check value does not match.
    Bytes badHeaderCrc = good;
    // Turns the low byte of the width from 6 into 7. That is still a valid size, so only the CRC
    // can give the change away.
    badHeaderCrc[ihdr + 8 + 3] ^= 0x01;
    EXPECT_EQ(Decode(badHeaderCrc).mPreload, kKVPngUnreadable);
    // A header with an impossible colour type and depth (check value right).
    Bytes badHeader = good;
    badHeader[ihdr + 8 + 8] = 3;   // depth 3
    FixCrc(badHeader, ihdr);
    EXPECT_EQ(Decode(badHeader).mPreload, kKVPngUnreadable);
    // Image data that are not a zlib stream (check value right): the header
    // reads, the load fails and clears the block.
    Bytes badStream = good;
    // The first data byte names the compression method in its low four bits. 0xFF gives 15 where
    // zlib requires 8, so decompression fails at once.
    badStream[idat + 8] = 0xFF;
    FixCrc(badStream, idat);
    Decoded d = Decode(badStream);
    EXPECT_EQ(d.mPreload, 0);
    EXPECT_EQ(d.mLoad, 1);
    EXPECT_EQ(d.mPixels, Bytes(d.mPixels.size(), 0));
    // Image data whose check value does not match.
    Bytes badDataCrc = good;
    badDataCrc[idat + 8 + 5] ^= 0x40;
    d = Decode(badDataCrc);
    EXPECT_EQ(d.mLoad, 1);
    // A chunk length past the end of the file.
    Bytes longChunk = good;
    // The length is within what PNG permits but far beyond the file. The check below accepts a
    // refusal at either stage, since the contract does not fix which entry notices.
    PutBE32(longChunk, idat, 0x7FFFFFF0u);
    d = Decode(longChunk);
    EXPECT_TRUE(d.mPreload == kKVPngUnreadable || d.mLoad == 1);

    // Bad arguments, and a decode that was never ended: the next one starts
    // afresh.
    int32_t w = 0, h = 0;
    uint8_t opaque = 0;
    // Missing arguments are answered with kKVPngFailed, a different code from the one for a
    // damaged file.
    EXPECT_EQ(Png().mPreload("x.png", nullptr, 10, &w, &h, &opaque), kKVPngFailed);
    EXPECT_EQ(Png().mPreload("x.png", good.data(), static_cast<uint32_t>(good.size()), nullptr, &h, &opaque), kKVPngFailed);
    // Leaves a decode open on purpose; Decode on the next line preloads again without an end in
    // between.
    ASSERT_EQ(Png().mPreload("x.png", good.data(), static_cast<uint32_t>(good.size()), &w, &h, &opaque), 0);
    EXPECT_EQ(Decode(good).mLoad, 0);
    // A load without a preload is refused.
    Bytes block(6 * 6 * 4);
    // Decode has already called end. Height and stride are right for a 6 x 6 image, so the absent
    // preload is the only reason to refuse.
    EXPECT_EQ(Png().mLoad(block.data(), 6, 24), 1);
    Png().mEnd();
}

// Reads a PNG file with libpng's own reader as red, green, blue, alpha.
Bytes ReadWithLibpng(const Bytes& file, int32_t* w, int32_t* h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // The format must be chosen between begin and finish: it makes libpng convert to 8-bit RGBA,
    // and PNG_IMAGE_SIZE below depends on it.
    image.format = PNG_FORMAT_RGBA;
    Bytes out(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without padding. The background may be null because alpha is
    // kept. On failure the caller gets an empty vector and its w and h are untouched.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    *w = static_cast<int32_t>(image.width);
    *h = static_cast<int32_t>(image.height);
    return out;
}

// Saves to a temporary file and returns what was written. If that file cannot be created, result
// keeps the caller's value, so callers preset it to something a successful save would not return.
Bytes SaveToBytes(const Bytes& pixels, int32_t w, int32_t h, uint8_t hasAlpha, int32_t level, int32_t* result)
{
    FILE* f = std::tmpfile();
    if (f == nullptr) return {};
    *result = Png().mSave(f, pixels.data(), w, h, hasAlpha, level);
    // The stream still stands at the end of the written data, so its position is the file size.
    // This must be read before the rewind, which is itself required between writing and reading.
    Bytes out(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    std::fclose(f);
    return out;
}

TEST(KvPng, SaveWritesAPngOfTheLayerImage)
{
    std::mt19937 rng(3);
    const int32_t w = 17, h = 9;
    Bytes bgra(static_cast<size_t>(w) * h * 4);
    for (uint8_t& b : bgra) b = static_cast<uint8_t>(rng());
    for (uint8_t hasAlpha : {uint8_t{1}, uint8_t{0}}) {
        // 0 and 9 are the ends of zlib's range. -3 and 12 lie outside it and must still produce a
        // correct file.
        for (int32_t level : {0, 9, -3, 12}) {
            SCOPED_TRACE(std::to_string(hasAlpha) + " level " + std::to_string(level));
            int32_t rc = -5;
            const Bytes file = SaveToBytes(bgra, w, h, hasAlpha, level, &rc);
            EXPECT_EQ(rc, 0);
            int32_t rw = 0, rh = 0;
            const Bytes rgba = ReadWithLibpng(file, &rw, &rh);
            ASSERT_EQ(rgba.size(), bgra.size());
            EXPECT_EQ(rw, w);
            EXPECT_EQ(rh, h);
            for (size_t p = 0; p < bgra.size(); p += 4) {
                // Input pixels are blue, green, red, alpha and libpng returns red, green, blue,
                // alpha, so bytes 0 and 2 trade places: 10 20 30 40 is read back as 30 20 10 40.
                ASSERT_EQ(rgba[p], bgra[p + 2]) << p;
                ASSERT_EQ(rgba[p + 1], bgra[p + 1]) << p;
                ASSERT_EQ(rgba[p + 2], bgra[p]) << p;
                // Without alpha the fourth input byte is ignored, random as it is, and the pixel
                // must read back as 255.
                ASSERT_EQ(rgba[p + 3], hasAlpha != 0 ? bgra[p + 3] : 255) << p;
            }
            // And back through the reading entries.
            const Decoded d = Decode(file);
            EXPECT_EQ(d.mOpaque, hasAlpha != 0 ? 0 : 1);
        }
    }
    int32_t rc = 0;
    SaveToBytes(bgra, 0, h, 1, 6, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(Png().mSave(nullptr, bgra.data(), w, h, 1, 6), -1);
    // A stream that cannot be written.
    FILE* readOnly = std::fopen("/dev/null", "rb");
    // Stream, pixels and size are otherwise valid, so the -1 below can only come from the failed
    // write.
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(Png().mSave(readOnly, bgra.data(), w, h, 1, 6), -1);
    std::fclose(readOnly);
}

}  // namespace
