// The GIF frame table of a layer record (mGifFrames): 8192 frame pointers,
// each a 1024-byte head followed by the frame's colour indexes.
#pragma once

#include <cstdint>

struct LayerRecord;

constexpr int32_t kGifFrameSlots = 8192;

// Frees every frame of the record's table and the table; clears mGifFrames.
void FreeGifFrames(LayerRecord* record);
