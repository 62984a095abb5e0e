// The rasteriser of the software Direct3D device: triangle set-up in fixed
// point, the top-left fill rule, exact affine interpolation, texture
// sampling, the fixed-function stages, the effect's pixel programs and the
// blend unit. Unrotated quads take a fast path that computes the same
// attribute values column by column and row by row.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_internal.h"

namespace gpu {

namespace {

using Wide = __int128;

constexpr int32_t kSubBits = 8;          // positions snap to 1/256 pixel
constexpr int64_t kOne = 1 << kSubBits;  // one pixel in fixed point
constexpr double kGuard = 1048576.0;     // positions are kept within +-2^20 pixels
constexpr double kUvScale = 16777216.0;  // texture coordinates in 2^-24
constexpr double kUvLimit = 32768.0;
constexpr int32_t kColourShift = 16;     // colours interpolate with 16 fraction bits
constexpr int32_t kMaxAttrs = 4 + 2 * kTexSets;

struct SnapVertex {
    int64_t mX;
    int64_t mY;
    bool mValid;
    int64_t mA[kMaxAttrs];
};

Wide FloorDiv(Wide n, Wide d)
{
    Wide q = n / d;
    if (n % d != 0 && ((n < 0) != (d < 0))) --q;
    return q;
}

int64_t CeilDiv(int64_t n, int64_t d) { return -static_cast<int64_t>(FloorDiv(-n, d)); }

int64_t SnapCoordinate(float f)
{
    double d = f;
    if (d < -kGuard) d = -kGuard;
    if (d > kGuard) d = kGuard;
    return std::llround(d * kOne);
}

int64_t SnapUv(float f)
{
    if (!std::isfinite(f)) return 0;
    double d = f;
    if (d < -kUvLimit) d = -kUvLimit;
    if (d > kUvLimit) d = kUvLimit;
    return std::llround(d * kUvScale);
}

// What the shading of one pixel reads.
struct Fragment {
    uint8_t mDiffuse[4];            // B, G, R, A
    int64_t mUv[kTexSets][2];       // 2^-24 units
};

struct Context {
    const DrawState* mSt;
    int32_t mTexSets;
    int32_t mAttrs;
    int64_t mPixels = 0;
};

uint8_t ChannelFromAttr(int64_t a)
{
    const int64_t v = (a + (1 << (kColourShift - 1))) >> kColourShift;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// ---------------------------------------------------------------------------
// Texture sampling.

int64_t ClampIndex(int64_t i, uint32_t n) { return i < 0 ? 0 : (i >= static_cast<int64_t>(n) ? n - 1 : i); }

void SampleSurface(const Surface& t, uint32_t filter, int64_t u, int64_t v, uint8_t out[4])
{
    const int64_t su = u * t.mWidth;  // texel space, 2^-24
    const int64_t sv = v * t.mHeight;
    if (filter == D3DTEXF_POINT) {
        ReadPixel(t, static_cast<uint32_t>(ClampIndex(su >> 24, t.mWidth)),
                  static_cast<uint32_t>(ClampIndex(sv >> 24, t.mHeight)), out);
        return;
    }
    // Texel centres at (i + 0.5) / size: shift by half a texel.
    const int64_t x = su - (int64_t{1} << 23);
    const int64_t y = sv - (int64_t{1} << 23);
    const uint32_t fx = static_cast<uint32_t>((x >> 16) & 0xFF);
    const uint32_t fy = static_cast<uint32_t>((y >> 16) & 0xFF);
    const uint32_t x0 = static_cast<uint32_t>(ClampIndex(x >> 24, t.mWidth));
    const uint32_t x1 = static_cast<uint32_t>(ClampIndex((x >> 24) + 1, t.mWidth));
    const uint32_t y0 = static_cast<uint32_t>(ClampIndex(y >> 24, t.mHeight));
    const uint32_t y1 = static_cast<uint32_t>(ClampIndex((y >> 24) + 1, t.mHeight));
    uint8_t c00[4], c10[4], c01[4], c11[4];
    ReadPixel(t, x0, y0, c00);
    ReadPixel(t, x1, y0, c10);
    ReadPixel(t, x0, y1, c01);
    ReadPixel(t, x1, y1, c11);
    for (int32_t ch = 0; ch < 4; ++ch) {
        const uint32_t top = c00[ch] * (256 - fx) + c10[ch] * fx;
        const uint32_t bottom = c01[ch] * (256 - fx) + c11[ch] * fx;
        out[ch] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
    }
}

// ---------------------------------------------------------------------------
// The fixed-function stages.

bool ReadsTexture(uint32_t op, uint32_t arg1, uint32_t arg2)
{
    switch (op) {
    case D3DTOP_SELECTARG1: return arg1 == D3DTA_TEXTURE;
    case D3DTOP_SELECTARG2: return arg2 == D3DTA_TEXTURE;
    case D3DTOP_MODULATE:
    case D3DTOP_BLENDCURRENTALPHA: return arg1 == D3DTA_TEXTURE || arg2 == D3DTA_TEXTURE;
    default: return false;
    }
}

uint32_t StageArg(uint32_t arg, int32_t ch, const uint8_t* diffuse, const uint8_t* current, const uint8_t* tex,
                  uint32_t tfactor)
{
    switch (arg) {
    case D3DTA_DIFFUSE: return diffuse[ch];
    case D3DTA_CURRENT: return current[ch];
    case D3DTA_TEXTURE: return tex[ch];
    case D3DTA_TFACTOR: return (tfactor >> (8 * ch)) & 0xFF;
    default: return 0;
    }
}

uint32_t StageOp(uint32_t op, uint32_t a1, uint32_t a2, uint32_t currentAlpha, uint32_t current)
{
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return Div255(a1 * a2);
    case D3DTOP_BLENDCURRENTALPHA: return Div255(a1 * currentAlpha + a2 * (255 - currentAlpha));
    default: return current;
    }
}

void RunStages(const Context& c, const Fragment& f, uint8_t out[4])
{
    const DrawState& st = *c.mSt;
    uint8_t cur[4] = {f.mDiffuse[0], f.mDiffuse[1], f.mDiffuse[2], f.mDiffuse[3]};
    for (int32_t s = 0; s < kStages; ++s) {
        const StageState& ss = st.mStages[s];
        if (ss.mColorOp == D3DTOP_DISABLE) break;
        const bool alphaOn = ss.mAlphaOp != D3DTOP_DISABLE;
        uint8_t tex[4] = {0, 0, 0, 0};
        if (ReadsTexture(ss.mColorOp, ss.mColorArg1, ss.mColorArg2) ||
            (alphaOn && ReadsTexture(ss.mAlphaOp, ss.mAlphaArg1, ss.mAlphaArg2))) {
            // A stage without its texture passes the current value on.
            if (st.mTextures[s] == nullptr) continue;
            const int64_t u = s < c.mTexSets ? f.mUv[s][0] : 0;
            const int64_t v = s < c.mTexSets ? f.mUv[s][1] : 0;
            SampleSurface(*st.mTextures[s]->mLevel, st.mFilter[s], u, v, tex);
        }
        uint8_t next[4];
        for (int32_t ch = 0; ch < 3; ++ch)
            next[ch] = static_cast<uint8_t>(
                StageOp(ss.mColorOp, StageArg(ss.mColorArg1, ch, f.mDiffuse, cur, tex, st.mTFactor),
                        StageArg(ss.mColorArg2, ch, f.mDiffuse, cur, tex, st.mTFactor), cur[3], cur[ch]));
        next[3] = alphaOn ? static_cast<uint8_t>(StageOp(ss.mAlphaOp,
                                                         StageArg(ss.mAlphaArg1, 3, f.mDiffuse, cur, tex, st.mTFactor),
                                                         StageArg(ss.mAlphaArg2, 3, f.mDiffuse, cur, tex, st.mTFactor),
                                                         cur[3], cur[3]))
                          : cur[3];
        memcpy(cur, next, 4);
    }
    memcpy(out, cur, 4);
}

// ---------------------------------------------------------------------------
// The effect's pixel programs (float arithmetic as a pixel shader does it).

float Saturate(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

uint8_t ToByte(float x) { return static_cast<uint8_t>(Saturate(x) * 255.0f + 0.5f); }

// A sampler of the program: 0 in every channel without a texture.
void ProgramSample(const PassConstants& k, int32_t slot, int64_t u, int64_t v, float out[4])
{
    const Texture* t = k.mTextures[slot];
    if (t == nullptr) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    uint8_t px[4];
    SampleSurface(*t->mLevel, k.mFilters[slot], u, v, px);
    for (int32_t ch = 0; ch < 4; ++ch) out[ch] = px[ch] / 255.0f;
}

float Fraction(float x) { return x - std::floor(x); }

// Cubic convolution with a = -1.
float CubicWeight(float d)
{
    d = std::fabs(d);
    if (d <= 1.0f) return d * d * d - 2.0f * d * d + 1.0f;
    if (d < 2.0f) return -d * d * d + 5.0f * d * d - 8.0f * d + 4.0f;
    return 0.0f;
}

void RunProgram(const Context& c, const PixelProgram& p, const Fragment& f, uint8_t out[4])
{
    const PassConstants& k = p.mConst;
    auto uv = [&](int32_t set, int32_t axis) { return set < c.mTexSets ? f.mUv[set][axis] : int64_t{0}; };
    float r[4] = {0, 0, 0, 0};
    switch (p.mProgram) {
    case 0: {  // cross-fade
        float t1[4], t2[4];
        ProgramSample(k, 0, uv(0, 0), uv(0, 1), t1);
        ProgramSample(k, 1, uv(0, 0), uv(0, 1), t2);
        const float inverse = 1.0f - k.mFade;
        for (int32_t ch = 0; ch < 4; ++ch) r[ch] = t1[ch] * inverse + t2[ch] * k.mFade;
        r[3] *= k.mAlpha;
        break;
    }
    case 1: {  // rule transition
        float t1[4], t2[4];
        ProgramSample(k, 0, uv(0, 0), uv(0, 1), t1);
        ProgramSample(k, 1, uv(0, 0), uv(0, 1), t2);
        r[0] = t1[0];
        r[1] = t1[1];
        r[2] = t1[2];
        r[3] = t1[3] * Saturate((k.mFade - 0.5f * t2[2]) * k.mFade2) * k.mAlpha;
        break;
    }
    case 2: {  // sharpened bilinear from four taps one texel apart
        float s[4][4];
        for (int32_t i = 0; i < 4; ++i) ProgramSample(k, 2, uv(i, 0), uv(i, 1), s[i]);
        const float wx = Saturate((Fraction(static_cast<float>(uv(0, 0) / kUvScale) * k.mTexSize[0]) - 0.5f) *
                                      k.mSharpN[0] +
                                  0.5f);
        const float wy = Saturate((Fraction(static_cast<float>(uv(0, 1) / kUvScale) * k.mTexSize[1]) - 0.5f) *
                                      k.mSharpN[1] +
                                  0.5f);
        for (int32_t ch = 0; ch < 4; ++ch) {
            const float top = s[0][ch] + (s[1][ch] - s[0][ch]) * wx;
            const float bottom = s[2][ch] + (s[3][ch] - s[2][ch]) * wx;
            r[ch] = top + (bottom - top) * wy;
        }
        break;
    }
    case 3: {  // bicubic: columns -1 and 0 from sets 2r and 2r + 1, columns 1 and 2 shifted
        const float tx = Fraction(static_cast<float>(uv(0, 0) / kUvScale) * k.mTexSize[0]);
        const float ty = Fraction(static_cast<float>(uv(0, 1) / kUvScale) * k.mTexSize[1]);
        const float wx[4] = {CubicWeight(1.0f + tx), CubicWeight(tx), CubicWeight(1.0f - tx), CubicWeight(2.0f - tx)};
        const float wy[4] = {CubicWeight(1.0f + ty), CubicWeight(ty), CubicWeight(1.0f - ty), CubicWeight(2.0f - ty)};
        const int64_t shiftU = std::llround(static_cast<double>(k.mTexDiffU[0]) * kUvScale);
        const int64_t shiftV = std::llround(static_cast<double>(k.mTexDiffU[1]) * kUvScale);
        for (int32_t row = 0; row < 4; ++row) {
            for (int32_t col = 0; col < 4; ++col) {
                const int32_t set = row * 2 + (col & 1);
                const bool shifted = col >= 2;
                float s[4];
                ProgramSample(k, 2, uv(set, 0) + (shifted ? shiftU : 0), uv(set, 1) + (shifted ? shiftV : 0), s);
                const float w = wx[col] * wy[row];
                for (int32_t ch = 0; ch < 4; ++ch) r[ch] += s[ch] * w;
            }
        }
        break;
    }
    default: break;
    }
    for (int32_t ch = 0; ch < 4; ++ch) out[ch] = ToByte(r[ch]);
}

// ---------------------------------------------------------------------------
// The blend unit.

uint32_t BlendFactor(uint32_t factor, int32_t ch, const uint8_t* src, const uint8_t* dst)
{
    const bool alpha = ch == 3;
    switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 255;
    case D3DBLEND_SRCCOLOR: return alpha ? src[3] : src[ch];
    case D3DBLEND_INVSRCCOLOR: return 255u - (alpha ? src[3] : src[ch]);
    case D3DBLEND_SRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA: return 255u - src[3];
    case D3DBLEND_INVDESTCOLOR: return 255u - (alpha ? dst[3] : dst[ch]);
    default: return 0;
    }
}

void BlendInto(const DrawState& st, uint32_t x, uint32_t y, const uint8_t src[4])
{
    Surface& t = *st.mTarget;
    if (!st.mBlend) {
        WritePixel(t, x, y, src);
        return;
    }
    uint8_t dst[4];
    ReadPixel(t, x, y, dst);
    uint8_t out[4];
    for (int32_t ch = 0; ch < 4; ++ch) {
        const int32_t s = src[ch] * static_cast<int32_t>(BlendFactor(st.mSrcBlend, ch, src, dst));
        const int32_t d = dst[ch] * static_cast<int32_t>(BlendFactor(st.mDestBlend, ch, src, dst));
        int32_t v;
        switch (st.mBlendOp) {
        case D3DBLENDOP_REVSUBTRACT: v = d - s; v = v < 0 ? 0 : static_cast<int32_t>(Div255(static_cast<uint32_t>(v))); break;
        case D3DBLENDOP_MIN: v = src[ch] < dst[ch] ? src[ch] : dst[ch]; break;
        case D3DBLENDOP_MAX: v = src[ch] > dst[ch] ? src[ch] : dst[ch]; break;
        default: v = static_cast<int32_t>(Div255(static_cast<uint32_t>(s + d))); break;
        }
        out[ch] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    WritePixel(t, x, y, out);
}

void ShadePixel(Context& c, uint32_t x, uint32_t y, const Fragment& f)
{
    uint8_t src[4];
    if (c.mSt->mShader != nullptr) {
        RunProgram(c, *c.mSt->mShader, f, src);
    } else {
        RunStages(c, f, src);
    }
    BlendInto(*c.mSt, x, y, src);
    ++c.mPixels;
}

void FragmentFromAttrs(const Context& c, const int64_t* a, Fragment& f)
{
    for (int32_t ch = 0; ch < 4; ++ch) f.mDiffuse[ch] = ChannelFromAttr(a[ch]);
    for (int32_t s = 0; s < c.mTexSets; ++s) {
        f.mUv[s][0] = a[4 + 2 * s];
        f.mUv[s][1] = a[5 + 2 * s];
    }
}

// ---------------------------------------------------------------------------
// Triangles.

struct Edge {
    int64_t mDx;
    int64_t mDy;
    int64_t mX;
    int64_t mY;
    int64_t mBias;  // 0 for a top or left edge, -1 otherwise

    int64_t At(int64_t sx, int64_t sy) const { return mDx * (sy - mY) - mDy * (sx - mX); }
};

Edge MakeEdge(const SnapVertex& p, const SnapVertex& q)
{
    Edge e;
    e.mDx = q.mX - p.mX;
    e.mDy = q.mY - p.mY;
    e.mX = p.mX;
    e.mY = p.mY;
    const bool top = e.mDy == 0 && e.mDx > 0;
    const bool left = e.mDy < 0;
    e.mBias = (top || left) ? 0 : -1;
    return e;
}

void DrawTriangle(Context& c, const SnapVertex* a, const SnapVertex* b, const SnapVertex* cc)
{
    if (!a->mValid || !b->mValid || !cc->mValid) return;
    const DrawState& st = *c.mSt;
    int64_t area = (b->mX - a->mX) * (cc->mY - a->mY) - (b->mY - a->mY) * (cc->mX - a->mX);
    if (area == 0) return;
    // Positive area runs clockwise on the screen.
    if ((st.mCull == D3DCULL_CW && area > 0) || (st.mCull == D3DCULL_CCW && area < 0)) return;
    if (area < 0) {
        std::swap(b, cc);
        area = -area;
    }
    ++TheControls().mCounters.mTriangles;
    const SnapVertex* v[3] = {a, b, cc};
    // Edge i lies opposite vertex i; its function is vertex i's weight.
    const Edge e[3] = {MakeEdge(*b, *cc), MakeEdge(*cc, *a), MakeEdge(*a, *b)};

    const int64_t minX = std::min({a->mX, b->mX, cc->mX});
    const int64_t maxX = std::max({a->mX, b->mX, cc->mX});
    const int64_t minY = std::min({a->mY, b->mY, cc->mY});
    const int64_t maxY = std::max({a->mY, b->mY, cc->mY});
    const int64_t px0 = std::max<int64_t>(CeilDiv(minX, kOne), 0);
    const int64_t px1 = std::min<int64_t>(static_cast<int64_t>(FloorDiv(maxX, kOne)), st.mTarget->mWidth - 1);
    const int64_t py0 = std::max<int64_t>(CeilDiv(minY, kOne), 0);
    const int64_t py1 = std::min<int64_t>(static_cast<int64_t>(FloorDiv(maxY, kOne)), st.mTarget->mHeight - 1);
    if (px0 > px1 || py0 > py1) return;

    // Attributes: constant ones keep their value, the others step exactly
    // as quotient and remainder of (sum of weight x value) / area.
    bool varies[kMaxAttrs];
    Wide stepQ[kMaxAttrs], stepR[kMaxAttrs];
    for (int32_t k = 0; k < c.mAttrs; ++k) {
        varies[k] = !(a->mA[k] == b->mA[k] && a->mA[k] == cc->mA[k]);
        if (!varies[k]) continue;
        Wide step = 0;
        for (int32_t i = 0; i < 3; ++i) step += static_cast<Wide>(-e[i].mDy * kOne) * v[i]->mA[k];
        stepQ[k] = FloorDiv(step, area);
        stepR[k] = step - stepQ[k] * area;
    }
    int64_t attr[kMaxAttrs];
    Wide q[kMaxAttrs], r[kMaxAttrs];
    for (int32_t k = 0; k < c.mAttrs; ++k)
        if (!varies[k]) attr[k] = a->mA[k];
    Fragment f;
    for (int64_t py = py0; py <= py1; ++py) {
        const int64_t sy = py * kOne;
        int64_t w[3];
        for (int32_t i = 0; i < 3; ++i) w[i] = e[i].At(px0 * kOne, sy);
        auto covered = [&] { return w[0] + e[0].mBias >= 0 && w[1] + e[1].mBias >= 0 && w[2] + e[2].mBias >= 0; };
        auto step = [&] {
            for (int32_t i = 0; i < 3; ++i) w[i] -= e[i].mDy * kOne;
        };
        int64_t px = px0;
        while (px <= px1 && !covered()) {
            step();
            ++px;
        }
        if (px > px1) continue;
        for (int32_t k = 0; k < c.mAttrs; ++k) {
            if (!varies[k]) continue;
            Wide n = 0;
            for (int32_t i = 0; i < 3; ++i) n += static_cast<Wide>(w[i]) * v[i]->mA[k];
            q[k] = FloorDiv(n, area);
            r[k] = n - q[k] * area;
        }
        // A row of a triangle is one run of covered pixels.
        while (px <= px1 && covered()) {
            for (int32_t k = 0; k < c.mAttrs; ++k)
                if (varies[k]) attr[k] = static_cast<int64_t>(q[k]);
            FragmentFromAttrs(c, attr, f);
            ShadePixel(c, static_cast<uint32_t>(px), static_cast<uint32_t>(py), f);
            step();
            ++px;
            for (int32_t k = 0; k < c.mAttrs; ++k) {
                if (!varies[k]) continue;
                q[k] += stepQ[k];
                r[k] += stepR[k];
                if (r[k] >= area) {
                    r[k] -= area;
                    ++q[k];
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The fast path: a strip of four vertices on the corners of an upright
// rectangle (the two triangles meet on a diagonal) whose attributes each
// depend on x only, on y only, or on neither. Every pixel gets the exact
// value the triangles' interpolation gives, so the bytes are the same.

enum class Dependence : uint8_t { None, OnX, OnY };

bool DrawFastQuad(Context& c, const SnapVertex* v)
{
    const DrawState& st = *c.mSt;
    if (st.mCull != D3DCULL_NONE) return false;
    for (int32_t i = 0; i < 4; ++i)
        if (!v[i].mValid) return false;
    const int64_t xl = std::min({v[0].mX, v[1].mX, v[2].mX, v[3].mX});
    const int64_t xr = std::max({v[0].mX, v[1].mX, v[2].mX, v[3].mX});
    const int64_t yt = std::min({v[0].mY, v[1].mY, v[2].mY, v[3].mY});
    const int64_t yb = std::max({v[0].mY, v[1].mY, v[2].mY, v[3].mY});
    if (xl == xr || yt == yb) return false;
    // Corner index: bit 0 right, bit 1 bottom.
    const SnapVertex* corner[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        if ((v[i].mX != xl && v[i].mX != xr) || (v[i].mY != yt && v[i].mY != yb)) return false;
        const int32_t k = (v[i].mX == xr ? 1 : 0) | (v[i].mY == yb ? 2 : 0);
        if (corner[k] != nullptr) return false;
        corner[k] = &v[i];
    }
    // The shared edge v1-v2 must be a diagonal.
    if (v[1].mX == v[2].mX || v[1].mY == v[2].mY) return false;

    Dependence dep[kMaxAttrs];
    for (int32_t k = 0; k < c.mAttrs; ++k) {
        const int64_t lt = corner[0]->mA[k], rt = corner[1]->mA[k], lb = corner[2]->mA[k], rb = corner[3]->mA[k];
        if (lt == rt && lt == lb && lt == rb) {
            dep[k] = Dependence::None;
        } else if (lt == lb && rt == rb) {
            dep[k] = Dependence::OnX;
        } else if (lt == rt && lb == rb) {
            dep[k] = Dependence::OnY;
        } else {
            return false;
        }
    }
    // Left and top edges are inside, right and bottom ones outside.
    const int64_t px0 = std::max<int64_t>(CeilDiv(xl, kOne), 0);
    const int64_t px1 = std::min<int64_t>(CeilDiv(xr, kOne) - 1, st.mTarget->mWidth - 1);
    const int64_t py0 = std::max<int64_t>(CeilDiv(yt, kOne), 0);
    const int64_t py1 = std::min<int64_t>(CeilDiv(yb, kOne) - 1, st.mTarget->mHeight - 1);
    ++TheControls().mCounters.mFastQuads;
    if (px0 > px1 || py0 > py1) return true;

    const size_t cols = static_cast<size_t>(px1 - px0 + 1);
    const size_t rows = static_cast<size_t>(py1 - py0 + 1);
    std::vector<int64_t> colValues(cols * c.mAttrs), rowValues(rows * c.mAttrs);
    for (int32_t k = 0; k < c.mAttrs; ++k) {
        if (dep[k] == Dependence::OnX) {
            const Wide a0 = corner[0]->mA[k], a1 = corner[1]->mA[k];
            for (size_t i = 0; i < cols; ++i) {
                const int64_t sx = (px0 + static_cast<int64_t>(i)) * kOne;
                colValues[i * c.mAttrs + k] = static_cast<int64_t>(FloorDiv(a0 * (xr - sx) + a1 * (sx - xl), xr - xl));
            }
        } else if (dep[k] == Dependence::OnY) {
            const Wide a0 = corner[0]->mA[k], a1 = corner[2]->mA[k];
            for (size_t j = 0; j < rows; ++j) {
                const int64_t sy = (py0 + static_cast<int64_t>(j)) * kOne;
                rowValues[j * c.mAttrs + k] = static_cast<int64_t>(FloorDiv(a0 * (yb - sy) + a1 * (sy - yt), yb - yt));
            }
        }
    }
    int64_t attr[kMaxAttrs];
    Fragment f;
    for (size_t j = 0; j < rows; ++j) {
        for (size_t i = 0; i < cols; ++i) {
            for (int32_t k = 0; k < c.mAttrs; ++k) {
                switch (dep[k]) {
                case Dependence::None: attr[k] = corner[0]->mA[k]; break;
                case Dependence::OnX: attr[k] = colValues[i * c.mAttrs + k]; break;
                case Dependence::OnY: attr[k] = rowValues[j * c.mAttrs + k]; break;
                }
            }
            FragmentFromAttrs(c, attr, f);
            ShadePixel(c, static_cast<uint32_t>(px0 + static_cast<int64_t>(i)),
                       static_cast<uint32_t>(py0 + static_cast<int64_t>(j)), f);
        }
    }
    return true;
}

}  // namespace

void RasterDraw(const DrawState& st, const RasterVertex* v, int32_t vertexCount, bool strip, int32_t texSets)
{
    Context c;
    c.mSt = &st;
    c.mTexSets = texSets;
    c.mAttrs = 4 + 2 * texSets;
    std::vector<SnapVertex> s(static_cast<size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i) {
        SnapVertex& o = s[i];
        o.mValid = std::isfinite(v[i].mX) && std::isfinite(v[i].mY);
        o.mX = o.mValid ? SnapCoordinate(v[i].mX) : 0;
        o.mY = o.mValid ? SnapCoordinate(v[i].mY) : 0;
        const uint32_t d = v[i].mDiffuse;
        // B, G, R, A.
        for (int32_t ch = 0; ch < 4; ++ch) o.mA[ch] = static_cast<int64_t>((d >> (8 * ch)) & 0xFF) << kColourShift;
        for (int32_t t = 0; t < texSets; ++t) {
            o.mA[4 + 2 * t] = SnapUv(v[i].mUv[t][0]);
            o.mA[5 + 2 * t] = SnapUv(v[i].mUv[t][1]);
        }
    }
    if (strip && vertexCount == 4 && TheControls().mFastPath && DrawFastQuad(c, s.data())) {
        TheControls().mCounters.mPixels += c.mPixels;
        return;
    }
    if (strip) {
        for (int32_t i = 0; i + 2 < vertexCount; ++i) {
            // Odd triangles of a strip keep the winding of the first.
            if ((i & 1) == 0) {
                DrawTriangle(c, &s[i], &s[i + 1], &s[i + 2]);
            } else {
                DrawTriangle(c, &s[i + 1], &s[i], &s[i + 2]);
            }
        }
    } else {
        for (int32_t i = 0; i + 2 < vertexCount; i += 3) DrawTriangle(c, &s[i], &s[i + 1], &s[i + 2]);
    }
    TheControls().mCounters.mPixels += c.mPixels;
}

}  // namespace gpu
