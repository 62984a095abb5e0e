// The presentation path behind g_bGpuPresent: the main window's CPU frame
// uploaded into the frame texture "CTG", drawn as one quad through the
// sharpened bilinear or the bicubic pass, and presented.
#include <algorithm>
#include <cstring>

#include "d3d/d3d_calls.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

namespace {

// Draws the frame texture over the back buffer and presents it to the window.
int32_t PresentBackBufferOf(const GameWindow* main)
{
    IDirect3DDevice9* d = g_pD3DDevice;
    if (d == nullptr || g_pFrameTexture == nullptr || g_lpEffect == nullptr) return -1;
    const float texW = static_cast<float>(g_nFrameTexWidth), texH = static_cast<float>(g_nFrameTexHeight);
    const float gameW = main != nullptr ? static_cast<float>(main->mGameWidth) : 0.0f;
    const float gameH = main != nullptr ? static_cast<float>(main->mGameHeight) : 0.0f;
    // Limits the image to what both the display area and the back buffer can hold: a display 1920
    // wide on a device 1280 wide gives 1280.
    const int32_t shownW = std::min(g_nDisplayWidth, g_nDeviceWidth);
    const int32_t shownH = std::min(g_nDisplayHeight, g_nDeviceHeight);
    d->SetRenderTarget(0, g_pBackBuffer);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    d->BeginScene();
    g_lpEffect->Begin(nullptr, 0);
    const bool bicubic = g_nDrawMethod == 3;
    g_lpEffect->BeginPass(bicubic ? 3 : 2);
    const float size[2] = {texW, texH};
    // Two texels along u, the distance from columns -1 and 0 to columns 1 and 2.
    const float step[2] = {2.0f / texW, 0.0f};
    g_lpEffect->SetTexture("KV_Texture3", g_pFrameTexture);
    g_lpEffect->SetFloatArray("KV_TexSize", size, 2);
    g_lpEffect->SetFloatArray("KV_TexDiffU", step, 2);
    g_lpEffect->CommitChanges();
    // The game image scaled over the shown part of the back buffer. The taps
    // start half a texel before each pixel's position (sharpened: one texel
    // apart in 2 x 2; bicubic: columns -1 and 0 of rows -1 to 2, the pass
    // adding the other two columns).
    const float us[2] = {0.0f, gameW / texW}, vs[2] = {0.0f, gameH / texH};
    // The half pixel lines texels up with pixels, as in DrawGpuLayer: a width of 1280 runs from
    // -0.5 to 1279.5. The texture coordinates end at the game's share of the texture, for example
    // 1280 / 2048 = 0.625, which keeps the padding out of the picture.
    const float xs[2] = {-0.5f, shownW - 0.5f}, ys[2] = {-0.5f, shownH - 0.5f};
    QuadVertex v[4];
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t cx = i & 1, cy = (i & 2) != 0 ? 0 : 1;  // left-bottom, right-bottom, left-top, right-top
        MakeQuadVertex(&v[i], xs[cx], ys[cy], 0.0f, us[cx], vs[cy], 0xFFFFFFFFu);
        const float baseU = us[cx] - 0.5f / texW, baseV = vs[cy] - 0.5f / texH;
        for (int32_t k = 0; k < 8; ++k) {
            // Bit 0 of k picks the column and the higher bits the row. In the bicubic case k = 5
            // is column 0 of row 1; in the sharpened case k = 3 is column 1 of row 1.
            const int32_t col = bicubic ? (k & 1) - 1 : (k & 1);
            const int32_t row = bicubic ? (k >> 1) - 1 : (k >> 1);
            v[i].mUv[k][0] = baseU + col / texW;
            v[i].mUv[k][1] = baseV + row / texH;
        }
    }
    // The result is kept until the pass, the effect and the scene are closed, so a failed draw
    // does not leave them open.
    const HRESULT drawn = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex));
    g_lpEffect->EndPass();
    g_lpEffect->End();
    d->EndScene();
    if (Failed(drawn)) return -1;
    const PlatWnd window = main != nullptr ? main->mHwnd : kNullWnd;
    HRESULT presented;
    // Null rectangles present the whole back buffer over the whole window. In a normal window only
    // the part that was drawn is taken, and it is stretched to the display size.
    if (g_bFullscreen != 0 || g_bMaximized != 0) {
        presented = d->Present(nullptr, nullptr, window, nullptr);
    } else {
        const D3DRECT source = {0, 0, shownW, shownH};
        const D3DRECT dest = {0, 0, g_nDisplayWidth, g_nDisplayHeight};
        presented = d->Present(&source, &dest, window, nullptr);
    }
    return Failed(presented) ? -1 : 0;
}

}  // namespace

