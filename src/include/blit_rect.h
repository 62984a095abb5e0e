// The clip record of the compositor and the CG operations: a source
// rectangle against a target area.
#pragma once

#include <cstdint>

struct BlitRect {
    int64_t mSrcX;        // position of the source rectangle in the target's coordinates
    int64_t mSrcY;
    int32_t mSrcWidth;    // size of the source rectangle
    int32_t mSrcHeight;
    int64_t mAreaX;       // position of the target area
    int64_t mAreaY;
    int32_t mAreaWidth;   // size of the target area
    int32_t mAreaHeight;
    uint8_t mEdgeY;       // out: bit 1 the source starts before the area, bit 0 it ends after it
    uint8_t mEdgeX;
    int32_t mOffsetX;     // out: first source column and row inside the area
    int32_t mOffsetY;
    int32_t mDestX;       // out: target position of that first visible pixel
    int32_t mDestY;
    int32_t mClipWidth;   // out: visible size; below 1 means nothing is visible
    int32_t mClipHeight;
};

// Fills the out fields of the record.
void ClipBlitRect(BlitRect* rect);
