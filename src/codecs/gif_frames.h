// The GIF frame table of a layer record (mGifFrames): 8192 frame pointers.
// Each frame is one block: a 1024-byte head, then width x height colour
// indexes (rows top-down, interlacing undone) and 16 spare bytes.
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
};
static_assert(sizeof(GifFrame) <= kGifFrameHeadBytes, "the frame head fits its room");

// The colour indexes of a frame.
inline uint8_t* GifFrameIndexes(GifFrame* frame) { return reinterpret_cast<uint8_t*>(frame) + kGifFrameHeadBytes; }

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
