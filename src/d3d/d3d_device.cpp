// The one Direct3D device for the main window and what is made with it once:
// the back buffer, the read-back surface, the fixed states, the stage
// textures, the capture texture, the vertex declaration and the effect; the
// switch to CPU drawing when any of it fails.
#include <cstdlib>
#include <cstring>

#include "d3d/d3d_calls.h"
#include "d3d/d3d_texts.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "media/media_calls.h"
#include "shell/messages.h"
#include "shell/shell_texts.h"
#include "windows/screen_modes.h"

// Brings up the Direct3D device in a fixed order, tears it down again, and rebuilds it on a reset.
// The objects live in globals that are null whenever the object is absent, so a set-up that broke
// off halfway and a complete one go through the same release routines. InitDirect3D makes the
// device first, since the capability check, states, textures, vertex declaration and effect all
// call it. A failure reported by the device, capability, state or effect step releases everything
// and returns 1. ResetDirect3D releases, runs that same set-up again and then either uploads the
// shown layers or switches the settings to CPU drawing.
uint8_t g_bRedrawRequested = 0;

IDirect3D9* g_pD3D = nullptr;
IDirect3DDevice9* g_pD3DDevice = nullptr;
D3DPRESENT_PARAMETERS g_d3dpp = {};
IDirect3DSurface9* g_pBackBuffer = nullptr;
IDirect3DSurface9* g_pOffSufLayer = nullptr;
IDirect3DTexture9* g_pGetSSTexture = nullptr;
IDirect3DTexture9* g_pWhiteTexBuf = nullptr;
IDirect3DTexture9* g_pBlackTexBuf = nullptr;
IDirect3DVertexDeclaration9* g_pVertexDecl = nullptr;
ID3DXEffect* g_lpEffect = nullptr;
D3DXHANDLE g_hTechnique = nullptr;
IDirect3DTexture9* g_pFrameTexture = nullptr;
IDirect3DSurface9* g_pFrameUploadSurface = nullptr;
int32_t g_nDeviceWidth = 0;
int32_t g_nDeviceHeight = 0;
int32_t g_nMaxTexWidth = 256;
int32_t g_nMaxTexHeight = 256;
int32_t g_nBackBufferFormat = D3DFMT_A8R8G8B8;
uint32_t g_nAvailableTextureMem = 0;

