#include "d3d/layer_textures.h"

ObjectNode* g_pGpuMirrorLayer = nullptr;

// No Direct3D device exists yet: no layer gets tile textures, so there is
// nothing to build or to release.
int32_t UploadLayerTextures(LayerRecord*, int32_t, int32_t, int32_t) { return 0; }
void ReleaseLayerTextures(LayerRecord*) {}
