// The software device the fuzz targets of its readers draw with: a 4 x 4
// back buffer, made once; textures up to maxTexture on a side.
#pragma once

#include <cstdlib>

#include "platform/d3d9.h"
#include "platform/gpu_controls.h"

inline IDirect3DDevice9* FuzzGpuDevice(uint32_t maxTexture)
{
    static IDirect3DDevice9* dev = [maxTexture] {
        PlatGpuSetCaps(maxTexture, maxTexture, D3DPsVersion(3, 0));
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = pp.BackBufferHeight = 4;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        IDirect3DDevice9* d = nullptr;
        if (d3d == nullptr ||
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, kNullWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d) != D3D_OK)
            abort();
        d3d->Release();
        return d;
    }();
    return dev;
}
