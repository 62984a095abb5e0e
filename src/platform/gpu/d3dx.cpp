// The helper library of the software device: textures from in-memory BMP
// files, surface format conversion (with error diffusion to 4 bits) and the
// matrix functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gpu/gpu_internal.h"

namespace gpu {
namespace {

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Writes width x height pixels (B, G, R, A rows, read through pixelAt) into
// the surface, by error diffusion when the surface holds 4 bits a channel
// and dither is asked.
template <typename PixelAt>
void StorePixels(Surface& dst, bool dither, PixelAt pixelAt)
{
    const uint32_t w = dst.mWidth, h = dst.mHeight;
    if (!dither || dst.mFormat != D3DFMT_A4R4G4B4) {
        uint8_t px[4];
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                pixelAt(x, y, px);
                WritePixel(dst, x, y, px);
            }
        return;
    }
    // Floyd-Steinberg in sixteenths: 7 right, 3 below left, 5 below, 1 below right.
    std::vector<int32_t> errNow((w + 2) * 4, 0), errNext((w + 2) * 4, 0);
    uint8_t px[4];
    for (uint32_t y = 0; y < h; ++y) {
        std::fill(errNext.begin(), errNext.end(), 0);
        for (uint32_t x = 0; x < w; ++x) {
            pixelAt(x, y, px);
            uint8_t out[4];
            for (int32_t ch = 0; ch < 4; ++ch) {
                int32_t v = px[ch] + errNow[(x + 1) * 4 + ch] / 16;
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                const int32_t q = static_cast<int32_t>(To4Bits(static_cast<uint32_t>(v)));
                out[ch] = static_cast<uint8_t>(q * 17);
                const int32_t e = v - q * 17;
                errNow[(x + 2) * 4 + ch] += e * 7;
                errNext[x * 4 + ch] += e * 3;
                errNext[(x + 1) * 4 + ch] += e * 5;
                errNext[(x + 2) * 4 + ch] += e;
            }
            WritePixel(dst, x, y, out);
        }
        errNow.swap(errNext);
    }
}

}  // namespace
}  // namespace gpu

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t usage,
                                            D3DFORMAT format, D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                            uint32_t colourKey, void* sourceInfo, void* palette,
                                            IDirect3DTexture9** texture)
{
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (device == nullptr || data == nullptr || colourKey != 0 || sourceInfo != nullptr || palette != nullptr ||
        (mipLevels != 1 && mipLevels != D3DX_DEFAULT))
        return D3DERR_INVALIDCALL;
    if (gpu::InjectedFailure(PlatGpuCall::TextureFromFile)) return E_OUTOFMEMORY;
    // BITMAPFILEHEADER (14 bytes) and an info header of at least 40 bytes.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size < 54 || p[0] != 'B' || p[1] != 'M') return D3DERR_INVALIDCALL;
    const uint32_t bitsOffset = gpu::Le32(p + 10);
    const uint32_t infoSize = gpu::Le32(p + 14);
    const int32_t w = static_cast<int32_t>(gpu::Le32(p + 18));
    const int32_t hSigned = static_cast<int32_t>(gpu::Le32(p + 22));
    if (infoSize < 40 || infoSize > size - 14 || gpu::Le16(p + 26) != 1 || gpu::Le16(p + 28) != 32 ||
        gpu::Le32(p + 30) != 0 || w <= 0 || hSigned == 0 || hSigned == INT32_MIN)
        return D3DERR_INVALIDCALL;
    const bool bottomUp = hSigned > 0;
    const uint32_t h = static_cast<uint32_t>(bottomUp ? hSigned : -hSigned);
    const uint64_t bytes = static_cast<uint64_t>(w) * 4 * h;
    if (bitsOffset < 14 + infoSize || bitsOffset > size || bytes > size - bitsOffset) return D3DERR_INVALIDCALL;
    const bool wantFileSize = [](uint32_t v) { return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT - 1; }(width) &&
                              [](uint32_t v) { return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT - 1; }(height);
    if (!wantFileSize && (width != static_cast<uint32_t>(w) || height != h)) return D3DERR_INVALIDCALL;
    IDirect3DTexture9* made = nullptr;
    const HRESULT hr = device->CreateTexture(static_cast<uint32_t>(w), h, 1, usage, format, pool, &made, nullptr);
    if (Failed(hr)) return hr;
    const uint8_t* bits = p + bitsOffset;
    const size_t stride = static_cast<size_t>(w) * 4;
    gpu::StorePixels(*static_cast<gpu::Texture*>(made)->mLevel, (filter & D3DX_FILTER_DITHER_DIFFUSION) != 0,
                     [&](uint32_t x, uint32_t y, uint8_t px[4]) {
                         const uint32_t row = bottomUp ? h - 1 - y : y;
                         memcpy(px, bits + row * stride + x * 4, 4);
                     });
    *texture = made;
    return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void* destPalette, const D3DRECT* destRect,
                                   IDirect3DSurface9* source, const void* sourcePalette, const D3DRECT* sourceRect,
                                   uint32_t filter, uint32_t colourKey)
{
    gpu::Surface* dst = static_cast<gpu::Surface*>(dest);
    gpu::Surface* src = static_cast<gpu::Surface*>(source);
    if (dst == nullptr || src == nullptr || destPalette != nullptr || sourcePalette != nullptr || destRect != nullptr ||
        sourceRect != nullptr || colourKey != 0 || dst->mWidth != src->mWidth || dst->mHeight != src->mHeight ||
        dst->mLocked || src->mLocked)
        return D3DERR_INVALIDCALL;
    if (gpu::InjectedFailure(PlatGpuCall::LoadSurface)) return D3DERR_INVALIDCALL;
    gpu::StorePixels(*dst, (filter & D3DX_FILTER_DITHER_DIFFUSION) != 0,
                     [&](uint32_t x, uint32_t y, uint8_t px[4]) { gpu::ReadPixel(*src, x, y, px); });
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Matrices.

D3DMATRIX* D3DXMatrixIdentity(D3DMATRIX* out)
{
    *out = {};
    for (int32_t i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
    return out;
}

D3DMATRIX* D3DXMatrixMultiply(D3DMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b)
{
    D3DMATRIX r;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int32_t k = 0; k < 4; ++k) sum += a->m[i][k] * b->m[k][j];
            r.m[i][j] = sum;
        }
    *out = r;
    return out;
}

