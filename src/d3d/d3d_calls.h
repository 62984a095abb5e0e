// The Direct3D renderer: the one device and what is made with it once, layer
// textures in tiles, the GPU frame with its per-layer drawing, and the paste
// and capture of the CG-edit command.
#pragma once

#include <cstdint>

#include "d3d/layer_textures.h"
#include "platform/d3d9.h"
#include "platform/d3dx9.h"

struct GameWindow;
struct LayerRecord;
struct ObjectNode;

// ---------------------------------------------------------------------------
// Device, resources and effect.

// Set when the next frame must redraw (E-mote animation, device reset).
extern uint8_t g_bRedrawRequested;

// The objects made with the device (null when absent).
extern IDirect3D9* g_pD3D;
extern IDirect3DDevice9* g_pD3DDevice;
extern D3DPRESENT_PARAMETERS g_d3dpp;
extern IDirect3DSurface9* g_pBackBuffer;        // "KV_BACKBUFFER"
extern IDirect3DSurface9* g_pOffSufLayer;       // "KV_OffSuf_LAYER": read-back target
extern IDirect3DTexture9* g_pGetSSTexture;      // "GETSS": capture target
extern IDirect3DTexture9* g_pWhiteTexBuf;       // "WHITETEXBUF"
extern IDirect3DTexture9* g_pBlackTexBuf;       // "BLACKTEXBUF"
extern IDirect3DVertexDeclaration9* g_pVertexDecl;
extern ID3DXEffect* g_lpEffect;
extern D3DXHANDLE g_hTechnique;
// The presentation path's frame texture "CTG" and its upload surface.
extern IDirect3DTexture9* g_pFrameTexture;
extern IDirect3DSurface9* g_pFrameUploadSurface;
extern int32_t g_nDeviceWidth;
extern int32_t g_nDeviceHeight;
extern int32_t g_nMaxTexWidth;                  // 256 until the capabilities are read
extern int32_t g_nMaxTexHeight;
extern int32_t g_nBackBufferFormat;             // A8R8G8B8
extern uint32_t g_nAvailableTextureMem;

// The vertex of every GPU draw: pre-transformed position, diffuse colour,
// eight texture-coordinate pairs (84 bytes).
struct QuadVertex {
    float mX, mY, mZ, mRhw;
    uint32_t mDiffuse;
    float mUv[8][2];
};
static_assert(sizeof(QuadVertex) == 84, "QuadVertex is 84 bytes");

// The compiled effect the executable carries.
extern const uint8_t g_abEffectBlob[];
extern const uint32_t g_nEffectBlobSize;

// 0 success; 1 failure (its box shown; the caller draws on the CPU).
int32_t InitDirect3D();
int32_t CreateDirect3DDevice();
void FillPresentParams();
int32_t CreateDeviceWithFallback(uint32_t adapter);
int32_t CheckDeviceCaps();
int32_t SetupDeviceStates();
void CreateVertexDecl();
int32_t CreateEffect();
// Releases every device object except the capture and frame textures.
void ReleaseDirect3D();
// Releases the frame texture of the presentation path and the capture texture "GETSS".
void ReleaseFrameTextures();
// 0, or -1 after switching to CPU drawing.
int32_t ResetDirect3D();
// A reset of the frame thread (a reset request, a lost device, a new game
// size): the E-mote players go, the device is made again at the main
// window's size and the request is cleared. 0, or -1 after switching to CPU
// drawing.
int32_t ResetGpuDevice();
// A complete 32-bit BMP file of that size, every pixel the colour (0xAARRGGBB);
// null when memory runs out. Freed with free().
uint8_t* MakeBmpFileImage(int32_t width, int32_t height, uint32_t colour, uint32_t* outSize);

// ---------------------------------------------------------------------------
// Layer textures in tiles.

struct TexUploadParams {
    float mHalfWidth;
    float mHalfHeight;
    int32_t mSourceWidth;    // SX
    int32_t mSourceHeight;   // SY
    int32_t mTileParam;
    int32_t mMaxTileWidth;   // largest tile asked
    int32_t mMaxTileHeight;
    LayerRecord* mSource;    // whose pixels are read
    LayerRecord* mTarget;    // whose tiles are made
};
extern TexUploadParams g_texUpload;
// The staging block: 4 MiB at the first build, grown when a tile needs more.
extern uint8_t* g_pTexStaging;
extern size_t g_nTexStagingBytes;
constexpr size_t kTexStagingFirstBytes = 4194304;

enum TexBuildMode : int32_t { kTexBuildCreate = 0, kTexBuildPaste = 1 };
enum TexApplyMode : int32_t { kTexApplyRelease = 1, kTexApplyUpload = 2 };

int32_t BuildLayerTextures(int32_t mode);
int32_t ApplyToTextureLayers(ObjectNode* set, int32_t mode);

// ---------------------------------------------------------------------------
// The GPU frame.

// System services 80 and 81: the window shows the GPU frame.
extern uint8_t g_bGpuDisplayFrame;
// True while the main window shows the GPU frame instead of its CPU composition.
bool GpuFrameIsDisplayed();
void DrawGpuFrame();
int32_t DrawGpuLayerTree(ObjectNode* set);
int32_t DrawGpuLayer(LayerRecord* record, LayerRecord* rule, LayerRecord* second, uint8_t drawFlag, uint8_t blendMode);
void MakeQuadVertex(QuadVertex* v, float x, float y, float z, float u, float v2, uint32_t diffuse);
void TranslateQuad(QuadVertex* v, float dx, float dy);
int32_t TransOffscreen(IDirect3DSurface9* renderTarget, uint32_t* dst, int32_t width, int32_t height);
// The presentation path behind g_bGpuPresent.
int32_t CreateFrameTexture();
int32_t PresentBackBuffer();
// Presents the main window's frame through Direct3D: 0, or -1 when it
// failed (the caller then presents on the CPU).
int32_t PresentFrameGpu(GameWindow* window);

// ---------------------------------------------------------------------------
// GPU paste and capture.

int32_t GpuPasteImage(ObjectNode* source, ObjectNode* textureLayer);
int32_t GpuCaptureLayer(ObjectNode* layer, ObjectNode* dest);
void EndEffectScene();
