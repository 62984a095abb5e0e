// Layer pixel buffers: 32-bit pixels stored blue, green, red, alpha (straight
// alpha), rows top-down of width x 4 bytes, always allocated with one spare
// row and one spare pixel behind the image.
#pragma once

#include <cstdint>

struct LayerRecord;

// The widest image a buffer holds; every decoder also refuses a taller one.
constexpr int32_t kMaxImageSide = 8192;

// Written over every fully transparent pixel after a load (0x00808080).
extern const uint32_t g_transparentColour;

// "ＣＧサイズが大きすぎます。X=%d, Y=%d", the box of a refused buffer size.
extern const char kImageTooLargeText[];

// Bytes of a buffer for a width x height image: width x 4 x height + width x 4 + 4.
inline uint64_t ImageBufferBytes(int32_t width, int32_t height)
{
    const uint64_t row = static_cast<uint64_t>(width) * 4;
    return row * static_cast<uint64_t>(height) + row + 4;
}

// An image too large for a buffer: the size box with width and height, then
// 100010 with the stop byte.
void ReportImageTooLarge(int32_t width, int32_t height);

// The pixel-buffer rule. Resizes oldBuffer (the record's mOwnedPixels, or
// null) in place for a width x height image, or allocates a new block; the
// contents are not cleared. name is the file being loaded (or null).
// A width above 8192 (or a negative size) shows the size box and reports
// 100010; no memory reports 104030 naming the file (100010 without a name);
// both with the stop byte. On failure the old buffer is freed and null is
// returned, so the caller's pixel pointers end null.
uint32_t* AllocImageBuffer(uint32_t* oldBuffer, int32_t width, int32_t height, const char* name);

// The step every decoder shares: the record's image becomes width x height
// (mWidth, mHeight) and its owned block is resized by AllocImageBuffer and
// becomes both mOwnedPixels and mPixels. The block, or null (reported; both
// pointers then null).
uint32_t* AllocRecordImage(LayerRecord* record, int32_t width, int32_t height, const char* name);

// Replaces every pixel of the record's image (mWidth x mHeight of mPixels)
// whose alpha is 0 by g_transparentColour.
void FillTransparentPixels(LayerRecord* record);
