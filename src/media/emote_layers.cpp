#include "media/emote_layers.h"

#include <cstring>

#include "codecs/image_buffer.h"
#include "include/layer_record.h"
#include "media/media_calls.h"

int32_t LoadEmoteFile(FileLookup*, LayerRecord* record, const char* name)
{
    record->mWidth = 2;
    record->mHeight = 2;
    uint32_t* block = AllocImageBuffer(record->mOwnedPixels, 2, 2, name);
    record->mOwnedPixels = block;
    record->mPixels = block;
    if (block == nullptr) return -1;
    // The placeholder shows nothing: four fully transparent pixels.
    memset(block, 0, 2 * 2 * 4);
    // Without the E-mote runtime (g_bEmoteEnabled clear) no player is made
    // and the layer keeps the placeholder.
    return 0;
}

// No player is ever made without the E-mote runtime: nothing to release.
void ReleaseEmotePlayer(LayerRecord*) {}
