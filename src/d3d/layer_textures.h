// Layer textures on the GPU: the tile textures of texture layers and the
// layer that receives every GPU frame.
#pragma once

#include <cstdint>

struct LayerRecord;
struct ObjectNode;

// The layer node that receives every GPU frame (null: none).
extern ObjectNode* g_pGpuMirrorLayer;

// Builds the tile textures of a layer's image (tile parameter, largest tile
// width and height): 0, or -1 on failure.
int32_t UploadLayerTextures(LayerRecord* record, int32_t tileParam, int32_t maxTileWidth, int32_t maxTileHeight);
// Releases and clears a layer's tile textures.
void ReleaseLayerTextures(LayerRecord* record);
