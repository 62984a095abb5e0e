// The GIF reader: every image of the file into the layer's frame table, the
// first drawn into the layer's pixels.
#include "codecs/gif_frames.h"

#include <cstdlib>

#include "include/layer_record.h"

void FreeGifFrames(LayerRecord* record)
{
    if (record == nullptr || record->mGifFrames == nullptr) return;
    for (int32_t i = 0; i < kGifFrameSlots; ++i) free(record->mGifFrames[i]);
    free(record->mGifFrames);
    record->mGifFrames = nullptr;
}