namespace {

constexpr const char kTechniqueName[] = "KV_ShaderTest1";

// Takes the pointer by reference so that the caller's variable itself becomes null. A second call
// on the same variable then does nothing, which lets the failure paths and ResetDirect3D run the
// release routines more than once.
template <typename T>
void ReleaseObject(T*& object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Without a main window both sizes are 0; MakeBmpFileImage refuses that size, so no stage texture
// is made from it.
int32_t MainWindowWidth() { return g_apWindows[0] != nullptr ? g_apWindows[0]->mGameWidth : 0; }
int32_t MainWindowHeight() { return g_apWindows[0] != nullptr ? g_apWindows[0]->mGameHeight : 0; }

// A stage texture of the main window's size in one colour; null after its box.
IDirect3DTexture9* MakeStageTexture(uint32_t colour, const char* failure)
{
    uint32_t size = 0;
    uint8_t* file = MakeBmpFileImage(MainWindowWidth(), MainWindowHeight(), colour, &size);
    IDirect3DTexture9* tex = nullptr;
    // A null image is tested first, so the loader never gets one; both failures share the box and
    // the null result. The two zeros after the size leave the dimensions to the image's own
    // header, and the 1 asks for a single mip level.
    if (file == nullptr ||
        Failed(D3DXCreateTextureFromFileInMemoryEx(g_pD3DDevice, file, size, 0, 0, 1, 0,
                                                   static_cast<D3DFORMAT>(g_nTextureFormat), D3DPOOL_DEFAULT,
                                                   D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, nullptr, nullptr, &tex))) {
        tex = nullptr;
        ShowMessageBox("", failure);
    }
    // The texture holds its own copy of the pixels, so the image goes on success and failure
    // alike; free accepts the null of a failed build.
    free(file);
    return tex;
}

// Everything a failed set-up made: the E-mote driver, the capture texture
// and the device objects.
void ReleaseFailedSetUp()
{
    if (g_bEmoteEnabled != 0) ReleaseAllEmotePlayers();
    ReleaseFrameTextures();
    ReleaseDirect3D();
}

}  // namespace

// Builds a 14-byte file header, a 40-byte info header and then the pixels. At 32 bits a row is
// always a multiple of 4 bytes, so no row padding is needed. For 1280 x 720 that is 921600 pixels
// and 54 + 3686400 = 3686454 bytes. The size output is 0 on every failure.
uint8_t* MakeBmpFileImage(int32_t width, int32_t height, uint32_t colour, uint32_t* outSize)
{
    if (outSize != nullptr) *outSize = 0;
    if (width <= 0 || height <= 0) return nullptr;
    // Computed in 64 bits, where even two of the largest int32_t sides do not overflow; the file's
    // size fields hold 32 bits, so a larger total is refused.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t total = 54 + pixels * 4;
    if (total > 0xFFFFFFFFull) return nullptr;
    uint8_t* file = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
    if (file == nullptr) return nullptr;
    memset(file, 0, 54);
    // Writes the low byte first, as the format demands, whatever the alignment: the fields at 2,
    // 10, 14 and so on are not on 4-byte boundaries.
    auto put32 = [file](size_t at, uint32_t v) {
        for (int32_t i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(total));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height means rows stored bottom up, which makes no difference to an image of one
    // colour.
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = 32;
    put32(34, static_cast<uint32_t>(pixels * 4));
    uint8_t* bits = file + 54;
    if (colour == 0) {
        memset(bits, 0, static_cast<size_t>(pixels) * 4);
    } else {
        // On a little-endian machine 0xAARRGGBB lands in memory as B, G, R, A, the byte order of a
        // 32-bit bitmap.
        for (uint64_t i = 0; i < pixels; ++i) memcpy(bits + i * 4, &colour, 4);
    }
    if (outSize != nullptr) *outSize = static_cast<uint32_t>(total);
    return file;
}

void FillPresentParams()
{
    g_d3dpp = {};
    g_d3dpp.BackBufferWidth = static_cast<uint32_t>(MainWindowWidth());
    g_d3dpp.BackBufferHeight = static_cast<uint32_t>(MainWindowHeight());
    g_d3dpp.BackBufferFormat = static_cast<D3DFORMAT>(g_nBackBufferFormat);
    g_d3dpp.BackBufferCount = 0;
    g_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    g_d3dpp.hDeviceWindow = kNullWnd;
    g_d3dpp.Windowed = 1;
    g_d3dpp.EnableAutoDepthStencil = 0;
    g_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // The size is kept apart from the parameters: the read-back surface and the capture texture
    // are later made from these two values.
    g_nDeviceWidth = MainWindowWidth();
    g_nDeviceHeight = MainWindowHeight();
}

// Tries hardware, mixed and software vertex processing in turn and keeps the first device that
// succeeds; with g_bSkipHardwareVp set it starts at mixed. When all three fail it releases g_pD3D
// itself, so the caller has nothing left from this step.
int32_t CreateDeviceWithFallback(uint32_t adapter)
{
    FillPresentParams();
    const PlatWnd focus = g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : kNullWnd;
    const uint32_t kinds[3] = {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    for (int32_t i = g_bSkipHardwareVp != 0 ? 1 : 0; i < 3; ++i) {
        // Each attempt gets a fresh copy because CreateDevice may write into the parameters. Only
        // the successful attempt's values are stored back.
        D3DPRESENT_PARAMETERS params = g_d3dpp;
        if (Succeeded(g_pD3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, kinds[i], &params, &g_pD3DDevice))) {
            g_d3dpp = params;
            return 0;
        }
        g_pD3DDevice = nullptr;
    }
    ShowMessageBox(nullptr, d3dtext::kMsgD3DInit);
    ReleaseObject(g_pD3D);
    return -1;
}

int32_t CreateDirect3DDevice()
{
    // The adapter of the monitor nearest the main window's centre (one
    // adapter per display device); its place and size are recorded.
    const uint32_t adapter = static_cast<uint32_t>(FindMonitorOfWindow(g_apWindows[0], nullptr));
    // An empty monitor rectangle leaves the desktop size as it was.
    if (g_rcMonitor[2] > 0 && g_rcMonitor[3] > 0) {
        g_nDesktopWidth = g_rcMonitor[2];
        g_nDesktopHeight = g_rcMonitor[3];
    }
    g_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (g_pD3D == nullptr) {
        ShowMessageBox(nullptr, d3dtext::kMsgD3DObject);
        return -1;
    }
    D3DDISPLAYMODE mode;
    if (Failed(g_pD3D->GetAdapterDisplayMode(adapter, &mode))) {
        ReleaseObject(g_pD3D);
        ShowMessageBox(nullptr, d3dtext::kMsgDisplayMode, static_cast<int32_t>(adapter));
        return -1;
    }
    const int32_t r = CreateDeviceWithFallback(adapter);
    if (r != 0) return r;
    // From here on a failure returns with the device still alive; InitDirect3D releases it through
    // ReleaseFailedSetUp.
    if (Failed(g_pD3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &g_pBackBuffer))) {
        g_pBackBuffer = nullptr;
        ShowMessageBox(d3dtext::kCaptionError, d3dtext::kMsgBackBuffer);
        return -1;
    }
    // Reading a render target back requires a system memory surface of the same size and format,
    // hence the back buffer's format and the device size here.
    if (Failed(g_pD3DDevice->CreateOffscreenPlainSurface(static_cast<uint32_t>(g_nDeviceWidth),
                                                         static_cast<uint32_t>(g_nDeviceHeight),
                                                         static_cast<D3DFORMAT>(g_nBackBufferFormat),
                                                         D3DPOOL_SYSTEMMEM, &g_pOffSufLayer, nullptr))) {
        g_pOffSufLayer = nullptr;
        ShowMessageBox(d3dtext::kCaptionError, d3dtext::kMsgOffscreen);
        return -1;
    }
    return 0;
}

int32_t CheckDeviceCaps()
{
    g_nAvailableTextureMem = g_pD3DDevice->GetAvailableTextureMem();
    D3DCAPS9 caps = {};
    g_pD3DDevice->GetDeviceCaps(&caps);
    g_nMaxTexWidth = static_cast<int32_t>(caps.MaxTextureWidth);
    g_nMaxTexHeight = static_cast<int32_t>(caps.MaxTextureHeight);
    // The low 16 bits hold the shader version, major in the high byte: 2.0 is 0x0200 and passes,
    // 1.4 is 0x0104 and fails. The bits above are a fixed marker and are masked off.
    if ((caps.PixelShaderVersion & 0xFFFFu) < 0x0200u) {
        ShowMessageBox(d3dtext::kCaptionEnvCheck, d3dtext::kMsgPixelShader);
        return 1;
    }
    return 0;
}

int32_t SetupDeviceStates()
{
    IDirect3DDevice9* d = g_pD3DDevice;
    if (g_bGpuDrawing != 0) {
        // Draw method 3 declares eight texture-coordinate sets, 2 declares four, and any other
        // value one. CreateVertexDecl runs later, and a declaration set there replaces this
        // format.
        const uint32_t sets = g_nDrawMethod == 3 ? D3DFVF_TEX8 : (g_nDrawMethod == 2 ? D3DFVF_TEX4 : D3DFVF_TEX1);
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | sets);
    }
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_DITHERENABLE, 0);
    // A render target has to be in the default pool, so it is released before the device is made
    // again.
    if (Failed(d->CreateTexture(static_cast<uint32_t>(g_nDeviceWidth), static_cast<uint32_t>(g_nDeviceHeight), 1,
                                D3DUSAGE_RENDERTARGET, static_cast<D3DFORMAT>(g_nTextureFormat), D3DPOOL_DEFAULT,
                                &g_pGetSSTexture, nullptr))) {
        g_pGetSSTexture = nullptr;
        ShowMessageBox(nullptr, d3dtext::kMsgGetSS);
        return -1;
    }
    for (uint32_t stage = 0; stage < 2; ++stage) {
        d->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    if (g_bGpuDrawing != 0) {
        // A stage texture that fails shows its box and stays null; the result of this routine does
        // not depend on it.
        g_pWhiteTexBuf = MakeStageTexture(0xFFFFFFFFu, d3dtext::kMsgWhiteTex);
        g_pBlackTexBuf = MakeStageTexture(0xFF000000u, d3dtext::kMsgBlackTex);
    }
    return 0;
}

