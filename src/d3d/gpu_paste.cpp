// The two CG-edit options that reach the GPU: pasting another layer's pixels
// into a texture layer's tiles, and capturing one texture layer drawn alone
// into a layer of the main window's size.
#include <cstdlib>

#include "cg/cg_pixels.h"
#include "codecs/image_buffer.h"
#include "d3d/d3d_calls.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "objects/layer_records.h"
#include "windows/screen_modes.h"

namespace {

LayerRecord* RecordOf(ObjectNode* node) { return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr; }

}  // namespace

int32_t GpuPasteImage(ObjectNode* source, ObjectNode* textureLayer)
{
    LayerRecord* src = RecordOf(source);
    LayerRecord* target = RecordOf(textureLayer);
    if (src == nullptr || target == nullptr) return -1;
    g_texUpload = {static_cast<float>(target->mGpuPivotX),
                   static_cast<float>(target->mGpuPivotY),
                   target->mWidth,
                   target->mHeight,
                   target->mTexParam,
                   target->mTexMaxTileW,
                   target->mTexMaxTileH,
                   src,
                   target};
    return BuildLayerTextures(kTexBuildPaste) != 0 ? -1 : 0;
}

void EndEffectScene()
{
    if (g_lpEffect != nullptr) g_lpEffect->End();
    g_pD3DDevice->EndScene();
}

int32_t GpuCaptureLayer(ObjectNode* layer, ObjectNode* dest)
{
    // A reset still owed (a new window or game size) comes first: the
    // capture surface must have the size the image is given.
    if (g_pD3DDevice != nullptr && g_bDeviceResetRequest != 0 && ResetGpuDevice() != 0) return 0;
    IDirect3DDevice9* d = g_pD3DDevice;
    if (d == nullptr || g_pBackBuffer == nullptr || g_pGetSSTexture == nullptr) return 0;
    IDirect3DSurface9* capture = nullptr;
    if (Failed(g_pGetSSTexture->GetSurfaceLevel(0, &capture))) return 0;
    if (Failed(d->SetRenderTarget(0, capture))) {
        capture->Release();
        return 0;
    }
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    d->BeginScene();
    if (g_lpEffect != nullptr) g_lpEffect->Begin(nullptr, 0);
    for (uint32_t stage = 0; stage < 2; ++stage) {
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }
    LayerRecord* rec = RecordOf(layer);
    if (rec != nullptr) DrawGpuLayer(rec, nullptr, nullptr, 1, rec->mBlendMode);
    EndEffectScene();
    const int32_t w = g_apWindows[0] != nullptr ? g_apWindows[0]->mGameWidth : 0;
    const int32_t h = g_apWindows[0] != nullptr ? g_apWindows[0]->mGameHeight : 0;
    LayerRecord* target = RecordOf(dest);
    uint32_t* buffer = target != nullptr ? AllocImageBuffer(nullptr, w, h, nullptr) : nullptr;
    if (buffer != nullptr) {
        ReplaceCgPixels(target, buffer, w, h);
        MarkLayerDirty(dest);
        TransOffscreen(capture, target->mPixels, w, h);
    }
    // The render target stays on the capture surface until the next GPU frame.
    capture->Release();
    return 0;
}
