// Compiled effect bytes through the software device's effect reader; an
// effect that loads runs its technique's passes once.
#include <cstdint>

#include "platform/d3d9.h"
#include "platform/d3dx9.h"
#include "support/fuzz_gpu_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    IDirect3DDevice9* dev = FuzzGpuDevice(8192);
    ID3DXEffect* e = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (D3DXCreateEffect(dev, data, static_cast<uint32_t>(size), nullptr, nullptr, 0, nullptr, &e, &errors) == D3D_OK) {
        D3DXHANDLE t = e->GetTechniqueByName("KV_ShaderTest1");
        uint32_t passes = 0;
        if (t != nullptr && e->SetTechnique(t) == D3D_OK && e->Begin(&passes, 0) == D3D_OK) {
            struct V {
                float x, y, z, w;
                uint32_t c;
                float uv[8][2];
            } v[4] = {};
            const float xs[4] = {-0.5f, 3.5f, -0.5f, 3.5f}, ys[4] = {3.5f, 3.5f, -0.5f, -0.5f};
            for (int i = 0; i < 4; ++i) v[i] = {xs[i], ys[i], 0, 1, 0xFFFFFFFFu, {}};
            dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8);
            dev->BeginScene();
            for (uint32_t p = 0; p < passes; ++p) {
                e->BeginPass(p);
                dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
                e->EndPass();
            }
            dev->EndScene();
            e->End();
        }
        dev->SetPixelShader(nullptr);
        e->Release();
    }
    if (errors != nullptr) errors->Release();
    return 0;
}
