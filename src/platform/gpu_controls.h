// Controls of the software Direct3D device, for tests and batch runs: what
// the adapter reports, the cooperative-level answers, failures injected per
// kind of call, and counters of what was drawn.
#pragma once

#include <cstdint>

// The kinds of call a failure can be injected into.
enum class PlatGpuCall : int32_t {
    Create9 = 0,          // Direct3DCreate9 returns null
    AdapterMode,          // GetAdapterDisplayMode
    DeviceHardware,       // CreateDevice with hardware vertex processing
    DeviceMixed,          // ... with mixed vertex processing
    DeviceSoftware,       // ... with software vertex processing
    BackBuffer,           // GetBackBuffer
    Offscreen,            // CreateOffscreenPlainSurface
    Texture,              // CreateTexture
    VertexDecl,           // CreateVertexDeclaration
    Lock,                 // LockRect
    Unlock,               // UnlockRect
    UpdateSurface,        // UpdateSurface
    ReadBack,             // GetRenderTargetData
    RenderTarget,         // SetRenderTarget
    SetTexture,           // SetTexture
    Draw,                 // DrawPrimitiveUP
    Present,              // Present
    Effect,               // D3DXCreateEffect
    Technique,            // GetTechniqueByName
    SetTechnique,         // SetTechnique
    TextureFromFile,      // D3DXCreateTextureFromFileInMemoryEx
    LoadSurface,          // D3DXLoadSurfaceFromSurface
    Count
};

// Back to the defaults: one adapter per monitor (one of 1920 x 1080 at 60 Hz
// without monitors), textures up to
// 8192 x 8192, pixel shader 3.0, 512 MiB of texture memory, cooperative level
// OK, no failures, counters zero, the fast path on.
void PlatGpuResetControls();
// The adapters the Direct3D object reports in place of the monitors (1 to 8;
// each shows that mode).
void PlatGpuSetAdapters(int32_t count, uint32_t width, uint32_t height, uint32_t refresh);
void PlatGpuSetCaps(uint32_t maxTextureWidth, uint32_t maxTextureHeight, uint32_t pixelShaderVersion);
// Default-pool textures and surfaces count against this many bytes.
void PlatGpuSetTextureMemory(uint64_t bytes);
// The answers of TestCooperativeLevel, taken one per call; when none is left
// it answers `rest`. A device answering DEVICELOST or DEVICENOTRESET draws nothing.
void PlatGpuQueueCooperativeLevels(const int32_t* answers, int32_t count, int32_t rest);
// The call kind fails after `successes` more successful calls, `times` times
// in a row (-1: for ever).
void PlatGpuFailCall(PlatGpuCall kind, int32_t successes, int32_t times);
// Off: every quad takes the general rasteriser (to compare the two).
void PlatGpuSetFastPath(bool on);

struct PlatGpuCounters {
    int64_t mDraws;           // DrawPrimitiveUP calls that drew
    int64_t mFastQuads;       // quads the fast path drew
    int64_t mTriangles;       // triangles the general rasteriser drew
    int64_t mPixels;          // pixels written
    int64_t mClears;
    int64_t mPresents;
    int64_t mDevicesMade;
    int64_t mTexturesMade;
    uint32_t mLastBehaviour;  // behaviour flags of the last device made
};
PlatGpuCounters PlatGpuGetCounters();
// Objects of the device (Direct3D objects, devices, textures, surfaces,
// declarations, effects, buffers) that exist now: 0 when all were released.
int64_t PlatGpuLiveObjects();
