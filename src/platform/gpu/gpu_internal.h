// Internals of the software Direct3D device: the object classes, the pixel
// pipeline handed to the rasteriser, the controls. Only src/platform/gpu/
// includes this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3dx9.h"
#include "platform/gpu_controls.h"

namespace gpu {

constexpr int32_t kStages = 8;
constexpr int32_t kTexSets = 8;
constexpr int32_t kRenderStates = 256;

// ---------------------------------------------------------------------------
// Controls and counters.

struct Controls {
    bool mAdaptersSet = false;  // a test set the adapters; else one per monitor
    int32_t mAdapters = 1;
    D3DDISPLAYMODE mMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    D3DCAPS9 mCaps = {8192, 8192, D3DPsVersion(3, 0), D3DPsVersion(3, 0)};
    uint64_t mTextureMemory = 512ull << 20;
    std::vector<int32_t> mCoopAnswers;
    size_t mCoopNext = 0;
    int32_t mCoopRest = D3D_OK;
    int32_t mFailSkip[static_cast<int32_t>(PlatGpuCall::Count)] = {};
    int32_t mFailTimes[static_cast<int32_t>(PlatGpuCall::Count)] = {};
    bool mFastPath = true;
    PlatGpuCounters mCounters = {};
};
Controls& TheControls();
// True when this call is to fail (consumes one injected failure).
bool InjectedFailure(PlatGpuCall kind);
// Object bookkeeping for PlatGpuLiveObjects.
void NoteMade();
void NoteGone();

// ---------------------------------------------------------------------------
// Objects.

// The reference count of an object: the last Release deletes it.
template <typename Interface>
class Counted : public Interface {
public:
    uint32_t AddRef() override { return ++mRef; }
    uint32_t Release() override
    {
        const uint32_t left = --mRef;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<uint32_t> mRef{1};
};

// What a device shares with the resources it made: identity and the
// texture-memory account. Outlives the device while resources exist.
struct DeviceCore {
    uint64_t mUsedBytes = 0;
    bool mLost = false;  // the device answers lost: draws do nothing
};

class Texture;

class Surface final : public IDirect3DSurface9 {
public:
    Surface(std::shared_ptr<DeviceCore> core, uint32_t w, uint32_t h, D3DFORMAT format, D3DPOOL pool,
            uint32_t usage, Texture* container);
    ~Surface();
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t flags) override;
    HRESULT UnlockRect() override;

    uint8_t* Row(uint32_t y) { return mBits.data() + static_cast<size_t>(y) * mPitch; }
    const uint8_t* Row(uint32_t y) const { return mBits.data() + static_cast<size_t>(y) * mPitch; }

    std::shared_ptr<DeviceCore> mCore;
    uint32_t mWidth;
    uint32_t mHeight;
    D3DFORMAT mFormat;
    D3DPOOL mPool;
    uint32_t mUsage;
    uint32_t mPitch;
    std::vector<uint8_t> mBits;
    Texture* mContainer;  // the texture whose level this is (counts forward to it)
    bool mLocked = false;
    uint64_t mAccounted = 0;

private:
    std::atomic<uint32_t> mRef{1};
};

class Texture final : public Counted<IDirect3DTexture9> {
public:
    Texture(std::shared_ptr<DeviceCore> core, uint32_t w, uint32_t h, D3DFORMAT format, D3DPOOL pool,
            uint32_t usage);
    ~Texture() override;
    uint32_t GetLevelCount() override { return 1; }
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) override;
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override;

    Surface* mLevel;
};

// The vertex layout a draw reads: offsets in bytes, -1 when absent.
struct VertexLayout {
    int32_t mPosition = -1;  // float4, pre-transformed
    int32_t mDiffuse = -1;   // 32-bit ARGB
    int32_t mTex[kTexSets] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t mSize = 0;       // bytes the layout spans
};

class VertexDecl final : public Counted<IDirect3DVertexDeclaration9> {
public:
    explicit VertexDecl(const VertexLayout& layout);
    ~VertexDecl() override;
    VertexLayout mLayout;
};

// A pixel program of the effect: its pass and the constants committed to it.
struct PassConstants {
    Texture* mTextures[3] = {};  // samplers 1 to 3 (referenced)
    uint32_t mFilters[3] = {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT};
    float mAlpha = 0.0f;         // KV_AlphaVal
    float mFade = 0.0f;          // KV_FadeVal
    float mFade2 = 0.0f;         // KV_FadeVal2
    float mTexSize[2] = {};      // KV_TexSize
    float mTexDiffU[2] = {};     // KV_TexDiffU
    float mSharpN[2] = {};       // SharpN
};

class PixelProgram final : public Counted<IDirect3DPixelShader9> {
public:
    explicit PixelProgram(int32_t program);
    ~PixelProgram() override;
    // Replaces the constants (textures referenced anew).
    void Commit(const PassConstants& c);
    int32_t mProgram;  // 0 cross-fade, 1 rule, 2 sharp bilinear, 3 bicubic
    PassConstants mConst;
};

struct StageState {
    uint32_t mColorOp;
    uint32_t mColorArg1;
    uint32_t mColorArg2;
    uint32_t mAlphaOp;
    uint32_t mAlphaArg1;
    uint32_t mAlphaArg2;
};