void CreateVertexDecl()
{
    // Mirrors QuadVertex: position at 0, colour at 16, then eight pairs from 20 in steps of 8. The
    // last pair starts at 76 and ends at 84, the size of the struct, so a change to either must be
    // made in both. The array holds 2 + 8 elements and the end marker.
    D3DVERTEXELEMENT9 elements[11] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    };
    for (uint8_t i = 0; i < 8; ++i)
        elements[2 + i] = {0, static_cast<uint16_t>(20 + 8 * i), D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT,
                           D3DDECLUSAGE_TEXCOORD, i};
    elements[10] = D3DDECL_END;
    if (Failed(g_pD3DDevice->CreateVertexDeclaration(elements, &g_pVertexDecl))) {
        g_pVertexDecl = nullptr;
        ShowMessageBox("", d3dtext::kMsgVertexDecl);
        return;
    }
    g_pD3DDevice->SetVertexDeclaration(g_pVertexDecl);
}

int32_t CreateEffect()
{
    void* copy = malloc(g_nEffectBlobSize);
    ID3DXBuffer* errors = nullptr;
    // Preset so that a failed allocation takes the same failure path as a refused effect.
    HRESULT hr = E_OUTOFMEMORY;
    if (copy != nullptr) {
        memcpy(copy, g_abEffectBlob, g_nEffectBlobSize);
        hr = D3DXCreateEffect(g_pD3DDevice, copy, g_nEffectBlobSize, nullptr, nullptr, D3DXSHADER_SKIPVALIDATION,
                              nullptr, &g_lpEffect, &errors);
        free(copy);
    }
    ReleaseObject(errors);
    if (Failed(hr)) {
        g_lpEffect = nullptr;
        ShowMessageBox("", d3dtext::kMsgShaderInit);
        return -1;
    }
    // If the lookup or the selection below fails, g_lpEffect stays set and is freed by the
    // caller's clean-up.
    g_hTechnique = g_lpEffect->GetTechniqueByName(kTechniqueName);
    if (g_hTechnique == nullptr) {
        ShowMessageBox("", d3dtext::kMsgNoTechnique);
        return -1;
    }
    if (Failed(g_lpEffect->SetTechnique(g_hTechnique))) {
        ShowMessageBox("", d3dtext::kMsgSetTechnique);
        return -1;
    }
    return 0;
}

