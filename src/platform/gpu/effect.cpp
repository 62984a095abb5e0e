// Effects of the software device. A compiled effect is read from its binary
// form: the first word 0xFEFF0901, then little-endian 32-bit words:
//   parameter count, each: name, kind (0 texture, 1 float, 2 float pair),
//     binding (a texture: its sampler slot 1-3; a value: its constant, 0
//     alpha, 1 fade, 2 second fade, 3 texture size, 4 texel step, 5 sharpness),
//     two default floats;
//   sampler count, each: name, slot 1-3, filter (1 point, 2 linear), address (3 clamp);
//   technique count, each: name, pass count, each pass: name, program
//     (0 cross-fade, 1 rule transition, 2 sharpened bilinear, 3 bicubic);
// a name is its byte count with the closing zero (1-64) and the bytes,
// padded to whole words. Nothing may follow. The programs themselves are
// the device's own (raster.cpp).
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu_internal.h"

namespace gpu {

namespace {

constexpr uint32_t kEffectMagic = 0xFEFF0901u;
constexpr uint32_t kMaxParameters = 32;
constexpr uint32_t kMaxTechniques = 4;
constexpr uint32_t kMaxPasses = 8;
constexpr uint32_t kMaxName = 64;
constexpr uint32_t kConstants = 6;

class Buffer final : public Counted<ID3DXBuffer> {
public:
    explicit Buffer(std::string text) : mText(std::move(text)) { NoteMade(); }
    ~Buffer() override { NoteGone(); }
    void* GetBufferPointer() override { return mText.data(); }
    uint32_t GetBufferSize() override { return static_cast<uint32_t>(mText.size() + 1); }

private:
    std::string mText;
};

struct Reader {
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    bool mBad = false;

    uint32_t Word()
    {
        if (mSize - mPos < 4) {
            mBad = true;
            mPos = mSize;
            return 0;
        }
        const uint8_t* p = mData + mPos;
        mPos += 4;
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    }
    float Float()
    {
        const uint32_t w = Word();
        float f;
        memcpy(&f, &w, 4);
        return f;
    }
    std::string Name()
    {
        const uint32_t n = Word();
        if (mBad || n == 0 || n > kMaxName) {
            mBad = true;
            return {};
        }
        const size_t padded = (static_cast<size_t>(n) + 3) & ~size_t{3};
        if (mSize - mPos < padded) {
            mBad = true;
            mPos = mSize;
            return {};
        }
        const char* p = reinterpret_cast<const char*>(mData + mPos);
        mPos += padded;
        if (p[n - 1] != '\0' || memchr(p, '\0', n - 1) != nullptr) {
            mBad = true;
            return {};
        }
        return std::string(p, n - 1);
    }
};

struct Parameter {
    std::string mName;
    uint32_t mKind;     // 0 texture, 1 float, 2 float pair
    uint32_t mBinding;
    float mValue[2];
    Texture* mTexture = nullptr;
};

struct Pass {
    std::string mName;
    PixelProgram* mProgram;
};

struct Technique {
    std::string mName;
    std::vector<Pass> mPasses;
};

class Effect final : public Counted<ID3DXEffect> {
public:
    explicit Effect(Device* device) : mDevice(device)
    {
        mDevice->AddRef();
        NoteMade();
    }
    ~Effect() override
    {
        for (Parameter& p : mParameters)
            if (p.mTexture != nullptr) p.mTexture->Release();
        for (Technique& t : mTechniques)
            for (Pass& p : t.mPasses) p.mProgram->Release();
        mDevice->Release();
        NoteGone();
    }

    // Reads the binary form; false with the reason in why.
    bool Load(const uint8_t* data, size_t size, std::string& why)
    {
        Reader r{data, size};
        if (r.Word() != kEffectMagic) {
            why = "not a compiled effect";
            return false;
        }
        const uint32_t params = r.Word();
        if (r.mBad || params > kMaxParameters) {
            why = "bad parameter table";
            return false;
        }
        for (uint32_t i = 0; i < params && !r.mBad; ++i) {
            Parameter p;
            p.mName = r.Name();
            p.mKind = r.Word();
            p.mBinding = r.Word();
            p.mValue[0] = r.Float();
            p.mValue[1] = r.Float();
            const bool ok = p.mKind == 0 ? (p.mBinding >= 1 && p.mBinding <= 3)
                                         : (p.mKind <= 2 && p.mBinding < kConstants);
            if (!ok || Find(p.mName.c_str()) != nullptr) r.mBad = true;
            mParameters.push_back(p);
        }
        const uint32_t samplers = r.Word();
        if (r.mBad || samplers > 3) {
            why = "bad sampler table";
            return false;
        }
        for (uint32_t i = 0; i < samplers && !r.mBad; ++i) {
            r.Name();
            const uint32_t slot = r.Word();
            const uint32_t filter = r.Word();
            const uint32_t address = r.Word();
            if (slot < 1 || slot > 3 || (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) ||
                address != D3DTADDRESS_CLAMP) {
                r.mBad = true;
                break;
            }
            mConst.mFilters[slot - 1] = filter;
        }
        const uint32_t techniques = r.Word();
        if (r.mBad || techniques == 0 || techniques > kMaxTechniques) {
            why = "bad technique table";
            return false;
        }
        for (uint32_t i = 0; i < techniques && !r.mBad; ++i) {
            Technique t;
            t.mName = r.Name();
            const uint32_t passes = r.Word();
            if (passes == 0 || passes > kMaxPasses) r.mBad = true;
            for (uint32_t k = 0; k < passes && !r.mBad; ++k) {
                std::string name = r.Name();
                const uint32_t program = r.Word();
                if (program > 3) {
                    r.mBad = true;
                    break;
                }
                t.mPasses.push_back({std::move(name), new PixelProgram(static_cast<int32_t>(program))});
            }
            mTechniques.push_back(std::move(t));
        }
        if (r.mBad || r.mPos != size) {
            why = "damaged effect";
            return false;
        }
        return true;
    }