class Device final : public Counted<IDirect3DDevice9> {
public:
    Device(const D3DPRESENT_PARAMETERS& params, PlatWnd window, uint32_t behaviour);
    ~Device() override;
    HRESULT TestCooperativeLevel() override;
    uint32_t GetAvailableTextureMem() override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetFVF(uint32_t fvf) override;
    HRESULT GetFVF(uint32_t* fvf) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const D3DRECT* sourceRect, IDirect3DSurface9* dest,
                          const D3DPOINT* destPoint) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) override;
    HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, uint32_t colour, float z,
                  uint32_t stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) override;
    HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t value) override;
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) override;
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(uint32_t stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                            uint32_t stride) override;
    HRESULT Present(const D3DRECT* sourceRect, const D3DRECT* destRect, PlatWnd window,
                    const void* dirtyRegion) override;

    // Makes a default-pool or system-memory surface or texture of this device
    // (null when the texture memory is exhausted).
    Texture* MakeTexture(uint32_t w, uint32_t h, D3DFORMAT format, D3DPOOL pool, uint32_t usage, HRESULT* hr);
    bool Owns(const Surface* s) const { return s != nullptr && s->mCore == mCore; }

    std::shared_ptr<DeviceCore> mCore;
    D3DPRESENT_PARAMETERS mParams;
    PlatWnd mWindow;
    uint32_t mBehaviour;
    Surface* mBackBuffer = nullptr;
    Surface* mRenderTarget = nullptr;
    Texture* mTextures[kStages] = {};
    uint32_t mRs[kRenderStates] = {};
    StageState mStages[kStages] = {};
    uint32_t mSamplers[kStages][8] = {};
    uint32_t mFvf = 0;
    VertexDecl* mDecl = nullptr;
    PixelProgram* mShader = nullptr;
    D3DMATRIX mWorld;
    D3DMATRIX mView;
    D3DMATRIX mProjection;
    bool mInScene = false;
};

// ---------------------------------------------------------------------------
// Pixels.

inline uint32_t BytesPerPixel(D3DFORMAT format) { return format == D3DFMT_A4R4G4B4 ? 2u : 4u; }
inline bool IsKnownFormat(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A4R4G4B4;
}
// Rounded x / 255 for 0 <= x <= 255 x 255 x 2.
inline uint32_t Div255(uint32_t x) { return (x + 127u) / 255u; }
// A 0..255 channel stored in 4 bits (rounded).
inline uint32_t To4Bits(uint32_t v) { return (v * 15u + 127u) / 255u; }
// One stored pixel as B, G, R, A bytes (4 bits read times 17), and back.
inline void LoadPixel(D3DFORMAT format, const uint8_t* p, uint8_t out[4])
{
    if (format == D3DFMT_A4R4G4B4) {
        const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
        out[0] = static_cast<uint8_t>((v & 0xF) * 17);
        out[1] = static_cast<uint8_t>(((v >> 4) & 0xF) * 17);
        out[2] = static_cast<uint8_t>(((v >> 8) & 0xF) * 17);
        out[3] = static_cast<uint8_t>(((v >> 12) & 0xF) * 17);
        return;
    }
    memcpy(out, p, 4);
    if (format == D3DFMT_X8R8G8B8) out[3] = 255;
}
inline void StorePixel(D3DFORMAT format, uint8_t* p, const uint8_t px[4])
{
    if (format == D3DFMT_A4R4G4B4) {
        const uint32_t v = To4Bits(px[0]) | (To4Bits(px[1]) << 4) | (To4Bits(px[2]) << 8) | (To4Bits(px[3]) << 12);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        return;
    }
    memcpy(p, px, 3);
    p[3] = format == D3DFMT_X8R8G8B8 ? 255 : px[3];
}
inline void ReadPixel(const Surface& s, uint32_t x, uint32_t y, uint8_t out[4])
{
    LoadPixel(s.mFormat, s.Row(y) + static_cast<size_t>(x) * BytesPerPixel(s.mFormat), out);
}
inline void WritePixel(Surface& s, uint32_t x, uint32_t y, const uint8_t px[4])
{
    StorePixel(s.mFormat, s.Row(y) + static_cast<size_t>(x) * BytesPerPixel(s.mFormat), px);
}

// The state one draw runs with, taken from the device.
struct DrawState {
    Surface* mTarget;
    const Texture* mTextures[kStages];
    StageState mStages[kStages];
    uint32_t mFilter[kStages];   // magnification filter of each stage
    uint32_t mTFactor;
    bool mBlend;
    uint32_t mSrcBlend;
    uint32_t mDestBlend;
    uint32_t mBlendOp;
    uint32_t mCull;
    const PixelProgram* mShader;  // null: the fixed-function stages
};

// A vertex as the rasteriser takes it.
struct RasterVertex {
    float mX;
    float mY;
    uint32_t mDiffuse;  // ARGB
    float mUv[kTexSets][2];
};

// Runs body over the rows first..last, shared out in bands among the row
// workers when the draw is large (pixels is its size).
using RowBody = std::function<void(int64_t first, int64_t last)>;
void RunRows(int64_t first, int64_t last, int64_t pixels, const RowBody& body);

// Draws triangles (list or strip) into the draw state's target. Counts into
// the counters; the fast path serves unrotated quads when allowed.
void RasterDraw(const DrawState& st, const RasterVertex* v, int32_t vertexCount, bool strip, int32_t texSets);

}  // namespace gpu