// Shows what the frame texture already holds, without uploading the CPU frame.
int32_t PresentBackBuffer() { return PresentBackBufferOf(g_apWindows[0]); }

// Creates only what does not exist yet, so it can be called for each frame. The sizes of existing
// objects are not compared, so both must be released before the frame texture size or format
// changes.
int32_t CreateFrameTexture()
{
    if (g_pD3DDevice == nullptr || g_nFrameTexWidth <= 0 || g_nFrameTexHeight <= 0) return -1;
    const uint32_t w = static_cast<uint32_t>(g_nFrameTexWidth), h = static_cast<uint32_t>(g_nFrameTexHeight);
    if (g_pFrameTexture == nullptr &&
        Failed(g_pD3DDevice->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, static_cast<D3DFORMAT>(g_nBackBufferFormat),
                                           D3DPOOL_DEFAULT, &g_pFrameTexture, nullptr))) {
        g_pFrameTexture = nullptr;
        return -1;
    }
    // UpdateSurface copies from system memory to the default pool between surfaces of one format,
    // hence a second surface with the same size and format as the texture.
    if (g_pFrameUploadSurface == nullptr &&
        Failed(g_pD3DDevice->CreateOffscreenPlainSurface(w, h, static_cast<D3DFORMAT>(g_nBackBufferFormat),
                                                         D3DPOOL_SYSTEMMEM, &g_pFrameUploadSurface, nullptr))) {
        g_pFrameUploadSurface = nullptr;
        return -1;
    }
    return 0;
}



// Copies the shown set's pixels into the upload surface, moves them to the frame texture and
// presents it. Returns -1 as soon as a step fails.
int32_t PresentFrameGpu(GameWindow* main)
{
    const LayerRecord* frame = main != nullptr && main->mShownSet != nullptr
                                   ? static_cast<const LayerRecord*>(main->mShownSet->mPayload)
                                   : nullptr;
    if (frame == nullptr || frame->mPixels == nullptr || CreateFrameTexture() != 0) return -1;
    D3DLOCKED_RECT locked;
    if (Failed(g_pFrameUploadSurface->LockRect(&locked, nullptr, D3DLOCK_DISCARD))) return -1;
    const int32_t rows = std::min(frame->mHeight, g_nFrameTexHeight);
    const int32_t cols = std::min(frame->mWidth, g_nFrameTexWidth);
    // Runs over all rows of the texture and not just the frame's, so no pixels of an earlier,
    // larger frame remain.
    for (int32_t y = 0; y < g_nFrameTexHeight; ++y) {
        uint8_t* out = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
        const int64_t copy = y < rows ? static_cast<int64_t>(cols) * 4 : 0;
        if (copy > 0)
            g_kernels.CopyBytes(out, reinterpret_cast<const uint8_t*>(frame->mPixels + static_cast<size_t>(y) * frame->mWidth),
                                copy);
        // The length is in bytes: a frame 800 wide in a texture 1024 wide copies 3200 bytes and
        // clears 896. Rows below the frame have nothing to copy and are cleared whole.
        g_kernels.FillDwords(out + copy, static_cast<int64_t>(g_nFrameTexWidth) * 4 - copy, 0);
    }
    // The surface must be unlocked before UpdateSurface can read from it.
    g_pFrameUploadSurface->UnlockRect();
    IDirect3DSurface9* level = nullptr;
    if (Failed(g_pFrameTexture->GetSurfaceLevel(0, &level))) return -1;
    const HRESULT hr = g_pD3DDevice->UpdateSurface(g_pFrameUploadSurface, nullptr, level, nullptr);
    level->Release();
    if (Failed(hr)) return -1;
    return PresentBackBufferOf(main);
}
