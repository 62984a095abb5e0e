// BMP file bytes through the software device's texture-from-file reader, in
// 8-bit and dithered 4-bit formats.
#include <cstdint>

#include "platform/d3d9.h"
#include "platform/d3dx9.h"
#include "support/fuzz_gpu_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // Keeps each input quick: textures up to 256 x 256.
    IDirect3DDevice9* dev = FuzzGpuDevice(256);
    const D3DFORMAT formats[2] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4};
    for (D3DFORMAT f : formats) {
        IDirect3DTexture9* tex = nullptr;
        if (D3DXCreateTextureFromFileInMemoryEx(dev, data, static_cast<uint32_t>(size), 0, 0, 1, 0, f, D3DPOOL_DEFAULT,
                                                D3DX_FILTER_BOX | D3DX_FILTER_DITHER_DIFFUSION, D3DX_FILTER_BOX, 0,
                                                nullptr, nullptr, &tex) == D3D_OK)
            tex->Release();
    }
    return 0;
}
