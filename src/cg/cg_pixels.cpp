/*
 * Points both the shown and the owned image of a layer record at one buffer, which the record then
 * owns and frees at the next replacement.
 */
#include "cg/cg_pixels.h"

#include <cstdlib>

#include "include/layer_record.h"

int32_t ReplaceCgPixels(LayerRecord* record, uint32_t* buffer, int32_t width, int32_t height)
{
    if (record->mOwnedPixels != buffer) free(record->mOwnedPixels);
    free(record->mToneCopy);
    record->mOwnedPixels = buffer;
    record->mPixels = buffer;
    record->mToneCopy = nullptr;
    record->mToneStamp = 0;
    record->mWidth = record->mBufferWidth = width;
    record->mHeight = record->mBufferHeight = height;
    return 0;
}
