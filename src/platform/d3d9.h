// The Direct3D 9 subset that the renderer uses, served by our own software
// device (src/platform/gpu/). The same device serves both back ends.
//
// Objects are reference counted and reached through virtual methods, so a
// library loaded at run time (the E-mote runtime) can draw with the device it
// is handed. Only pre-transformed vertices are drawn. Rules of the device:
// - pixel centres lie at integer coordinates; a pixel belongs to a triangle
//   when its centre is inside, or on a top or left edge (top-left rule);
//   positions are snapped to 1/256 pixel; attributes are interpolated
//   affinely and exactly, then floored (texture coordinates, to 2^-24) or
//   rounded (colours);
// - texel i of a texture of size n has its centre at (i + 0.5) / n; addresses
//   clamp; the bilinear filter weighs with 8-bit fractions; every product of
//   colours, every stage and blend result is rounded to 8 bits;
// - A4R4G4B4 stores each channel rounded to 4 bits and reads it times 17;
// - a stage whose arguments read an unbound texture passes the current value
//   on; an effect sampler without a texture reads 0; a texture made by
//   another device cannot be set;
// - quads drawn as an unrotated rectangle take a fast path that writes the
//   same bytes as the general rasteriser.
#pragma once

#include <cstdint>

#include "platform/window.h"

using HRESULT = int32_t;
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr bool Failed(HRESULT hr) { return hr < 0; }
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

constexpr uint32_t D3D_SDK_VERSION = 32;

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_A4R4G4B4 = 26,
};
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1 };
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

constexpr uint32_t D3DSWAPEFFECT_COPY = 3;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr uint32_t D3DBACKBUFFER_TYPE_MONO = 0;

constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

// Pixel shader versions as the capabilities report them.
constexpr uint32_t D3DPsVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }

enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_LIGHTING = 137,
    D3DRS_BLENDOP = 171,
};
enum D3DBLEND : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_INVDESTCOLOR = 10,
};
enum D3DBLENDOP : uint32_t {
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};
constexpr uint32_t D3DCULL_NONE = 1;
constexpr uint32_t D3DCULL_CW = 2;
constexpr uint32_t D3DCULL_CCW = 3;
constexpr uint32_t D3DCMP_NEVER = 1;
constexpr uint32_t D3DZB_FALSE = 0;

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
};
enum D3DTEXTUREOP : uint32_t {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_BLENDCURRENTALPHA = 16,
};
constexpr uint32_t D3DTA_DIFFUSE = 0;
constexpr uint32_t D3DTA_CURRENT = 1;
constexpr uint32_t D3DTA_TEXTURE = 2;
constexpr uint32_t D3DTA_TFACTOR = 3;

enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
constexpr uint32_t D3DTADDRESS_CLAMP = 3;
constexpr uint32_t D3DTEXF_NONE = 0;
constexpr uint32_t D3DTEXF_POINT = 1;
constexpr uint32_t D3DTEXF_LINEAR = 2;

enum D3DPRIMITIVETYPE : uint32_t { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5 };

// Flexible vertex formats: only pre-transformed positions.
constexpr uint32_t D3DFVF_XYZRHW = 0x004;
constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t D3DFVF_TEX1 = 0x100;
constexpr uint32_t D3DFVF_TEX4 = 0x400;
constexpr uint32_t D3DFVF_TEX8 = 0x800;

enum D3DTRANSFORMSTATETYPE : uint32_t { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };

// Vertex declarations.
struct D3DVERTEXELEMENT9 {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
constexpr uint8_t D3DDECLTYPE_FLOAT2 = 1;
constexpr uint8_t D3DDECLTYPE_FLOAT4 = 3;
constexpr uint8_t D3DDECLTYPE_D3DCOLOR = 4;
constexpr uint8_t D3DDECLTYPE_UNUSED = 17;
constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;
constexpr uint8_t D3DDECLUSAGE_TEXCOORD = 5;
constexpr uint8_t D3DDECLUSAGE_POSITIONT = 9;
constexpr uint8_t D3DDECLUSAGE_COLOR = 10;
// The element that ends a declaration.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

struct D3DRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
struct D3DPOINT {
    int32_t x;
    int32_t y;
};
struct D3DDISPLAYMODE {
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    D3DFORMAT Format;
};
struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    uint32_t MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t SwapEffect;
    PlatWnd hDeviceWindow;
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};
struct D3DCAPS9 {
    uint32_t MaxTextureWidth;
    uint32_t MaxTextureHeight;
    uint32_t VertexShaderVersion;
    uint32_t PixelShaderVersion;
};
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Width;
    uint32_t Height;
};
struct D3DLOCKED_RECT {
    int32_t Pitch;
    void* pBits;
};
// Row-major 4 x 4; points are row vectors multiplied from the left.
struct D3DMATRIX {
    float m[4][4];
};

class IDirect3DUnknown9 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IDirect3DUnknown9() = default;
};

class IDirect3DSurface9 : public IDirect3DUnknown9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // Only system-memory surfaces can be locked.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect() = 0;

protected:
    ~IDirect3DSurface9() = default;
};

class IDirect3DBaseTexture9 : public IDirect3DUnknown9 {
public:
    virtual uint32_t GetLevelCount() = 0;

protected:
    ~IDirect3DBaseTexture9() = default;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    // The returned surface holds a reference to its texture.
    virtual HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;

protected:
    ~IDirect3DTexture9() = default;
};

class IDirect3DVertexDeclaration9 : public IDirect3DUnknown9 {
protected:
    ~IDirect3DVertexDeclaration9() = default;
};

class IDirect3DPixelShader9 : public IDirect3DUnknown9 {
protected:
    ~IDirect3DPixelShader9() = default;
};

class IDirect3DDevice9 : public IDirect3DUnknown9 {
public:
    // D3D_OK, D3DERR_DEVICELOST (lost, cannot be reset yet) or
    // D3DERR_DEVICENOTRESET (lost, can be reset now).
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) = 0;
    virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, void* sharedHandle) = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** decl) = 0;
    // A declaration and a flexible vertex format replace each other.
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
    virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) = 0;
    virtual HRESULT SetFVF(uint32_t fvf) = 0;
    // 0 while a declaration is set.
    virtual HRESULT GetFVF(uint32_t* fvf) = 0;
    // Copies a system-memory surface into a default-pool surface of the same format.
    virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const D3DRECT* sourceRect, IDirect3DSurface9* dest,
                                  const D3DPOINT* destPoint) = 0;
    // Copies a render target into a system-memory surface of the same size and format.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
    virtual HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, uint32_t colour, float z,
                          uint32_t stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) = 0;
    virtual HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t value) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) = 0;
    virtual HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(uint32_t stage, IDirect3DBaseTexture9** texture) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                    uint32_t stride) = 0;
    // Shows the back buffer in the device window (or the window given):
    // the source rectangle stretched onto the destination rectangle, null
    // meaning the whole back buffer and the whole client area.
    virtual HRESULT Present(const D3DRECT* sourceRect, const D3DRECT* destRect, PlatWnd window,
                            const void* dirtyRegion) = 0;

protected:
    ~IDirect3DDevice9() = default;
};

class IDirect3D9 : public IDirect3DUnknown9 {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, PlatWnd focusWindow, uint32_t behaviourFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;

protected:
    ~IDirect3D9() = default;
};

// Null when no device can be made (wrong version, or a failure injected).
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);
