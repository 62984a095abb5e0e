#include "media/emote_layers.h"

#include <cstring>

#include "codecs/image_buffer.h"
#include "include/layer_record.h"
#include "media/media_calls.h"

int32_t LoadEmoteFile(FileLookup*, LayerRecord* record, const char* name)
{
    uint32_t* block = AllocRecordImage(record, 2, 2, name);
    if (block == nullptr) return -1;
    // The placeholder shows nothing: four fully transparent pixels.
    memset(block, 0, 2 * 2 * 4);
    // Without the E-mote runtime (g_bEmoteEnabled clear) no player is made
    // and the layer keeps the placeholder.
    return 0;
}

// No player is ever made without the E-mote runtime: nothing to release.
void ReleaseEmotePlayer(LayerRecord*) {}
