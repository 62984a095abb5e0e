// The helper library of the Direct3D 9 subset: effects, textures made from
// in-memory image files, surface conversion and the matrix functions.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"

// Parameters, techniques and passes are named by their texts.
using D3DXHANDLE = const char*;

class ID3DXBuffer : public IDirect3DUnknown9 {
public:
    virtual void* GetBufferPointer() = 0;
    virtual uint32_t GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};

// An effect: a technique of pixel-shader passes with named parameters.
// Values set between BeginPass and EndPass reach the drawing at CommitChanges.
class ID3DXEffect : public IDirect3DUnknown9 {
public:
    // Null when the effect has no technique of that name.
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual HRESULT Begin(uint32_t* passes, uint32_t flags) = 0;
    virtual HRESULT BeginPass(uint32_t pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
    virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, uint32_t count) = 0;
    virtual HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, uint32_t count) = 0;

protected:
    ~ID3DXEffect() = default;
};

constexpr uint32_t D3DXSHADER_SKIPVALIDATION = 0x2;
// Builds an effect from its compiled form. errors (optional) receives a text
// buffer with the reason of a failure.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, uint32_t size, const void* defines,
                         void* include, uint32_t flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors);

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_POINT = 2;
constexpr uint32_t D3DX_FILTER_BOX = 5;
constexpr uint32_t D3DX_FILTER_DITHER_DIFFUSION = 0x100000;
// A texture from an uncompressed 32-bit BMP file in memory; width and height
// 0 or D3DX_DEFAULT take the file's size (only that size is served), one
// level. The pixels are converted to the format (see D3DXLoadSurfaceFromSurface).
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t usage,
                                            D3DFORMAT format, D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                            uint32_t colourKey, void* sourceInfo, void* palette,
                                            IDirect3DTexture9** texture);
// Copies a surface into another of the same size, converting the format:
// to A4R4G4B4 each channel rounded to 4 bits, or with D3DX_FILTER_DITHER_DIFFUSION
// by error diffusion. Rectangles and palettes must be null.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void* destPalette, const D3DRECT* destRect,
                                   IDirect3DSurface9* source, const void* sourcePalette, const D3DRECT* sourceRect,
                                   uint32_t filter, uint32_t colourKey);

struct D3DXVECTOR3 {
    float x;
    float y;
    float z;
};
D3DMATRIX* D3DXMatrixIdentity(D3DMATRIX* out);
// out = a x b (out may be a or b).
D3DMATRIX* D3DXMatrixMultiply(D3DMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b);
D3DMATRIX* D3DXMatrixRotationZ(D3DMATRIX* out, float angle);
// Roll about Z, then pitch about X, then yaw about Y (radians).
D3DMATRIX* D3DXMatrixRotationYawPitchRoll(D3DMATRIX* out, float yaw, float pitch, float roll);
// A left-handed view looking from eye at target.
D3DMATRIX* D3DXMatrixLookAtLH(D3DMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* target,
                              const D3DXVECTOR3* up);
// The point v (w = 1) times m, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DMATRIX* m);