    D3DXHANDLE GetTechniqueByName(const char* name) override
    {
        if (InjectedFailure(PlatGpuCall::Technique) || name == nullptr) return nullptr;
        for (const Technique& t : mTechniques)
            if (t.mName == name) return t.mName.c_str();
        return nullptr;
    }
    HRESULT SetTechnique(D3DXHANDLE technique) override
    {
        if (technique == nullptr || mBegun) return D3DERR_INVALIDCALL;
        if (InjectedFailure(PlatGpuCall::SetTechnique)) return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < mTechniques.size(); ++i)
            if (mTechniques[i].mName == technique) {
                mTechnique = static_cast<int32_t>(i);
                return D3D_OK;
            }
        return D3DERR_INVALIDCALL;
    }
    HRESULT Begin(uint32_t* passes, uint32_t flags) override
    {
        if (mTechnique < 0 || mBegun) return D3DERR_INVALIDCALL;
        mBegun = true;
        if (passes != nullptr) *passes = static_cast<uint32_t>(mTechniques[mTechnique].mPasses.size());
        return D3D_OK;
    }
    HRESULT BeginPass(uint32_t pass) override
    {
        if (!mBegun || mPass >= 0 || pass >= mTechniques[mTechnique].mPasses.size()) return D3DERR_INVALIDCALL;
        mPass = static_cast<int32_t>(pass);
        PixelProgram* p = mTechniques[mTechnique].mPasses[pass].mProgram;
        p->Commit(Constants());
        return mDevice->SetPixelShader(p);
    }
    HRESULT CommitChanges() override
    {
        if (!mBegun) return D3DERR_INVALIDCALL;
        if (mPass >= 0) mTechniques[mTechnique].mPasses[mPass].mProgram->Commit(Constants());
        return D3D_OK;
    }
    HRESULT EndPass() override
    {
        if (mPass < 0) return D3DERR_INVALIDCALL;
        mPass = -1;
        return D3D_OK;
    }
    HRESULT End() override
    {
        if (!mBegun) return D3DERR_INVALIDCALL;
        mBegun = false;
        mPass = -1;
        return D3D_OK;
    }
    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override
    {
        Parameter* p = Find(parameter);
        Texture* t = static_cast<Texture*>(texture);
        if (p == nullptr || p->mKind != 0 || (t != nullptr && !mDevice->Owns(t->mLevel))) return D3DERR_INVALIDCALL;
        if (t != nullptr) t->AddRef();
        if (p->mTexture != nullptr) p->mTexture->Release();
        p->mTexture = t;
        return D3D_OK;
    }
    HRESULT SetFloat(D3DXHANDLE parameter, float value) override { return SetFloatArray(parameter, &value, 1); }
    HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, uint32_t count) override
    {
        Parameter* p = Find(parameter);
        if (p == nullptr || p->mKind == 0 || values == nullptr || count == 0 || count > p->mKind)
            return D3DERR_INVALIDCALL;
        for (uint32_t i = 0; i < count; ++i) p->mValue[i] = values[i];
        return D3D_OK;
    }
    HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, uint32_t count) override
    {
        Parameter* p = Find(parameter);
        if (p == nullptr || p->mKind == 0 || values == nullptr || count == 0 || count > p->mKind)
            return D3DERR_INVALIDCALL;
        for (uint32_t i = 0; i < count; ++i) values[i] = p->mValue[i];
        return D3D_OK;
    }

private:
    Parameter* Find(D3DXHANDLE name)
    {
        if (name == nullptr) return nullptr;
        for (Parameter& p : mParameters)
            if (p.mName == name) return &p;
        return nullptr;
    }

    PassConstants Constants() const
    {
        PassConstants c = mConst;
        for (const Parameter& p : mParameters) {
            if (p.mKind == 0) {
                c.mTextures[p.mBinding - 1] = p.mTexture;
                continue;
            }
            switch (p.mBinding) {
            case 0: c.mAlpha = p.mValue[0]; break;
            case 1: c.mFade = p.mValue[0]; break;
            case 2: c.mFade2 = p.mValue[0]; break;
            case 3: memcpy(c.mTexSize, p.mValue, sizeof(c.mTexSize)); break;
            case 4: memcpy(c.mTexDiffU, p.mValue, sizeof(c.mTexDiffU)); break;
            case 5: memcpy(c.mSharpN, p.mValue, sizeof(c.mSharpN)); break;
            default: break;
            }
        }
        return c;
    }

    Device* mDevice;
    std::vector<Parameter> mParameters;
    std::vector<Technique> mTechniques;
    PassConstants mConst;  // sampler filters; no textures
    int32_t mTechnique = -1;
    bool mBegun = false;
    int32_t mPass = -1;
};

}  // namespace

}  // namespace gpu

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, uint32_t size, const void* defines,
                         void* include, uint32_t flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (errors != nullptr) *errors = nullptr;
    if (effect == nullptr) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (device == nullptr || data == nullptr || defines != nullptr || include != nullptr || pool != nullptr)
        return D3DERR_INVALIDCALL;
    std::string why = "effect creation failed";
    if (!gpu::InjectedFailure(PlatGpuCall::Effect)) {
        gpu::Effect* e = new gpu::Effect(static_cast<gpu::Device*>(device));
        if (e->Load(static_cast<const uint8_t*>(data), size, why)) {
            *effect = e;
            return D3D_OK;
        }
        e->Release();
    }
    if (errors != nullptr) *errors = new gpu::Buffer(why);
    return E_FAIL;
}
