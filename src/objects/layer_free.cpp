// Freeing layer nodes and their records.
#include "codecs/gif_frames.h"
#include "codecs/image_sequence.h"
#include "d3d/d3d_calls.h"
#include "d3d/layer_textures.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "media/emote_layers.h"
#include "media/media_calls.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "windows/window_calls.h"

void FreeLayerNode(ObjectNode* node)
{
    if (node == nullptr) return;
    LayerRecord* rec = static_cast<LayerRecord*>(node->mPayload);
    // Nothing may keep pointing at the node once it is gone: every window that
    // shows it (whatever the record's shown byte says), the GPU mirror layer
    // and the movie target.
    if (rec != nullptr) rec->mShownByWindow = 0;
    for (GameWindow* w : g_apWindows)
        if (w != nullptr && w->mShownSet == node) w->mShownSet = nullptr;
    if (g_pGpuMirrorLayer == node) g_pGpuMirrorLayer = nullptr;
    if (g_theoraMovie.mLayerNode == node) g_theoraMovie.mLayerNode = nullptr;
    // The drag map goes with its layer.
    ForgetDragMapNode(node);

    DetachObjectNode(node);
    node->mPayload = nullptr;
    // A count that is already 0 or below belongs to nobody: it is left alone.
    if (rec != nullptr && rec->mRefCount > 0 && --rec->mRefCount == 0) {
        ReleaseLayerTextures(rec);
        FreeGifFrames(rec);
        FreeImageSequence(rec);
        if (g_bEmoteEnabled) {
            ReleaseEmotePlayer(rec);
            g_bRedrawRequested = 1;
        }
        FreeLayerRecordData(rec);
    }
    FreeObjectNode(node);
}

void FreeLayerChildren(ObjectNode* node)
{
    if (node == nullptr) return;
    while (node->mFirstChild != nullptr) FreeLayerSubtree(node->mFirstChild);
}

void FreeLayerSubtree(ObjectNode* node)
{
    if (node == nullptr) return;
    FreeLayerChildren(node);
    FreeLayerNode(node);
}