D3DMATRIX* D3DXMatrixRotationZ(D3DMATRIX* out, float angle)
{
    D3DXMatrixIdentity(out);
    const float c = std::cos(angle), s = std::sin(angle);
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
    return out;
}

D3DMATRIX* D3DXMatrixRotationYawPitchRoll(D3DMATRIX* out, float yaw, float pitch, float roll)
{
    D3DMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixIdentity(&x);
    x.m[1][1] = std::cos(pitch);
    x.m[1][2] = std::sin(pitch);
    x.m[2][1] = -std::sin(pitch);
    x.m[2][2] = std::cos(pitch);
    D3DXMatrixIdentity(&y);
    y.m[0][0] = std::cos(yaw);
    y.m[0][2] = -std::sin(yaw);
    y.m[2][0] = std::sin(yaw);
    y.m[2][2] = std::cos(yaw);
    D3DXMatrixMultiply(out, &z, &x);
    return D3DXMatrixMultiply(out, out, &y);
}

D3DMATRIX* D3DXMatrixLookAtLH(D3DMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* target,
                              const D3DXVECTOR3* up)
{
    auto normalise = [](D3DXVECTOR3 v) {
        const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (n > 0.0f) {
            v.x /= n;
            v.y /= n;
            v.z /= n;
        }
        return v;
    };
    auto cross = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        return D3DXVECTOR3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto dot = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const D3DXVECTOR3 zaxis = normalise({target->x - eye->x, target->y - eye->y, target->z - eye->z});
    const D3DXVECTOR3 xaxis = normalise(cross(*up, zaxis));
    const D3DXVECTOR3 yaxis = cross(zaxis, xaxis);
    *out = {};
    out->m[0][0] = xaxis.x;
    out->m[1][0] = xaxis.y;
    out->m[2][0] = xaxis.z;
    out->m[0][1] = yaxis.x;
    out->m[1][1] = yaxis.y;
    out->m[2][1] = yaxis.z;
    out->m[0][2] = zaxis.x;
    out->m[1][2] = zaxis.y;
    out->m[2][2] = zaxis.z;
    out->m[3][0] = -dot(xaxis, *eye);
    out->m[3][1] = -dot(yaxis, *eye);
    out->m[3][2] = -dot(zaxis, *eye);
    out->m[3][3] = 1.0f;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DMATRIX* m)
{
    const float x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0] + m->m[3][0];
    const float y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1] + m->m[3][1];
    const float z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2] + m->m[3][2];
    const float w = v->x * m->m[0][3] + v->y * m->m[1][3] + v->z * m->m[2][3] + m->m[3][3];
    const float inv = w != 0.0f ? 1.0f / w : 0.0f;
    *out = {x * inv, y * inv, z * inv};
    return out;
}