int32_t InitDirect3D()
{
    // No failure here ends the engine: each one releases what was made and
    // leads the caller to CPU drawing.
    if (CreateDirect3DDevice() != 0) {
        ReleaseFailedSetUp();
        return 1;
    }
    if (g_bEmoteEnabled != 0) {
        ResetEmoteTransforms();
        InitVevevAdored(g_pD3DDevice);
    }
    // The two checks use different failure values, 1 and -1, so only nonzero counts. The order
    // matters too: states and textures are not touched on a device whose shaders are too old.
    if (CheckDeviceCaps() != 0 || SetupDeviceStates() != 0) {
        ReleaseFailedSetUp();
        return 1;
    }
    CreateVertexDecl();
    if (CreateEffect() != 0) {
        ReleaseFailedSetUp();
        return 1;
    }
    return 0;
}

void ReleaseFrameTextures()
{
    ReleaseObject(g_pFrameTexture);
    ReleaseObject(g_pGetSSTexture);
}

// Children go before the device, and the device before the object that created it. The stage
// textures and layer tiles are released only while g_bGpuDrawing is set, so that flag must not be
// cleared before this call.
void ReleaseDirect3D()
{
    if (g_bGpuDrawing != 0) {
        ReleaseObject(g_pWhiteTexBuf);
        ReleaseObject(g_pBlackTexBuf);
        if (g_apWindows[0] != nullptr && g_apWindows[0]->mShownSet != nullptr)
            ApplyToTextureLayers(g_apWindows[0]->mShownSet, kTexApplyRelease);
    }
    ReleaseObject(g_lpEffect);
    g_hTechnique = nullptr;
    ReleaseObject(g_pVertexDecl);
    ReleaseObject(g_pBackBuffer);
    ReleaseObject(g_pFrameUploadSurface);
    ReleaseObject(g_pOffSufLayer);
    ReleaseObject(g_pD3DDevice);
    ReleaseObject(g_pD3D);
}

int32_t ResetDirect3D()
{
    // The players draw with the device: they go before it (as at the frame's reset).
    if (g_bEmoteEnabled != 0) ReleaseAllEmotePlayers();
    ReleaseFrameTextures();
    ReleaseObject(g_pBackBuffer);
    ReleaseDirect3D();
    if (InitDirect3D() != 0) {
        // Comes before the flags below are cleared, since it reads g_bGpuDrawing; what
        // InitDirect3D has already released is null and is passed over.
        ReleaseDirect3D();
        g_nDrawMethod = 0;
        g_bBilinearScaling = 1;
        g_bGpuDrawing = 0;
        g_bGpuPresent = 0;
        ShowMessageBox("", kGpuFallback);
        return -1;
    }
    // ReleaseDirect3D dropped the tiles of the shown layers with the old device, so they are
    // uploaded again to the new one.
    if (g_apWindows[0] != nullptr && g_apWindows[0]->mShownSet != nullptr)
        ApplyToTextureLayers(g_apWindows[0]->mShownSet, kTexApplyUpload);
    return 0;
}
