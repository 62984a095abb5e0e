// Shared set-up of the software device tests: a device with a small back
// buffer, helpers to make textures from pixel lists, draw quads and read
// render targets back, and a writer of compiled effects.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3dx9.h"
#include "platform/gpu_controls.h"

// The memory layout is what the vertex declaration in GpuTest::SetUp describes: position at byte
// 0, colour at 16, coordinate set k at 20 + 8k. Positions are already transformed, so mX and mY
// are target pixels.
struct TestVertex {
    float mX, mY, mZ, mRhw;
    uint32_t mDiffuse;
    float mUv[8][2];
};
// Draw passes 84 as the stride, and the last declared element ends at 76 + 8 = 84. A new field
// means changing all three places.
static_assert(sizeof(TestVertex) == 84, "the renderer's vertex");

// Each test gets a fresh device with an open scene, draws into the back buffer and reads it back.
// TearDown also acts as a leak check, so a test has to release whatever it creates.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests switch the fast path through a free function, not through the device, so the
        // controls are reset here and in TearDown to keep one test's choice out of the next.
        PlatGpuResetControls();
        mD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(mD3D, nullptr);
        mDevice = MakeDevice(mD3D, kW, kH);
        ASSERT_NE(mDevice, nullptr);
        const D3DVERTEXELEMENT9 decl[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
            {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
            {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
            {0, 36, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 2},
            {0, 44, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 3},
            {0, 52, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 4},
            {0, 60, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 5},
            {0, 68, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 6},
            {0, 76, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 7},
            D3DDECL_END,
        };
        ASSERT_EQ(mDevice->CreateVertexDeclaration(decl, &mDecl), D3D_OK);
        ASSERT_EQ(mDevice->SetVertexDeclaration(mDecl), D3D_OK);
        // Quads may come in either winding; TheSharedDiagonalIsDrawnOnce swaps corners and would
        // lose its flipped quads to culling.
        mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mDevice->SetRenderState(D3DRS_LIGHTING, 0);
        ASSERT_EQ(mDevice->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the device and the
        // Direct3D object may be null.
        if (mDevice != nullptr) {
            mDevice->EndScene();
            mDecl->Release();
            mDevice->Release();
        }
        if (mD3D != nullptr) mD3D->Release();
        // Has to come after the releases above: it fails the test if any object is still held.
        EXPECT_EQ(PlatGpuLiveObjects(), 0);
        PlatGpuResetControls();
    }

    // Tests also write this size as a plain 16, as in CoveredColumns, so changing it means
    // changing them too.
    static constexpr uint32_t kW = 16;
    static constexpr uint32_t kH = 16;

    static IDirect3DDevice9* MakeDevice(IDirect3D9* d3d, uint32_t w, uint32_t h)
    {
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.Windowed = 1;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // The result code is dropped; a failed creation shows as this null, which SetUp asserts
        // on.
        IDirect3DDevice9* dev = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, kNullWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
        return dev;
    }

    // A one-level texture filled from rows of 0xAARRGGBB pixels.
    IDirect3DTexture9* MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb,
                                   D3DFORMAT format = D3DFMT_A8R8G8B8, uint32_t filter = D3DX_FILTER_BOX)
    {
        IDirect3DTexture9* tex = nullptr;
        // Render target usage lets a test bind the level as a target and lets ReadTarget copy it
        // back.
        if (mDevice->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &tex, nullptr) != D3D_OK)
            return nullptr;
        IDirect3DSurface9* sys = nullptr;
        // Such a texture cannot be locked, so the pixels go through a lockable surface in system
        // memory.
        mDevice->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
        // Copied row by row because the pitch may be larger than w x 4. The list must hold w x h
        // pixels.
        for (uint32_t y = 0; y < h; ++y)
            memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &argb[y * w], w * 4);
        sys->UnlockRect();
        IDirect3DSurface9* level = nullptr;
        tex->GetSurfaceLevel(0, &level);
        // UpdateSurface copies between equal formats only. Other formats are converted by D3DX,
        // and only there does the filter argument count.
        if (format == D3DFMT_A8R8G8B8) {
            EXPECT_EQ(mDevice->UpdateSurface(sys, nullptr, level, nullptr), D3D_OK);
        } else {
            EXPECT_EQ(D3DXLoadSurfaceFromSurface(level, nullptr, nullptr, sys, nullptr, nullptr, filter, 0), D3D_OK);
        }
        // GetSurfaceLevel added a reference. The texture keeps its own level alive, and the caller
        // owns the texture.
        level->Release();
        sys->Release();
        return tex;
    }

    // The render target read back as 0xAARRGGBB values.
    std::vector<uint32_t> ReadTarget(IDirect3DSurface9* rt = nullptr)
    {
        IDirect3DSurface9* target = rt;
        if (target == nullptr) mDevice->GetRenderTarget(0, &target);
        D3DSURFACE_DESC d;
        target->GetDesc(&d);
        IDirect3DSurface9* sys = nullptr;
        // GetRenderTargetData wants a surface of the target's own size and format, so 4-bit
        // targets are widened below, after the copy.
        mDevice->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr);
        // If the copy fails the result stays all zero.
        std::vector<uint32_t> out(d.Width * d.Height, 0);
        if (mDevice->GetRenderTargetData(target, sys) == D3D_OK) {
            D3DLOCKED_RECT lr;
            sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
            for (uint32_t y = 0; y < d.Height; ++y)
                for (uint32_t x = 0; x < d.Width; ++x) {
                    const uint8_t* p = static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch;
                    if (d.Format == D3DFMT_A4R4G4B4) {
                        const uint32_t v = p[x * 2] | (p[x * 2 + 1] << 8);
                        // Times 17 spreads 0..15 over 0..255 exactly: 8 becomes 136 and 15 becomes
                        // 255.
                        out[y * d.Width + x] = ((v >> 12) & 15) * 17u << 24 | ((v >> 8) & 15) * 17u << 16 |
                                               ((v >> 4) & 15) * 17u << 8 | (v & 15) * 17u;
                    } else {
                        memcpy(&out[y * d.Width + x], p + x * 4, 4);
                    }
                }
            sys->UnlockRect();
        }
        sys->Release();
        // Only the reference taken by GetRenderTarget is dropped; a surface passed in stays the
        // caller's.
        if (rt == nullptr) target->Release();
        return out;
    }

    // A quad as the renderer sends it: strip order left-bottom, right-bottom,
    // left-top, right-top, uv 0..1 unless given.
    static void Quad(TestVertex v[4], float l, float t, float r, float b, uint32_t diffuse, float u0 = 0.0f,
                     float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f)
    {
        const float xs[4] = {l, r, l, r}, ys[4] = {b, b, t, t}, us[4] = {u0, u1, u0, u1}, vs[4] = {v1, v1, v0, v0};
        for (int i = 0; i < 4; ++i) {
            v[i] = {};
            v[i].mX = xs[i];
            v[i].mY = ys[i];
            // With 1 there is no perspective, so colours and coordinates run linearly across the
            // quad.
            v[i].mRhw = 1.0f;
            v[i].mDiffuse = diffuse;
            // Every set gets the same corners; a test that wants others overwrites them
            // afterwards, as EffectTest::DrawPixel does.
            for (int s = 0; s < 8; ++s) {
                v[i].mUv[s][0] = us[i];
                v[i].mUv[s][1] = vs[i];
            }
        }
    }
    HRESULT Draw(const TestVertex v[4]) { return mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, 84); }
    void ClearTarget(uint32_t argb) { mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 1.0f, 0); }

    // Stage 0 outputs the diffuse colour; no blending.
    void PlainDiffuse()
    {
        // Without a texture, a stage that asks for one hands on the diffuse colour. A stage set to
        // the texture factor would still output the factor.
        mDevice->SetTexture(0, nullptr);
        mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }

    IDirect3D9* mD3D = nullptr;
    IDirect3DDevice9* mDevice = nullptr;
    IDirect3DVertexDeclaration9* mDecl = nullptr;
};

