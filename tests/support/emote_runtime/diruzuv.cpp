// The test E-mote library. Every ordinal the engine calls is here, keeping
// per-handle state and writing one line per call into a log that tests read
// through DIRuzuvTest_Log. A player is made from any data not starting with
// "FAIL"; "frames=N" in the data starts it animating for N frames, which
// ordinal 254 counts down and ordinals 255 and 246 report. Ordinal 256 draws
// the puppet: a 16 x 16 marker (times the zoom) in the handle's colour at the
// position the transforms and ordinal 220 give, through the device handed to
// ordinal 2, restoring every state it changes.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/emote_entries.h"
#include "platform/d3d9.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Driver {
    IDirect3DDevice9* mDevice;
    int32_t mPlayers = 0;
};

struct Player {
    int32_t mId;
    Driver* mDriver;
    int32_t mCountdown = 0;  // frames still animating
    float mX = 0, mY = 0, mZoom = 1, mRotation = 0;
};

std::string g_log;
int32_t g_nextId = 0;
int32_t g_livePlayers = 0;
int32_t g_liveDrivers = 0;

const uint32_t kPalette[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                              0xFFFF00FFu, 0xFF00FFFFu, 0xFFFF8000u, 0xFF8000FFu};

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    g_log += line;
    g_log += '\n';
}

Player* P(void* h) { return static_cast<Player*>(h); }

void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out)
{
    D3DMATRIX r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    out = r;
}

}  // namespace

EXPORT const char* DIRuzuvTest_Log() { return g_log.c_str(); }
EXPORT void DIRuzuvTest_ClearLog() { g_log.clear(); }
EXPORT int32_t DIRuzuvTest_LivePlayers() { return g_livePlayers; }
EXPORT int32_t DIRuzuvTest_LiveDrivers() { return g_liveDrivers; }
EXPORT uint32_t DIRuzuvTest_Colour(void* player) { return player != nullptr ? kPalette[(P(player)->mId - 1) % 8] : 0; }
EXPORT int32_t DIRuzuvTest_Id(void* player) { return player != nullptr ? P(player)->mId : 0; }

EXPORT void DIRuzuv_1() { Log("1"); }
EXPORT void DIRuzuv_3() { Log("3"); }

EXPORT void* DIRuzuv_2(const EmoteDriverParams* params)
{
    if (params == nullptr || params->mDevice == nullptr) {
        Log("2 no device");
        return nullptr;
    }
    Log("2 device %u %u", params->mZero1, params->mZero2);
    ++g_liveDrivers;
    return new Driver{static_cast<IDirect3DDevice9*>(params->mDevice)};
}

EXPORT void DIRuzuv_102(void* driver)
{
    Driver* d = static_cast<Driver*>(driver);
    Log("102 players %d", d != nullptr ? d->mPlayers : -1);
    if (d != nullptr) --g_liveDrivers;
    delete d;
}

EXPORT void DIRuzuv_110(void* driver, int32_t value) { Log("110 %d", driver != nullptr ? value : -1); }

EXPORT void DIRuzuv_119(void* driver, const void* data, uint32_t size, void** player)
{
    const char* text = static_cast<const char*>(data);
    if (driver == nullptr || player == nullptr || data == nullptr || (size >= 4 && memcmp(text, "FAIL", 4) == 0)) {
        Log("119 size %u failed", size);
        if (player != nullptr) *player = nullptr;
        return;
    }
    Player* p = new Player{++g_nextId, static_cast<Driver*>(driver)};
    const std::string s(text, size);
    const size_t at = s.find("frames=");
    if (at != std::string::npos) p->mCountdown = atoi(s.c_str() + at + 7);
    ++p->mDriver->mPlayers;
    ++g_livePlayers;
    *player = p;
    Log("119 size %u player %d", size, p->mId);
}

EXPORT void DIRuzuv_202(void* h)
{
    Log("202 %d", P(h)->mId);
    --P(h)->mDriver->mPlayers;
    --g_livePlayers;
    delete P(h);
}

EXPORT void DIRuzuv_205(void* h) { Log("205 %d", P(h)->mId); }
EXPORT void DIRuzuv_214(void* h, float v) { Log("214 %d %g", P(h)->mId, v); }
EXPORT void DIRuzuv_216(void* h, float v) { Log("216 %d %g", P(h)->mId, v); }
EXPORT void DIRuzuv_218(void* h, float v) { Log("218 %d %g", P(h)->mId, v); }

