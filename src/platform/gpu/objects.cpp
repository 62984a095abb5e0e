// The objects of the software Direct3D device: the Direct3D object, the
// device with its states, surfaces, textures and vertex declarations, and
// the controls that tests use.
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/desktop.h"
#include "platform/gpu/gpu_internal.h"

namespace gpu {

namespace {
// One set of controls and counters serves the whole process. The limits and answers are read at
// the moment of each call, so changing them also affects devices that already exist.
Controls g_controls;
// Kept outside the controls, so resetting them does not disturb the count of objects still alive.
std::atomic<int64_t> g_nLiveObjects{0};

D3DMATRIX IdentityMatrix()
{
    D3DMATRIX m = {};
    for (int32_t i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// A slot owns one reference to what it points at. The new value is referenced before the old one
// is released, so storing the same object again takes its count from 1 to 2 and back to 1; the
// other order would delete it at 0. A null value empties the slot.
template <typename T>
void SetRef(T*& slot, T* value)
{
    if (value != nullptr) value->AddRef();
    if (slot != nullptr) slot->Release();
    slot = value;
}
}  // namespace

Controls& TheControls() { return g_controls; }

// Decides from two counters per kind of call: successes still to let through, then failures still
// to deliver. With 2 successes and 1 failure set, the first two calls pass, the third fails and
// the fourth passes again. Callers test their arguments first, so a call refused for bad arguments
// uses up nothing.
bool InjectedFailure(PlatGpuCall kind)
{
    const int32_t k = static_cast<int32_t>(kind);
    if (k < 0 || k >= static_cast<int32_t>(PlatGpuCall::Count)) return false;
    // Zero means nothing is armed, and the skip counter is then left alone.
    if (g_controls.mFailTimes[k] == 0) return false;
    if (g_controls.mFailSkip[k] > 0) {
        --g_controls.mFailSkip[k];
        return false;
    }
    // A negative number is not counted down, so the call keeps failing until the controls change.
    if (g_controls.mFailTimes[k] > 0) --g_controls.mFailTimes[k];
    return true;
}

void NoteMade() { ++g_nLiveObjects; }
void NoteGone() { --g_nLiveObjects; }

// ---------------------------------------------------------------------------
// Surfaces and textures.

Surface::Surface(std::shared_ptr<DeviceCore> core, uint32_t w, uint32_t h, D3DFORMAT format, D3DPOOL pool,
                 uint32_t usage, Texture* container)
    : mCore(std::move(core)), mWidth(w), mHeight(h), mFormat(format), mPool(pool), mUsage(usage),
      mPitch(w * BytesPerPixel(format)), mBits(static_cast<size_t>(w) * BytesPerPixel(format) * h),
      mContainer(container)
{
    // A level belongs to its texture and is not counted itself; a texture with its level is one
    // live object.
    if (mContainer == nullptr) NoteMade();
}

Surface::~Surface()
{
    // Gives the bytes back to the texture-memory account. The shared core keeps that account valid
    // even when the device was deleted before this surface. Surfaces that were never charged hold
    // 0 here.
    if (mCore && mAccounted != 0) mCore->mUsedBytes -= mAccounted;
    if (mContainer == nullptr) NoteGone();
}

uint32_t Surface::AddRef()
{
    // A level has no lifetime of its own: a reference to it is a reference to its texture, and its
    // own counter stays unused.
    if (mContainer != nullptr) return mContainer->AddRef();
    return ++mRef;
}

uint32_t Surface::Release()
{
    // This may delete the texture and, through its destructor, this surface too, so no member may
    // be touched after the call.
    if (mContainer != nullptr) return mContainer->Release();
    const uint32_t left = --mRef;
    if (left == 0) delete this;
    return left;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = {mFormat, mUsage, mPool, mWidth, mHeight};
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t flags)
{
    // Only system-memory surfaces can be locked, one lock at a time. Pixels of default-pool
    // surfaces are reached through UpdateSurface and GetRenderTargetData instead.
    if (locked == nullptr || mLocked || mPool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // Comes before any state changes, so a failed lock leaves the surface unlocked and needs no
    // unlock.
    if (InjectedFailure(PlatGpuCall::Lock)) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            static_cast<uint32_t>(rect->right) > mWidth || static_cast<uint32_t>(rect->bottom) > mHeight)
            return D3DERR_INVALIDCALL;
        // For left 3, top 2 on a 32-bit surface 10 pixels wide, the pitch is 40 and the offset is
        // 2 x 40 + 3 x 4 = 92 bytes.
        offset = static_cast<size_t>(rect->top) * mPitch + static_cast<size_t>(rect->left) * BytesPerPixel(mFormat);
    }
    // The pitch is that of the full surface even for a partial lock, since the caller steps
    // through the surface's own rows.
    locked->Pitch = static_cast<int32_t>(mPitch);
    locked->pBits = mBits.data() + offset;
    mLocked = true;
    return D3D_OK;
}

HRESULT Surface::UnlockRect()
{
    if (!mLocked) return D3DERR_INVALIDCALL;
    // The lock is dropped before the injected failure is tried, so even an unlock that reports
    // failure leaves the surface free to be locked again.
    mLocked = false;
    if (InjectedFailure(PlatGpuCall::Unlock)) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

Texture::Texture(std::shared_ptr<DeviceCore> core, uint32_t w, uint32_t h, D3DFORMAT format, D3DPOOL pool,
                 uint32_t usage)
    : mLevel(new Surface(std::move(core), w, h, format, pool, usage, this))
{
    // The level is built first and gets this texture as its container. Its constructor only stores
    // the pointer, so it does not matter that the texture is still under construction.
    NoteMade();
}

Texture::~Texture()
{
    // Deleted directly, because Release on a level forwards to the texture's count, which has
    // already reached zero here.
    delete mLevel;
    NoteGone();
}

HRESULT Texture::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface)
{
    if (surface == nullptr || level != 0) return D3DERR_INVALIDCALL;
    // The reference goes to the texture, where the level's Release will take it back. A caller may
    // therefore drop the texture and go on using the level.
    AddRef();
    *surface = mLevel;
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc)
{
    if (level != 0) return D3DERR_INVALIDCALL;
    return mLevel->GetDesc(desc);
}

VertexDecl::VertexDecl(const VertexLayout& layout) : mLayout(layout) { NoteMade(); }
VertexDecl::~VertexDecl() { NoteGone(); }

PixelProgram::PixelProgram(int32_t program) : mProgram(program) { NoteMade(); }
PixelProgram::~PixelProgram()
{
    // Drops the references that Commit took for the sampler textures.
    for (Texture*& t : mConst.mTextures) SetRef(t, static_cast<Texture*>(nullptr));
    NoteGone();
}
void PixelProgram::Commit(const PassConstants& c)
{
    // The plain copy brings over raw texture pointers without references; the loop below turns
    // them into owned ones.
    PassConstants next = c;
    for (int32_t i = 0; i < 3; ++i) {
        // The slot is emptied first, as SetRef would otherwise release a reference that this copy
        // never took.
        next.mTextures[i] = nullptr;
        SetRef(next.mTextures[i], c.mTextures[i]);
    }
    // The old textures go only after the new ones are referenced, so a texture present in both
    // sets survives.
    for (Texture*& t : mConst.mTextures) SetRef(t, static_cast<Texture*>(nullptr));
    // A plain copy hands the references over: PassConstants has no destructor, so nothing is
    // released when next goes out of scope.
    mConst = next;
}

// ---------------------------------------------------------------------------
// The device.

Device::Device(const D3DPRESENT_PARAMETERS& params, PlatWnd window, uint32_t behaviour)
    : mCore(std::make_shared<DeviceCore>()), mParams(params), mWindow(window), mBehaviour(behaviour),
      mWorld(IdentityMatrix()), mView(IdentityMatrix()), mProjection(IdentityMatrix())
{
    NoteMade();
    // The back buffer is a standalone surface, so a new device adds two live objects. It is not
    // charged to the texture memory.
    mBackBuffer = new Surface(mCore, params.BackBufferWidth, params.BackBufferHeight, params.BackBufferFormat,
                              D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, nullptr);
    mRenderTarget = mBackBuffer;
    // The surface's initial reference belongs to mBackBuffer; this second one belongs to
    // mRenderTarget, so that SetRenderTarget can release its slot like any other.
    mBackBuffer->AddRef();
    // The states a new device starts with.
    mRs[D3DRS_ZENABLE] = 1;
    mRs[D3DRS_ZWRITEENABLE] = 1;
    mRs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    mRs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    mRs[D3DRS_CULLMODE] = D3DCULL_CCW;
    mRs[D3DRS_ZFUNC] = 4;
    mRs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    mRs[D3DRS_LIGHTING] = 1;
    mRs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    // Stage 0 multiplies the texture with the current colour and takes alpha from the texture; the
    // later stages start disabled.
    for (int32_t s = 0; s < kStages; ++s) {
        mStages[s] = {s == 0 ? static_cast<uint32_t>(D3DTOP_MODULATE) : static_cast<uint32_t>(D3DTOP_DISABLE),
                      D3DTA_TEXTURE, D3DTA_CURRENT,
                      s == 0 ? static_cast<uint32_t>(D3DTOP_SELECTARG1) : static_cast<uint32_t>(D3DTOP_DISABLE),
                      D3DTA_TEXTURE, D3DTA_CURRENT};
        mSamplers[s][D3DSAMP_ADDRESSU] = 1;
        mSamplers[s][D3DSAMP_ADDRESSV] = 1;
        mSamplers[s][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        mSamplers[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        mSamplers[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    }
}

Device::~Device()
{
    // Emptying the slots releases only the device's own references. Textures and surfaces that a
    // caller still holds live on and keep the shared core alive with them.
    for (Texture*& t : mTextures) SetRef(t, static_cast<Texture*>(nullptr));
    SetRef(mDecl, static_cast<VertexDecl*>(nullptr));
    SetRef(mShader, static_cast<PixelProgram*>(nullptr));
    SetRef(mRenderTarget, static_cast<Surface*>(nullptr));
    SetRef(mBackBuffer, static_cast<Surface*>(nullptr));
    NoteGone();
}

HRESULT Device::TestCooperativeLevel()
{
    Controls& c = g_controls;
    HRESULT hr = c.mCoopRest;
    // The queued answers are used up one per call; once they run out, the resting answer repeats.
    if (c.mCoopNext < c.mCoopAnswers.size()) hr = c.mCoopAnswers[c.mCoopNext++];
    // Any answer but D3D_OK marks the device lost. Clear and DrawPrimitiveUP then succeed without
    // drawing, while Present and GetRenderTargetData return D3DERR_DEVICELOST. Queuing an answer
    // alone changes nothing until this method is called.
    mCore->mLost = hr != D3D_OK;
    return hr;
}

uint32_t Device::GetAvailableTextureMem()
{
    const uint64_t total = g_controls.mTextureMemory;
    // The limit can be lowered below what is already in use, and the unsigned subtraction would
    // then wrap to a huge value.
    const uint64_t free = total > mCore->mUsedBytes ? total - mCore->mUsedBytes : 0;
    // The interface returns 32 bits, so 8 GiB free is reported as 0xFFFFFFFF instead of being cut
    // down to 0.
    return free > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = g_controls.mCaps;
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface)
{
    if (surface == nullptr || swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    if (InjectedFailure(PlatGpuCall::BackBuffer)) return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it.
    mBackBuffer->AddRef();
    *surface = mBackBuffer;
    return D3D_OK;
}

Texture* Device::MakeTexture(uint32_t w, uint32_t h, D3DFORMAT format, D3DPOOL pool, uint32_t usage, HRESULT* hr)
{
    const Controls& c = g_controls;
    // The size limits come from the current caps and hold for both pools. A render target must be
    // in the default pool, since system-memory surfaces serve as the lockable side of transfers.
    if (w == 0 || h == 0 || w > c.mCaps.MaxTextureWidth || h > c.mCaps.MaxTextureHeight || !IsKnownFormat(format) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM) ||
        (pool == D3DPOOL_SYSTEMMEM && (usage & D3DUSAGE_RENDERTARGET) != 0)) {
        *hr = D3DERR_INVALIDCALL;
        return nullptr;
    }
    // Widened to 64 bits before multiplying, so that large sizes do not wrap and slip under the
    // memory limit.
    const uint64_t bytes = static_cast<uint64_t>(w) * h * BytesPerPixel(format);
    // Only the default pool is charged. With a limit of 16,777,216 bytes, two 1920 x 1080 textures
    // of 32 bits take 16,588,800 and fit; a third is refused.
    if (pool == D3DPOOL_DEFAULT && mCore->mUsedBytes + bytes > c.mTextureMemory) {
        *hr = D3DERR_OUTOFVIDEOMEMORY;
        return nullptr;
    }
    Texture* t = new Texture(mCore, w, h, format, pool, usage);
    if (pool == D3DPOOL_DEFAULT) {
        // The level remembers its charge and its destructor subtracts the same amount, so these
        // two lines must stay together.
        t->mLevel->mAccounted = bytes;
        mCore->mUsedBytes += bytes;
    }
    ++g_controls.mCounters.mTexturesMade;
    *hr = D3D_OK;
    return t;
}

HRESULT Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle)
{
    // Exactly one level is accepted; 0, which asks Direct3D for a full mipmap chain, is refused
    // too. These checks leave the output untouched, while later failures leave it null.
    if (texture == nullptr || levels != 1 || sharedHandle != nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (InjectedFailure(PlatGpuCall::Texture)) return D3DERR_OUTOFVIDEOMEMORY;
    HRESULT hr = D3D_OK;
    *texture = MakeTexture(width, height, format, pool, usage, &hr);
    return hr;
}

HRESULT Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void* sharedHandle)
{
    if (surface == nullptr || sharedHandle != nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The size bound here is fixed and does not follow the caps. Such surfaces exist only in
    // system memory and are not charged to the texture memory.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !IsKnownFormat(format) ||
        pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (InjectedFailure(PlatGpuCall::Offscreen)) return E_OUTOFMEMORY;
    *surface = new Surface(mCore, width, height, format, pool, 0, nullptr);
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl)
{
    if (elements == nullptr || decl == nullptr) return D3DERR_INVALIDCALL;
    *decl = nullptr;
    if (InjectedFailure(PlatGpuCall::VertexDecl)) return E_OUTOFMEMORY;
    VertexLayout layout;
    // The list carries no length, so the search for its end marker stops after 64 elements and a
    // list without one is refused.
    for (int32_t i = 0; i < 64; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (e.Stream == 0xFF) {
            // The end marker was reached. A layout without a position cannot be drawn, because
            // DrawPrimitiveUP reads the position unconditionally.
            if (layout.mPosition < 0) return D3DERR_INVALIDCALL;
            *decl = new VertexDecl(layout);
            return D3D_OK;
        }
        if (e.Stream != 0 || e.Method != D3DDECLMETHOD_DEFAULT) return D3DERR_INVALIDCALL;
        int32_t bytes = 0;
        // Each accepted element has one fixed type and one place in the layout; any other
        // combination makes the whole declaration fail. Positions must already be transformed.
        if (e.Usage == D3DDECLUSAGE_POSITIONT && e.Type == D3DDECLTYPE_FLOAT4 && e.UsageIndex == 0) {
            layout.mPosition = e.Offset;
            bytes = 16;
        } else if (e.Usage == D3DDECLUSAGE_COLOR && e.Type == D3DDECLTYPE_D3DCOLOR && e.UsageIndex == 0) {
            layout.mDiffuse = e.Offset;
            bytes = 4;
        } else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.Type == D3DDECLTYPE_FLOAT2 && e.UsageIndex < kTexSets) {
            layout.mTex[e.UsageIndex] = e.Offset;
            bytes = 8;
        } else {
            return D3DERR_INVALIDCALL;
        }
        // The size is the farthest end of any element, not the sum, so gaps and any order are
        // allowed. A position at 0, a colour at 16 and a coordinate pair at 20 give 28 bytes.
        if (e.Offset + bytes > layout.mSize) layout.mSize = e.Offset + bytes;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    SetRef(mDecl, static_cast<VertexDecl*>(decl));
    // The declaration and the FVF code exclude each other: setting one clears the other. After a
    // null declaration neither is set, and draws are refused.
    mFvf = 0;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl)
{
    if (decl == nullptr) return D3DERR_INVALIDCALL;
    // The result is null when no declaration is set, for instance after SetFVF; otherwise the
    // caller owns a reference.
    if (mDecl != nullptr) mDecl->AddRef();
    *decl = mDecl;
    return D3D_OK;
}

HRESULT Device::SetFVF(uint32_t fvf)
{
    // Only the parts that DrawPrimitiveUP can lay out are accepted, and the transformed position
    // is required. The set count has four bits and could say 15, hence the bound of 8.
    const uint32_t known = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (0xFu << D3DFVF_TEXCOUNT_SHIFT);
    if ((fvf & ~known) != 0 || (fvf & D3DFVF_XYZRHW) == 0 || ((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF) > kTexSets)
        return D3DERR_INVALIDCALL;
    SetRef(mDecl, static_cast<VertexDecl*>(nullptr));
    mFvf = fvf;
    return D3D_OK;
}

HRESULT Device::GetFVF(uint32_t* fvf)
{
    if (fvf == nullptr) return D3DERR_INVALIDCALL;
    *fvf = mFvf;
    return D3D_OK;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const D3DRECT* sourceRect, IDirect3DSurface9* dest,
                              const D3DPOINT* destPoint)
{
    Surface* src = static_cast<Surface*>(source);
    Surface* dst = static_cast<Surface*>(dest);
    // Pixels go from system memory to the default pool within one device. Owns also refuses null.
    // Equal formats are required because the rows are copied as bytes without conversion.
    if (!Owns(src) || !Owns(dst) || src->mPool != D3DPOOL_SYSTEMMEM || dst->mPool != D3DPOOL_DEFAULT ||
        src->mFormat != dst->mFormat || src->mLocked)
        return D3DERR_INVALIDCALL;
    D3DRECT r = {0, 0, static_cast<int32_t>(src->mWidth), static_cast<int32_t>(src->mHeight)};
    if (sourceRect != nullptr) r = *sourceRect;
    const int32_t dx = destPoint != nullptr ? destPoint->x : 0;
    const int32_t dy = destPoint != nullptr ? destPoint->y : 0;
    // Rectangles that do not fit are refused, not clipped. The sums use 64 bits, since a large
    // destination point plus the width could overflow 32.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        static_cast<uint32_t>(r.right) > src->mWidth || static_cast<uint32_t>(r.bottom) > src->mHeight || dx < 0 ||
        dy < 0 || static_cast<int64_t>(dx) + (r.right - r.left) > dst->mWidth ||
        static_cast<int64_t>(dy) + (r.bottom - r.top) > dst->mHeight)
        return D3DERR_INVALIDCALL;
    if (InjectedFailure(PlatGpuCall::UpdateSurface)) return D3DERR_INVALIDCALL;
    const uint32_t bpp = BytesPerPixel(src->mFormat);
    const size_t rowBytes = static_cast<size_t>(r.right - r.left) * bpp;
    // Copied row by row because the two surfaces may have different pitches. The differing pools
    // guarantee two distinct surfaces, so memcpy never sees overlapping rows.
    for (int32_t y = r.top; y < r.bottom; ++y)
        memcpy(dst->Row(static_cast<uint32_t>(dy + y - r.top)) + static_cast<size_t>(dx) * bpp,
               src->Row(static_cast<uint32_t>(y)) + static_cast<size_t>(r.left) * bpp, rowBytes);
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest)
{
    Surface* src = static_cast<Surface*>(renderTarget);
    Surface* dst = static_cast<Surface*>(dest);
    if (!Owns(src) || !Owns(dst) || (src->mUsage & D3DUSAGE_RENDERTARGET) == 0 || dst->mPool != D3DPOOL_SYSTEMMEM ||
        src->mWidth != dst->mWidth || src->mHeight != dst->mHeight || src->mFormat != dst->mFormat || dst->mLocked)
        return D3DERR_INVALIDCALL;
    // Checked before copying, so the destination keeps its old contents when the device is lost.
    if (mCore->mLost) return D3DERR_DEVICELOST;
    if (InjectedFailure(PlatGpuCall::ReadBack)) return D3DERR_DEVICELOST;
    // Equal width, height and format mean equal pitch and size, so the whole buffer can be copied
    // at once.
    dst->mBits = src->mBits;
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface)
{
    Surface* s = static_cast<Surface*>(surface);
    // Null is refused, so the render target slot stays filled; GetRenderTarget and Clear
    // dereference it without a check.
    if (index != 0 || !Owns(s) || (s->mUsage & D3DUSAGE_RENDERTARGET) == 0) return D3DERR_INVALIDCALL;
    if (InjectedFailure(PlatGpuCall::RenderTarget)) return D3DERR_INVALIDCALL;
    // When the surface is a texture's level, the reference lands on the texture and keeps it alive
    // while it is the target.
    SetRef(mRenderTarget, s);
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface)
{
    if (index != 0 || surface == nullptr) return D3DERR_INVALIDCALL;
    mRenderTarget->AddRef();
    *surface = mRenderTarget;
    return D3D_OK;
}

HRESULT Device::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, uint32_t colour, float z,
                      uint32_t stencil)
{
    // No depth or stencil buffer exists.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 || (count != 0 && rects == nullptr))
        return D3DERR_INVALIDCALL;
    // A lost device reports success but writes nothing and counts no clear.
    if ((flags & D3DCLEAR_TARGET) == 0 || mCore->mLost) return D3D_OK;
    Surface& t = *mRenderTarget;
    // Splits ARGB into the B, G, R, A order that WritePixel takes: 0x80FF0000 becomes 0, 0, 255,
    // 128.
    const uint8_t px[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 24)};
    const D3DRECT whole = {0, 0, static_cast<int32_t>(t.mWidth), static_cast<int32_t>(t.mHeight)};
    // A count of 0 means the whole target, handled as a single rectangle.
    const uint32_t n = count == 0 ? 1 : count;
    for (uint32_t i = 0; i < n; ++i) {
        D3DRECT r = count == 0 ? whole : rects[i];
        // Unlike in UpdateSurface, rectangles are clipped to the target. One that lies outside or
        // is inverted leaves the loops with nothing to do.
        if (r.left < 0) r.left = 0;
        if (r.top < 0) r.top = 0;
        if (r.right > whole.right) r.right = whole.right;
        if (r.bottom > whole.bottom) r.bottom = whole.bottom;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                WritePixel(t, static_cast<uint32_t>(x), static_cast<uint32_t>(y), px);
    }
    ++g_controls.mCounters.mClears;
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    // Scenes do not nest. DrawPrimitiveUP needs an open scene, and Present needs it closed.
    if (mInScene) return D3DERR_INVALIDCALL;
    mInScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!mInScene) return D3DERR_INVALIDCALL;
    mInScene = false;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    if (state >= kRenderStates) return D3DERR_INVALIDCALL;
    // Values are stored unchecked, even for states no draw reads; DrawPrimitiveUP picks out the
    // ones it needs.
    mRs[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value)
{
    if (state >= kRenderStates || value == nullptr) return D3DERR_INVALIDCALL;
    *value = mRs[state];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t value)
{
    // The bound of 8 is the size of each sampler's row in mSamplers. Of these states a draw passes
    // on only the magnification filter.
    if (sampler >= kStages || state >= 8) return D3DERR_INVALIDCALL;
    mSamplers[sampler][state] = value;
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value)
{
    if (stage >= kStages) return D3DERR_INVALIDCALL;
    StageState& s = mStages[stage];
    switch (state) {
    case D3DTSS_COLOROP: s.mColorOp = value; break;
    case D3DTSS_COLORARG1: s.mColorArg1 = value; break;
    case D3DTSS_COLORARG2: s.mColorArg2 = value; break;
    case D3DTSS_ALPHAOP: s.mAlphaOp = value; break;
    case D3DTSS_ALPHAARG1: s.mAlphaArg1 = value; break;
    case D3DTSS_ALPHAARG2: s.mAlphaArg2 = value; break;
    default: return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT Device::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= kStages) return D3DERR_INVALIDCALL;
    Texture* t = static_cast<Texture*>(texture);
    // Only default-pool textures of this device can be bound, so a system-memory texture must
    // first be copied into one with UpdateSurface. Null unbinds the stage.
    if (t != nullptr && (!Owns(t->mLevel) || t->mLevel->mPool != D3DPOOL_DEFAULT)) return D3DERR_INVALIDCALL;
    if (InjectedFailure(PlatGpuCall::SetTexture)) return D3DERR_INVALIDCALL;
    // The slot holds a reference, so the caller may release the texture while it is bound.
    SetRef(mTextures[stage], t);
    return D3D_OK;
}

HRESULT Device::GetTexture(uint32_t stage, IDirect3DBaseTexture9** texture)
{
    if (stage >= kStages || texture == nullptr) return D3DERR_INVALIDCALL;
    if (mTextures[stage] != nullptr) mTextures[stage]->AddRef();
    *texture = mTextures[stage];
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader)
{
    // Null returns drawing to the fixed-function stages.
    SetRef(mShader, static_cast<PixelProgram*>(shader));
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    // The matrices are kept for GetTransform; DrawPrimitiveUP does not apply them, as its vertices
    // arrive already transformed.
    switch (state) {
    case D3DTS_WORLD: mWorld = *matrix; return D3D_OK;
    case D3DTS_VIEW: mView = *matrix; return D3D_OK;
    case D3DTS_PROJECTION: mProjection = *matrix; return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_WORLD: *matrix = mWorld; return D3D_OK;
    case D3DTS_VIEW: *matrix = mView; return D3D_OK;
    case D3DTS_PROJECTION: *matrix = mProjection; return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                uint32_t stride)
{
    // The limit of 1,048,576 primitives keeps a list at no more than 3,145,728 vertices, which
    // fits the signed count given to RasterDraw.
    if (!mInScene || vertices == nullptr || primitiveCount == 0 || primitiveCount > 1u << 20 ||
        (type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLELIST))
        return D3DERR_INVALIDCALL;
    VertexLayout layout;
    if (mDecl != nullptr) {
        layout = mDecl->mLayout;
    } else if (mFvf != 0) {
        // FVF vertices are packed in fixed order: 16 bytes of position, then the colour, then the
        // coordinate pairs. Diffuse with two sets gives offsets 16, 20 and 28 and a size of 36.
        int32_t offset = 16;
        layout.mPosition = 0;
        if ((mFvf & D3DFVF_DIFFUSE) != 0) {
            layout.mDiffuse = offset;
            offset += 4;
        }
        const uint32_t sets = (mFvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
        for (uint32_t i = 0; i < sets; ++i) {
            layout.mTex[i] = offset;
            offset += 8;
        }
        layout.mSize = offset;
    } else {
        return D3DERR_INVALIDCALL;
    }
    // A larger stride is fine and the extra bytes are skipped; a smaller one would make elements
    // read into the next vertex or past the end.
    if (stride < static_cast<uint32_t>(layout.mSize)) return D3DERR_INVALIDCALL;
    if (InjectedFailure(PlatGpuCall::Draw)) return D3DERR_INVALIDCALL;
    // Comes after the checks, so bad arguments are still reported on a lost device.
    if (mCore->mLost) return D3D_OK;

    // Two triangles take 4 vertices as a strip and 6 as a list.
    const uint32_t count = type == D3DPT_TRIANGLESTRIP ? primitiveCount + 2 : primitiveCount * 3;
    std::vector<RasterVertex> verts(count);
    // This is the highest set in use plus one, not the number of sets: a layout with sets 0 and 2
    // gives 3, and set 1 is filled with zeros below.
    int32_t texSets = 0;
    for (int32_t i = 0; i < kTexSets; ++i)
        if (layout.mTex[i] >= 0) texSets = i + 1;
    const uint8_t* base = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = base + static_cast<size_t>(i) * stride;
        RasterVertex& v = verts[i];
        // memcpy is used because offsets and stride need not keep the caller's data aligned. The
        // last two floats of the position are not read.
        memcpy(&v.mX, p + layout.mPosition, 4);
        memcpy(&v.mY, p + layout.mPosition + 4, 4);
        // Without a vertex colour the vertex is opaque white, which leaves a texture unchanged
        // when multiplied.
        v.mDiffuse = 0xFFFFFFFFu;
        if (layout.mDiffuse >= 0) memcpy(&v.mDiffuse, p + layout.mDiffuse, 4);
        for (int32_t t = 0; t < kTexSets; ++t) {
            v.mUv[t][0] = v.mUv[t][1] = 0.0f;
            if (layout.mTex[t] >= 0) memcpy(v.mUv[t], p + layout.mTex[t], 8);
        }
    }
    // The draw state borrows raw pointers without references; the device's own slots keep those
    // objects alive during the call.
    DrawState st;
    st.mTarget = mRenderTarget;
    for (int32_t s = 0; s < kStages; ++s) {
        st.mTextures[s] = mTextures[s];
        st.mStages[s] = mStages[s];
        st.mFilter[s] = mSamplers[s][D3DSAMP_MAGFILTER];
    }
    st.mTFactor = mRs[D3DRS_TEXTUREFACTOR];
    st.mBlend = mRs[D3DRS_ALPHABLENDENABLE] != 0;
    st.mSrcBlend = mRs[D3DRS_SRCBLEND];
    st.mDestBlend = mRs[D3DRS_DESTBLEND];
    st.mBlendOp = mRs[D3DRS_BLENDOP];
    st.mCull = mRs[D3DRS_CULLMODE];
    st.mShader = mShader;
    RasterDraw(st, verts.data(), static_cast<int32_t>(count), type == D3DPT_TRIANGLESTRIP, texSets);
    ++g_controls.mCounters.mDraws;
    return D3D_OK;
}

HRESULT Device::Present(const D3DRECT* sourceRect, const D3DRECT* destRect, PlatWnd window, const void* dirtyRegion)
{
    if (mInScene || dirtyRegion != nullptr) return D3DERR_INVALIDCALL;
    // The lost state is tested before the rectangles, so a lost device answers D3DERR_DEVICELOST
    // even if they are bad.
    if (mCore->mLost) return D3DERR_DEVICELOST;
    if (InjectedFailure(PlatGpuCall::Present)) return D3DERR_DEVICELOST;
    // A window passed in overrides the device's own for this call only.
    const PlatWnd target = window != kNullWnd ? window : mWindow;
    Surface& b = *mBackBuffer;
    D3DRECT s = {0, 0, static_cast<int32_t>(b.mWidth), static_cast<int32_t>(b.mHeight)};
    if (sourceRect != nullptr) s = *sourceRect;
    if (s.left < 0 || s.top < 0 || s.left >= s.right || s.top >= s.bottom ||
        static_cast<uint32_t>(s.right) > b.mWidth || static_cast<uint32_t>(s.bottom) > b.mHeight)
        return D3DERR_INVALIDCALL;
    D3DRECT d = {0, 0, 0, 0};
    if (destRect != nullptr) {
        // Without a destination rectangle the image fills the client area; left and top stay 0, so
        // the size goes straight into right and bottom.
        d = *destRect;
    } else if (!PlatGetClientSize(target, &d.right, &d.bottom)) {
        return D3DERR_INVALIDCALL;
    }
    // The window takes 32-bit rows; a 4444 back buffer would be widened first.
    std::vector<uint8_t> rows(static_cast<size_t>(s.right - s.left) * 4 * (s.bottom - s.top));
    uint8_t* out = rows.data();
    // Writes the rows without padding, which is why the pitch passed below is the source width
    // times 4. ReadPixel sets alpha to 255 for X8R8G8B8.
    for (int32_t y = s.top; y < s.bottom; ++y)
        for (int32_t x = s.left; x < s.right; ++x, out += 4)
            ReadPixel(b, static_cast<uint32_t>(x), static_cast<uint32_t>(y), out);
    if (!PlatPresentImage(target, rows.data(), s.right - s.left, s.bottom - s.top, (s.right - s.left) * 4, d.left,
                          d.top, d.right - d.left, d.bottom - d.top))
        return D3DERR_INVALIDCALL;
    ++g_controls.mCounters.mPresents;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// The Direct3D object.

class Direct3D final : public Counted<IDirect3D9> {
public:
    Direct3D() { NoteMade(); }
    ~Direct3D() override { NoteGone(); }
    // One adapter per monitor (or the adapters a test set).
    uint32_t GetAdapterCount() override
    {
        if (g_controls.mAdaptersSet) return static_cast<uint32_t>(g_controls.mAdapters);
        const int32_t monitors = PlatGetMonitorCount();
        // With no monitor reported there is still one adapter, so adapter 0 stays usable.
        return monitors > 0 ? static_cast<uint32_t>(monitors) : 1u;
    }
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override
    {
        if (mode == nullptr || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        if (InjectedFailure(PlatGpuCall::AdapterMode)) return D3DERR_NOTAVAILABLE;
        *mode = g_controls.mMode;
        PlatMonitorInfo info;
        // The real monitor's size and rate replace the control values only if no test set the
        // adapters and the query succeeds. The format comes from the controls either way.
        if (!g_controls.mAdaptersSet && PlatGetMonitorInfo(static_cast<int32_t>(adapter), &info)) {
            mode->Width = static_cast<uint32_t>(info.mRect.mRight - info.mRect.mLeft);
            mode->Height = static_cast<uint32_t>(info.mRect.mBottom - info.mRect.mTop);
            mode->RefreshRate = static_cast<uint32_t>(info.mRefresh);
        }
        return D3D_OK;
    }
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, PlatWnd focusWindow, uint32_t behaviourFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override
    {
        if (device == nullptr) return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (params == nullptr || adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
        const uint32_t vp = behaviourFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING |
                                              D3DCREATE_SOFTWARE_VERTEXPROCESSING);
        PlatGpuCall kind;
        // Exactly one of the three vertex processing flags must be set; none or a mixture is
        // refused. Each has its own failure kind, so a test can refuse hardware and let a retry
        // with software succeed.
        if (vp == D3DCREATE_HARDWARE_VERTEXPROCESSING) {
            kind = PlatGpuCall::DeviceHardware;
        } else if (vp == D3DCREATE_MIXED_VERTEXPROCESSING) {
            kind = PlatGpuCall::DeviceMixed;
        } else if (vp == D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
            kind = PlatGpuCall::DeviceSoftware;
        } else {
            return D3DERR_INVALIDCALL;
        }
        // The defaults are filled into a copy, so the caller's parameters change only when the
        // device is really made.
        D3DPRESENT_PARAMETERS p = *params;
        const PlatWnd window = p.hDeviceWindow != kNullWnd ? p.hDeviceWindow : focusWindow;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = g_controls.mMode.Format;
        // One zero dimension is enough to replace both: 800 x 0 takes width and height from the
        // window's client area.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            int32_t w = 0, h = 0;
            if (!PlatGetClientSize(window, &w, &h) || w <= 0 || h <= 0) return D3DERR_INVALIDCALL;
            p.BackBufferWidth = static_cast<uint32_t>(w);
            p.BackBufferHeight = static_cast<uint32_t>(h);
        }
        // Checked after the default format is filled in, so a 4444 display mode set in the
        // controls would be refused here as well.
        if (p.BackBufferFormat != D3DFMT_A8R8G8B8 && p.BackBufferFormat != D3DFMT_X8R8G8B8)
            return D3DERR_INVALIDCALL;
        if (p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384 || p.EnableAutoDepthStencil != 0 ||
            p.MultiSampleType != 0)
            return D3DERR_INVALIDCALL;
        if (InjectedFailure(kind)) return D3DERR_NOTAVAILABLE;
        *params = p;
        *device = new Device(p, window, behaviourFlags);
        ++g_controls.mCounters.mDevicesMade;
        g_controls.mCounters.mLastBehaviour = behaviourFlags;
        return D3D_OK;
    }
};

}  // namespace gpu

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion)
{
    // The failure is tried only when the version matches, so a wrong version does not use one up.
    if (sdkVersion != D3D_SDK_VERSION || gpu::InjectedFailure(PlatGpuCall::Create9)) return nullptr;
    return new gpu::Direct3D();
}

// ---------------------------------------------------------------------------
// Controls.

void PlatGpuResetControls() { gpu::TheControls() = gpu::Controls(); }

void PlatGpuSetAdapters(int32_t count, uint32_t width, uint32_t height, uint32_t refresh)
{
    gpu::Controls& c = gpu::TheControls();
    // From now on the monitors are ignored and each of the 1 to 8 adapters reports this same mode.
    c.mAdaptersSet = true;
    c.mAdapters = count < 1 ? 1 : (count > 8 ? 8 : count);
    c.mMode.Width = width;
    c.mMode.Height = height;
    c.mMode.RefreshRate = refresh;
}

void PlatGpuSetCaps(uint32_t maxTextureWidth, uint32_t maxTextureHeight, uint32_t pixelShaderVersion)
{
    gpu::Controls& c = gpu::TheControls();
    // Applies to later texture creation; textures already made are kept even if they exceed the
    // new size.
    c.mCaps.MaxTextureWidth = maxTextureWidth;
    c.mCaps.MaxTextureHeight = maxTextureHeight;
    c.mCaps.PixelShaderVersion = pixelShaderVersion;
}

void PlatGpuSetTextureMemory(uint64_t bytes) { gpu::TheControls().mTextureMemory = bytes; }

void PlatGpuQueueCooperativeLevels(const int32_t* answers, int32_t count, int32_t rest)
{
    gpu::Controls& c = gpu::TheControls();
    // The answers are copied, so the caller's array need not outlive the call. A negative count is
    // taken as an empty list.
    c.mCoopAnswers.assign(answers, answers + (count > 0 ? count : 0));
    // Starts from the first new answer, discarding any left from an earlier queue.
    c.mCoopNext = 0;
    c.mCoopRest = rest;
}

void PlatGpuFailCall(PlatGpuCall kind, int32_t successes, int32_t times)
{
    const int32_t k = static_cast<int32_t>(kind);
    if (k < 0 || k >= static_cast<int32_t>(PlatGpuCall::Count)) return;
    // Replaces any earlier setting for this kind of call; a times value of 0 disarms it and a
    // negative one makes it last.
    gpu::TheControls().mFailSkip[k] = successes < 0 ? 0 : successes;
    gpu::TheControls().mFailTimes[k] = times;
}

void PlatGpuSetFastPath(bool on) { gpu::TheControls().mFastPath = on; }

// Returns a copy, so a test can compare the values before and after some work.
PlatGpuCounters PlatGpuGetCounters() { return gpu::TheControls().mCounters; }

int64_t PlatGpuLiveObjects() { return gpu::g_nLiveObjects.load(); }