// Writes the binary form of an effect (see the device's effect reader).
class EffectWriter {
public:
    // Lowest byte first, whatever the host's order. Returns the writer so that calls can be
    // chained in file order.
    EffectWriter& Word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return *this;
    }
    EffectWriter& Float(float f)
    {
        uint32_t w;
        memcpy(&w, &f, 4);
        return Word(w);
    }
    // The length counts the closing zero but not the padding: "A" writes length 2, the letter, the
    // zero and two more zeros. The padding keeps the next word on a multiple of 4.
    EffectWriter& Name(const std::string& s)
    {
        Word(static_cast<uint32_t>(s.size() + 1));
        for (char c : s) mBytes.push_back(static_cast<uint8_t>(c));
        mBytes.push_back(0);
        while (mBytes.size() % 4 != 0) mBytes.push_back(0);
        return *this;
    }
    std::vector<uint8_t> mBytes;

    // The renderer's technique: four passes, programs 0 to 3.
    static std::vector<uint8_t> Standard()
    {
        EffectWriter w;
        // The count must equal the number of parameter lines below, as must the later counts of
        // samplers, techniques and passes.
        w.Word(0xFEFF0901u).Word(9);
        // After the name come the kind (0 texture, 1 single float, 2 pair of floats), a number and
        // two default values. Textures and values are numbered separately.
        w.Name("KV_Texture1").Word(0).Word(1).Float(0).Float(0);
        w.Name("KV_Texture2").Word(0).Word(2).Float(0).Float(0);
        w.Name("KV_Texture3").Word(0).Word(3).Float(0).Float(0);
        w.Name("KV_AlphaVal").Word(1).Word(0).Float(1).Float(0);
        w.Name("KV_FadeVal").Word(1).Word(1).Float(0).Float(0);
        w.Name("KV_FadeVal2").Word(1).Word(2).Float(0).Float(0);
        w.Name("KV_TexSize").Word(2).Word(3).Float(0).Float(0);
        w.Name("KV_TexDiffU").Word(2).Word(4).Float(0).Float(0);
        // Pass2SharpensBetweenFourTaps relies on this default of 1.25.
        w.Name("SharpN").Word(2).Word(5).Float(1.25f).Float(1.25f);
        w.Word(3);
        w.Name("Samp1").Word(1).Word(D3DTEXF_LINEAR).Word(D3DTADDRESS_CLAMP);
        w.Name("Samp2").Word(2).Word(D3DTEXF_LINEAR).Word(D3DTADDRESS_CLAMP);
        // Point filtering, because passes 2 and 3 weigh the texels themselves and their hand
        // values need unmixed ones.
        w.Name("Samp3").Word(3).Word(D3DTEXF_POINT).Word(D3DTADDRESS_CLAMP);
        w.Word(1).Name("KV_ShaderTest1").Word(4);
        // Pass number and program number agree, so BeginPass(2) runs program 2.
        for (uint32_t i = 0; i < 4; ++i) w.Name("Pass" + std::to_string(i)).Word(i);
        return w.mBytes;
    }
};
