// The GIF frame table of a layer record (mGifFrames): 8192 frame pointers.
// Each frame is one block: a 1024-byte head, then the rows its data reached,
// in the order they were decoded, each as a GifRowRun and the colour indexes
// the data gave it (a row's first indexes), then 16 spare bytes. The indexes
// a frame does not hold (rows or row ends the data never reached) are 0, so
// a frame costs what its data decode to, not what its descriptor claims.
#pragma once

#include <cstdint>

#include "include/layer_record.h"

constexpr int32_t kGifFrameSlots = 8192;
constexpr int32_t kGifFrameHeadBytes = 1024;

struct GifFrame {
    int32_t mLeft;
    int32_t mTop;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mDisposal;          // graphic-control values in force for the image
    int32_t mTransparent;
    int32_t mDelay;             // hundredths of a second
    int32_t mTransparentIndex;
    int32_t mLoopCount;         // of the last application extension read, 1 when none
    uint8_t mPalette[256 * 3];  // red, green, blue
    uint64_t mRunBytes;         // bytes of row runs behind the head
};
static_assert(sizeof(GifFrame) <= kGifFrameHeadBytes, "the frame head fits its room");

// One row of a frame as held: the row (top-down, interlacing undone) and how
// many of its first indexes follow.
struct GifRowRun {
    uint16_t mRow;
    uint16_t mLength;
};

// The row runs of a frame (mRunBytes bytes).
inline uint8_t* GifFrameRuns(GifFrame* frame) { return reinterpret_cast<uint8_t*>(frame) + kGifFrameHeadBytes; }

// Draws frame n of the record's table into its pixels (clipped to the image).
void DrawGifFrame(LayerRecord* record, int32_t n);
// Frees every frame of the record's table and the table; clears mGifFrames.
void FreeGifFrames(LayerRecord* record);

// Frame n of the record's table (null when absent).
inline GifFrame* GifFrameAt(const LayerRecord* record, int32_t n)
{
    if (record == nullptr || record->mGifFrames == nullptr || n < 0 || n >= kGifFrameSlots) return nullptr;
    return static_cast<GifFrame*>(record->mGifFrames[n]);
}
