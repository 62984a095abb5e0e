// Image files written in memory: the fixtures of the image tests, the seeds
// of the fuzz targets and the sample game's pictures. Pixels are the
// engine's: 32-bit values 0xAARRGGBB (bytes blue, green, red, alpha), rows
// top-down.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RgbaImage {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint32_t> mPixels;   // mWidth x mHeight
};

// Little-endian 32-bit patches of a written file: (offset, value).
using FieldOverrides = std::vector<std::pair<uint32_t, uint32_t>>;
void ApplyOverrides(std::vector<uint8_t>* bytes, const FieldOverrides& overrides);

// ---- BMP, byte by byte ----
struct BmpOptions {
    int32_t mBits = 24;                   // 1, 4, 8, 24 or 32 (16 writes 16-bit rows)
    std::vector<uint32_t> mPalette;       // 0x00RRGGBB entries (1, 4 and 8 bits)
    int32_t mColoursUsed = -1;            // the header's field; -1: the palette's size
    bool mTopDown = false;                // a negative height, rows top-down
    uint32_t mCompression = 0;            // the header's field (the rows are written plain)
    FieldOverrides mOverrides;
};
// For 1, 4 and 8 bits pass indexes (each value is an index into the palette).
std::vector<uint8_t> WriteBmp(int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                              const BmpOptions& options = BmpOptions());

// ---- GIF, byte by byte (LZW coded here) ----
struct GifImageDesc {
    int32_t mLeft = 0, mTop = 0, mWidth = 0, mHeight = 0;
    std::vector<uint8_t> mIndexes;         // mWidth x mHeight, rows top-down
    std::vector<uint32_t> mLocalPalette;   // 0x00RRGGBB; empty: none
    bool mInterlaced = false;
    int32_t mTransparentIndex = -1;        // a graphic-control block before the image when >= 0 or mDelay > 0
    int32_t mDelay = 0;
    int32_t mDisposal = 0;
    int32_t mMinCodeSize = 0;              // 0: from the palette size (at least 2); else written as given
    int32_t mClearEvery = 0;               // > 0: a clear code before every that many indexes
};
struct GifFileDesc {
    int32_t mScreenWidth = 0, mScreenHeight = 0;
    std::vector<uint32_t> mGlobalPalette;  // 0x00RRGGBB; empty: none
    std::vector<GifImageDesc> mFrames;
    int32_t mLoopCount = -1;               // >= 0: an application extension with it
    std::string mComment;                  // non-empty: a comment extension of several blocks
    const char* mSignature = "GIF89a";
    bool mTrailer = true;
};
std::vector<uint8_t> WriteGif(const GifFileDesc& gif);

// ---- kcg ----
struct KcgOptions {
    uint32_t mCompression = 0;             // 0 stored, 1 zlib, 2 Snappy, 3 WebP (lossless, exact)
    int32_t mSplitRow = -1;                // rows in block 1 (0 to height); -1: half
    FieldOverrides mOverrides;             // header fields, for damaged fixtures
};
// Empty when a block cannot be compressed.
std::vector<uint8_t> WriteKcg(const RgbaImage& image, const KcgOptions& options = KcgOptions());

// ---- through the reference libraries ----
struct JpegOptions {
    int32_t mQuality = 90;
    bool mGrey = false;
    bool mCmyk = false;                    // four components, Adobe (inverted) convention
    bool mProgressive = false;
    int32_t mSampling = 2;                 // 1: 4:4:4, 2: 4:2:0, 3: 4:2:2 (horizontal only)
    int32_t mRestartRows = 0;              // > 0: a restart interval of that many MCU rows
};
// RGB of the pixels; grey takes the green byte; CMYK stores red, green, blue
// and alpha as the inverted C, M, Y and K, so an opaque pixel reads back as
// its own colour.
std::vector<uint8_t> WriteJpeg(const RgbaImage& image, const JpegOptions& options = JpegOptions());
// 8-bit RGBA (or RGB when withAlpha is false), level 0 to 9, interlaced or not.
std::vector<uint8_t> WritePng(const RgbaImage& image, bool withAlpha = true, int32_t level = 6, bool interlaced = false);
// Lossless with exact colours (quality < 0) or lossy.
std::vector<uint8_t> WriteWebp(const RgbaImage& image, int32_t quality = -1);

// ---- readers for the tools ----
// PNG of any kind, or an uncompressed 24- or 32-bit BMP (headers as
// ReadBmpHeader reads them). False with the reason when the file is neither,
// is damaged, or claims more than 8192 pixels a side or more pixels than its
// data could hold; such a claim is refused before any pixel is allocated.
bool ReadPictureFile(const std::vector<uint8_t>& bytes, RgbaImage* out, std::string* error);