EXPORT void DIRuzuv_220(void* h, float x, float y, int32_t a, int32_t b)
{
    P(h)->mX = x;
    P(h)->mY = y;
    Log("220 %d %g %g %d %d", P(h)->mId, x, y, a, b);
}

EXPORT void DIRuzuv_222(void* h, float zoom, int32_t a, int32_t b)
{
    P(h)->mZoom = zoom;
    Log("222 %d %g %d %d", P(h)->mId, zoom, a, b);
}

EXPORT void DIRuzuv_224(void* h, float angle, int32_t a, int32_t b)
{
    P(h)->mRotation = angle;
    Log("224 %d %g %d %d", P(h)->mId, angle, a, b);
}

EXPORT void DIRuzuv_233(void* h, const char* name, float value, float time, int32_t zero)
{
    Log("233 %d %s %g %g %d", P(h)->mId, name, value, time, zero);
}

EXPORT void DIRuzuv_235(void* h, float a, float b, float c, float d, float e)
{
    Log("235 %d %g %g %g %g %g", P(h)->mId, a, b, c, d, e);
}

EXPORT void DIRuzuv_236(void* h) { Log("236 %d", P(h)->mId); }

EXPORT void DIRuzuv_245(void* h, const char* utf8, int32_t flag) { Log("245 %d %s %d", P(h)->mId, utf8, flag); }

EXPORT uint8_t DIRuzuv_246(void* h, const char* text) { return P(h)->mCountdown > 0 && text != nullptr ? 1 : 0; }

EXPORT void DIRuzuv_247(void* h, const char* utf8) { Log("247 %d %s", P(h)->mId, utf8); }

EXPORT void DIRuzuv_253(void* h) { Log("253 %d", P(h)->mId); }

EXPORT void DIRuzuv_254(void* h, float frames)
{
    Player* p = P(h);
    p->mCountdown -= static_cast<int32_t>(frames);
    if (p->mCountdown < 0) p->mCountdown = 0;
    Log("254 %d %g", p->mId, frames);
}

EXPORT uint8_t DIRuzuv_255(void* h) { return P(h)->mCountdown > 0 ? 1 : 0; }

EXPORT void DIRuzuv_256(void* h)
{
    Player* p = P(h);
    Log("256 %d", p->mId);
    IDirect3DDevice9* dev = p->mDriver->mDevice;
    IDirect3DSurface9* target = nullptr;
    if (dev->GetRenderTarget(0, &target) != D3D_OK) return;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    target->Release();
    // The puppet's origin through world, view and projection onto the target.
    D3DMATRIX world, view, projection, m;
    dev->GetTransform(D3DTS_WORLD, &world);
    dev->GetTransform(D3DTS_VIEW, &view);
    dev->GetTransform(D3DTS_PROJECTION, &projection);
    Multiply(world, view, m);
    Multiply(m, projection, m);
    const float in[4] = {p->mX, p->mY, 0.0f, 1.0f};
    float clip[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) clip[j] += in[k] * m.m[k][j];
    if (clip[3] == 0.0f) return;
    const float cx = (clip[0] / clip[3] + 1.0f) * desc.Width / 2.0f;
    const float cy = (1.0f - clip[1] / clip[3]) * desc.Height / 2.0f;
    const float half = 8.0f * (p->mZoom > 0.0f ? p->mZoom : 1.0f);
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
    } v[4];
    const float corners[4][2] = {{-half, half}, {half, half}, {-half, -half}, {half, -half}};
    const float c = std::cos(p->mRotation), s = std::sin(p->mRotation);
    for (int i = 0; i < 4; ++i)
        v[i] = {cx + corners[i][0] * c - corners[i][1] * s, cy + corners[i][0] * s + corners[i][1] * c, 0.0f, 1.0f,
                DIRuzuvTest_Colour(h)};
    // Draw with states of its own, then give the engine back its states.
    IDirect3DVertexDeclaration9* decl = nullptr;
    uint32_t fvf = 0, blend = 0;
    IDirect3DBaseTexture9* textures[3] = {};
    dev->GetVertexDeclaration(&decl);
    dev->GetFVF(&fvf);
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    for (uint32_t i = 0; i < 3; ++i) {
        dev->GetTexture(i, &textures[i]);
        dev->SetTexture(i, nullptr);
    }
    dev->SetPixelShader(nullptr);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
    if (decl != nullptr) {
        dev->SetVertexDeclaration(decl);
        decl->Release();
    } else {
        dev->SetFVF(fvf);
    }
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    for (uint32_t i = 0; i < 3; ++i) {
        dev->SetTexture(i, textures[i]);
        if (textures[i] != nullptr) textures[i]->Release();
    }
}
