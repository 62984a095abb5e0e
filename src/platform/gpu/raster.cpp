// The rasteriser of the software Direct3D device: triangle set-up in fixed
// point, the top-left fill rule, exact affine interpolation, texture
// sampling, the fixed-function stages, the effect's pixel programs and the
// blend unit. Unrotated quads take a fast path that computes the same
// attribute values column by column and row by row.
#include <algorithm>
#include <atomic>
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
// The bound also keeps the integer maths in range: snapped positions stay within 2^28, their
// differences within 2^29, and the difference of two products in DrawTriangle within 2^59, which
// still fits an int64_t.
constexpr double kGuard = 1048576.0;     // positions are kept within +-2^20 pixels
constexpr double kUvScale = 16777216.0;  // texture coordinates in 2^-24
// A snapped coordinate is at most 2^39 in size, so Sample can multiply it by a texture side
// shorter than 2^24 texels without overflowing 64 bits.
constexpr double kUvLimit = 32768.0;
constexpr int32_t kColourShift = 16;     // colours interpolate with 16 fraction bits
constexpr int32_t kMaxAttrs = 4 + 2 * kTexSets;

// A vertex in fixed point. mA holds B, G, R, A with 16 fraction bits, then a u, v pair for each
// set the draw reads, packed in the order of Context::mSets. Pair k is therefore not necessarily
// texture set k.
struct SnapVertex {
    int64_t mX;
    int64_t mY;
    bool mValid;
    int64_t mA[kMaxAttrs];
};

// Rounds towards minus infinity, where the built-in division rounds towards zero: -7 / 2 gives -3
// here corrected to -4. With a positive d the remainder n - q * d then lies in 0..d-1, which the
// attribute stepping in DrawTriangle relies on. d must not be zero.
Wide FloorDiv(Wide n, Wide d)
{
    Wide q = n / d;
    if (n % d != 0 && ((n < 0) != (d < 0))) --q;
    return q;
}

// Negating before and after turns the floor into a ceiling. A left edge at 1.5 pixels is 384, and
// CeilDiv(384, 256) gives 2, the first whole pixel position at or beyond it.
int64_t CeilDiv(int64_t n, int64_t d) { return -static_cast<int64_t>(FloorDiv(-n, d)); }

// Expects a finite number: a NaN passes both range tests unchanged and would reach llround, so
// RasterDraw checks the position first. As an example, 10.3 becomes 2636.8 and snaps to 2637.
int64_t SnapCoordinate(float f)
{
    double d = f;
    if (d < -kGuard) d = -kGuard;
    if (d > kGuard) d = kGuard;
    return std::llround(d * kOne);
}

// A coordinate that is not finite becomes 0 and the vertex stays usable, whereas a position that
// is not finite invalidates its vertex. 0.5 becomes 8388608.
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
    // Indexed by the real set number, unlike the packed pairs in SnapVertex::mA; FragmentFromAttrs
    // maps one to the other.
    int64_t mUv[kTexSets][2];       // 2^-24 units; only the sets the draw reads
};

// A texture as the pipeline reads it.
struct TexView {
    const uint8_t* mBits = nullptr;
    uint32_t mW = 0;
    uint32_t mH = 0;
    uint32_t mPitch = 0;
    D3DFORMAT mFormat = D3DFMT_A8R8G8B8;
    uint32_t mFilter = D3DTEXF_POINT;
};

// The view borrows the surface's storage, so the texture must be non-null and its bits must stay
// in place while the view is used. Both callers test the pointer first.
TexView ViewOf(const Texture* t, uint32_t filter)
{
    TexView v;
    const Surface& s = *t->mLevel;
    v.mBits = s.mBits.data();
    v.mW = s.mWidth;
    v.mH = s.mHeight;
    v.mPitch = s.mPitch;
    v.mFormat = s.mFormat;
    v.mFilter = filter;
    return v;
}

// A stage that runs: its operations and, when it reads one, its texture.
struct StagePlan {
    StageState mState;
    bool mAlphaOn;
    bool mReadsTexture;
    int32_t mSet;  // texture-coordinate set, -1: none in the vertices (reads (0, 0))
    TexView mTexture;
};

// Everything one draw needs, worked out once.
struct Context {
    const DrawState* mSt;
    int32_t mTexSets;                 // sets the vertices carry
    int32_t mSetCount = 0;            // sets the draw reads, ascending
    int32_t mSets[kTexSets] = {};
    int32_t mAttrs = 4;               // colour, then u and v of each read set
    int32_t mStageCount = 0;
    StagePlan mStages[kStages];
    uint8_t mTFactor[4];
    const PixelProgram* mProgram;
    TexView mProgramTex[3];
    bool mProgramHasTex[3] = {};
    uint8_t* mBits;
    uint32_t mPitch;
    uint32_t mBpp;
    D3DFORMAT mFormat;
    // The row callback in DrawTriangle adds its own count once at its end, and an atomic keeps the
    // total right even if row ranges run at the same time.
    std::atomic<int64_t> mPixels{0};
};

// Adds half a unit before dropping the fraction, so 127.5, held as 8355840, becomes 128. The clamp
// keeps the cast to a byte from wrapping.
uint8_t ChannelFromAttr(int64_t a)
{
    const int64_t v = (a + (1 << (kColourShift - 1))) >> kColourShift;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// ---------------------------------------------------------------------------
// Texture sampling.

int64_t ClampIndex(int64_t i, uint32_t n) { return i < 0 ? 0 : (i >= static_cast<int64_t>(n) ? n - 1 : i); }

// x and y must already lie inside the texture, as nothing is checked here; Sample clamps them
// first. The 32-bit format is already in B, G, R, A byte order and skips the conversion.
inline void Texel(const TexView& t, uint32_t x, uint32_t y, uint8_t out[4])
{
    if (t.mFormat == D3DFMT_A8R8G8B8) {
        memcpy(out, t.mBits + static_cast<size_t>(y) * t.mPitch + static_cast<size_t>(x) * 4, 4);
        return;
    }
    LoadPixel(t.mFormat, t.mBits + static_cast<size_t>(y) * t.mPitch + static_cast<size_t>(x) * BytesPerPixel(t.mFormat),
              out);
}

// Reads one texel for the point filter and blends four for any other filter value. Coordinates
// outside the texture stick to the border texel instead of wrapping round.
void Sample(const TexView& t, int64_t u, int64_t v, uint8_t out[4])
{
    // With a width of 4, u = 0.6 gives 2.4 and the point filter takes texel 2, while u = 1.0 gives
    // 4 and is clamped to texel 3. The right shifts round down for negative values too, so a spot
    // just left of the texture becomes -1 and not 0.
    const int64_t su = u * t.mW;  // texel space, 2^-24
    const int64_t sv = v * t.mH;
    if (t.mFilter == D3DTEXF_POINT) {
        Texel(t, static_cast<uint32_t>(ClampIndex(su >> 24, t.mW)), static_cast<uint32_t>(ClampIndex(sv >> 24, t.mH)),
              out);
        return;
    }
    // Texel centres at (i + 0.5) / size: shift by half a texel.
    const int64_t x = su - (int64_t{1} << 23);
    const int64_t y = sv - (int64_t{1} << 23);
    // The top eight fraction bits are the weights of the right and lower texels. With a width of
    // 4, u = 0.5 lies at 2.0, or 1.5 after the half-texel shift, so x0 is 1, x1 is 2 and fx is
    // 128: an even mix.
    const uint32_t fx = static_cast<uint32_t>((x >> 16) & 0xFF);
    const uint32_t fy = static_cast<uint32_t>((y >> 16) & 0xFF);
    // Each neighbour is clamped by itself. At u = 0 the indices are -1 and 0, both of which become
    // 0, so the border texel is mixed with itself and keeps its colour.
    const uint32_t x0 = static_cast<uint32_t>(ClampIndex(x >> 24, t.mW));
    const uint32_t x1 = static_cast<uint32_t>(ClampIndex((x >> 24) + 1, t.mW));
    const uint32_t y0 = static_cast<uint32_t>(ClampIndex(y >> 24, t.mH));
    const uint32_t y1 = static_cast<uint32_t>(ClampIndex((y >> 24) + 1, t.mH));
    if (t.mFormat == D3DFMT_A8R8G8B8) {
        // The same arithmetic two channels at a time: channels 0 and 2, then
        // 1 and 3, in the 32-bit halves of one word (no half overflows).
        const uint8_t* row0 = t.mBits + static_cast<size_t>(y0) * t.mPitch;
        const uint8_t* row1 = t.mBits + static_cast<size_t>(y1) * t.mPitch;
        uint32_t p00, p10, p01, p11;
        memcpy(&p00, row0 + static_cast<size_t>(x0) * 4, 4);
        memcpy(&p10, row0 + static_cast<size_t>(x1) * 4, 4);
        memcpy(&p01, row1 + static_cast<size_t>(x0) * 4, 4);
        memcpy(&p11, row1 + static_cast<size_t>(x1) * 4, 4);
        // Puts channel 0 in the low half and channel 2 in the high half of a 64-bit word, so one
        // multiplication weights both. The lambda after it does the same for channels 1 and 3.
        const auto even = [](uint32_t p) { return (p & 0xFFu) | (static_cast<uint64_t>((p >> 16) & 0xFFu) << 32); };
        const auto odd = [](uint32_t p) { return ((p >> 8) & 0xFFu) | (static_cast<uint64_t>(p >> 24) << 32); };
        const auto mix = [&](uint64_t a00, uint64_t a10, uint64_t a01, uint64_t a11) {
            const uint64_t top = a00 * (256 - fx) + a10 * fx;
            const uint64_t bottom = a01 * (256 - fx) + a11 * fx;
            // The four weights add up to 65536, and 32768 in each half rounds the later shift by
            // 16. The largest half is 255 * 65536 + 32768 = 16744448, well below 2^32, so nothing
            // carries from the low channel into the high one.
            return top * (256 - fy) + bottom * fy + (uint64_t{32768} | (uint64_t{32768} << 32));
        };
        const uint64_t e = mix(even(p00), even(p10), even(p01), even(p11));
        const uint64_t o = mix(odd(p00), odd(p10), odd(p01), odd(p11));
        out[0] = static_cast<uint8_t>(e >> 16);
        out[1] = static_cast<uint8_t>(o >> 16);
        out[2] = static_cast<uint8_t>(e >> 48);
        out[3] = static_cast<uint8_t>(o >> 48);
        return;
    }
    // Other formats are unpacked by Texel and mixed one channel at a time, with the same weights
    // and rounding as the packed path above. A change to one path has to be made in the other.
    uint8_t c00[4], c10[4], c01[4], c11[4];
    Texel(t, x0, y0, c00);
    Texel(t, x1, y0, c10);
    Texel(t, x0, y1, c01);
    Texel(t, x1, y1, c11);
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
    // These cases must agree with the ones in StageOpChannels that use an argument. If a reading
    // operation were missing here, PrepareContext would set up no texture view and the stage would
    // work with zeros. Operations not listed pass the current value on, so they read no texture.
    switch (op) {
    case D3DTOP_SELECTARG1: return arg1 == D3DTA_TEXTURE;
    case D3DTOP_SELECTARG2: return arg2 == D3DTA_TEXTURE;
    case D3DTOP_MODULATE:
    case D3DTOP_BLENDCURRENTALPHA: return arg1 == D3DTA_TEXTURE || arg2 == D3DTA_TEXTURE;
    default: return false;
    }
}

// The four bytes an argument names; null for one the device does not have (zero).
inline const uint8_t* StageArg(uint32_t arg, const uint8_t* diffuse, const uint8_t* current, const uint8_t* tex,
                               const uint8_t* tfactor)
{
    switch (arg) {
    case D3DTA_DIFFUSE: return diffuse;
    case D3DTA_CURRENT: return current;
    case D3DTA_TEXTURE: return tex;
    case D3DTA_TFACTOR: return tfactor;
    default: return nullptr;
    }
}

// Channels first..last of an operation into next.
inline void StageOpChannels(uint32_t op, const uint8_t* a1, const uint8_t* a2, const uint8_t* cur, int32_t first,
                            int32_t last, uint8_t* next)
{
    static const uint8_t kZero[4] = {0, 0, 0, 0};
    if (a1 == nullptr) a1 = kZero;
    if (a2 == nullptr) a2 = kZero;
    // Taken from cur, the result of the previous stage. The colour operation of a stage therefore
    // blends by the incoming alpha, not by the one the same stage is about to produce.
    const uint32_t alpha = cur[3];
    switch (op) {
    case D3DTOP_SELECTARG1:
        for (int32_t ch = first; ch <= last; ++ch) next[ch] = a1[ch];
        break;
    case D3DTOP_SELECTARG2:
        for (int32_t ch = first; ch <= last; ++ch) next[ch] = a2[ch];
        break;
    case D3DTOP_MODULATE:
        for (int32_t ch = first; ch <= last; ++ch) next[ch] = static_cast<uint8_t>(Div255(a1[ch] * static_cast<uint32_t>(a2[ch])));
        break;
    // The two weights add up to 255. With a1 = 200, a2 = 100 and a current alpha of 51 the sum is
    // 200 * 51 + 100 * 204 = 30600, which over 255 is 120.
    case D3DTOP_BLENDCURRENTALPHA:
        for (int32_t ch = first; ch <= last; ++ch)
            next[ch] = static_cast<uint8_t>(Div255(a1[ch] * alpha + a2[ch] * (255 - alpha)));
        break;
    default:
        for (int32_t ch = first; ch <= last; ++ch) next[ch] = cur[ch];
        break;
    }
}

void RunStages(const Context& c, const Fragment& f, uint8_t out[4])
{
    // The stages write each other's inputs byte by byte into two buffers in
    // turn, started so that the last stage writes out; no copy of the four
    // bytes as a whole between stages (a word read of bytes just written
    // stalls the processor).
    uint8_t other[4];
    uint8_t* const buffers[2] = {out, other};
    // Starting at the parity of the stage count makes the last write land in out. Two stages start
    // in out, go to other and come back; one stage starts in other; with none, the diffuse colour
    // is written straight to out and is the result.
    int32_t k = c.mStageCount & 1;
    uint8_t* cur = buffers[k];
    for (int32_t ch = 0; ch < 4; ++ch) cur[ch] = f.mDiffuse[ch];
    for (int32_t i = 0; i < c.mStageCount; ++i) {
        const StagePlan& p = c.mStages[i];
        const StageState& ss = p.mState;
        // Stays zero for a stage that reads no texture, so the pointer handed to StageArg is valid
        // in either case.
        uint8_t tex[4] = {0, 0, 0, 0};
        if (p.mReadsTexture) {
            const int64_t u = p.mSet >= 0 ? f.mUv[p.mSet][0] : 0;
            const int64_t v = p.mSet >= 0 ? f.mUv[p.mSet][1] : 0;
            Sample(p.mTexture, u, v, tex);
        }
        uint8_t* next = buffers[k ^ 1];
        StageOpChannels(ss.mColorOp, StageArg(ss.mColorArg1, f.mDiffuse, cur, tex, c.mTFactor),
                        StageArg(ss.mColorArg2, f.mDiffuse, cur, tex, c.mTFactor), cur, 0, 2, next);
        // Both operations read cur and write next, and the buffers change places only after both
        // are done, so the order of colour and alpha does not affect the result. With alpha off
        // the incoming alpha has to be copied, because next still holds older bytes.
        if (p.mAlphaOn) {
            StageOpChannels(ss.mAlphaOp, StageArg(ss.mAlphaArg1, f.mDiffuse, cur, tex, c.mTFactor),
                            StageArg(ss.mAlphaArg2, f.mDiffuse, cur, tex, c.mTFactor), cur, 3, 3, next);
        } else {
            next[3] = cur[3];
        }
        k ^= 1;
        cur = next;
    }
}

// ---------------------------------------------------------------------------
// The effect's pixel programs (float arithmetic as a pixel shader does it).

float Saturate(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Saturate returns 0 for NaN as well, since its first comparison fails, so the cast sees a value
// between 0.5 and 255.5. 0.5 comes out as 128.
uint8_t ToByte(float x) { return static_cast<uint8_t>(Saturate(x) * 255.0f + 0.5f); }

// A sampler of the program: 0 in every channel without a texture.
void ProgramSample(const Context& c, int32_t slot, int64_t u, int64_t v, float out[4])
{
    if (!c.mProgramHasTex[slot]) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    uint8_t px[4];
    Sample(c.mProgramTex[slot], u, v, px);
    for (int32_t ch = 0; ch < 4; ++ch) out[ch] = px[ch] / 255.0f;
}

// The result is also positive for coordinates left of the texture: -0.25 gives 0.75.
float Fraction(float x) { return x - std::floor(x); }

// Cubic convolution with a = -1.
float CubicWeight(float d)
{
    // The weight is 1 at distance 0 and falls to 0 at 1 and 2, dipping below zero between them.
    // Halfway between two texels the four taps weigh -0.125, 0.625, 0.625 and -0.125, which add up
    // to 1.
    d = std::fabs(d);
    if (d <= 1.0f) return d * d * d - 2.0f * d * d + 1.0f;
    if (d < 2.0f) return -d * d * d + 5.0f * d * d - 8.0f * d + 4.0f;
    return 0.0f;
}

// Computes the pixel from textures and pass constants alone; the diffuse colour is not used.
// Results may leave 0..1, as the bicubic weights can be negative, and ToByte clamps them at the
// end. An unknown program number leaves r at zero.
void RunProgram(const Context& c, const PixelProgram& p, const Fragment& f, uint8_t out[4])
{
    const PassConstants& k = p.mConst;
    // A set the vertices do not carry was not filled in by FragmentFromAttrs, so it reads as 0
    // here. The sets each case asks for must stay within the number PrepareContext marks as used
    // for that program.
    auto uv = [&](int32_t set, int32_t axis) { return set < c.mTexSets ? f.mUv[set][axis] : int64_t{0}; };
    float r[4] = {0, 0, 0, 0};
    switch (p.mProgram) {
    case 0: {  // cross-fade
        float t1[4], t2[4];
        ProgramSample(c, 0, uv(0, 0), uv(0, 1), t1);
        ProgramSample(c, 1, uv(0, 0), uv(0, 1), t2);
        // All four channels are mixed, alpha included, and mAlpha then scales only the alpha. A
        // fade of 0.25 takes three quarters of the first texture and one quarter of the second.
        const float inverse = 1.0f - k.mFade;
        for (int32_t ch = 0; ch < 4; ++ch) r[ch] = t1[ch] * inverse + t2[ch] * k.mFade;
        r[3] *= k.mAlpha;
        break;
    }
    case 1: {  // rule transition
        float t1[4], t2[4];
        ProgramSample(c, 0, uv(0, 0), uv(0, 1), t1);
        ProgramSample(c, 1, uv(0, 0), uv(0, 1), t2);
        r[0] = t1[0];
        r[1] = t1[1];
        r[2] = t1[2];
        // The red channel of the second texture decides when a pixel appears. With mFade = 0.5 and
        // mFade2 = 2, a rule value of 0 gives (0.5 - 0) * 2 = 1 and the pixel is fully there,
        // while a value of 1 gives 0 and it is still hidden.
        r[3] = t1[3] * Saturate((k.mFade - 0.5f * t2[2]) * k.mFade2) * k.mAlpha;
        break;
    }
    case 2: {  // sharpened bilinear from four taps one texel apart
        float s[4][4];
        for (int32_t i = 0; i < 4; ++i) ProgramSample(c, 2, uv(i, 0), uv(i, 1), s[i]);
        // The fraction of the texel position is stretched about its middle and clamped, so a
        // larger factor narrows the soft zone between texels. A fraction of 0.6 with a factor of 4
        // becomes 0.1 * 4 + 0.5 = 0.9; a factor of 1 leaves it unchanged.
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
        // The taps sit at -1, 0, 1 and 2 texels from the base texel, so their distances from the
        // sample point are 1 + t, t, 1 - t and 2 - t.
        const float wx[4] = {CubicWeight(1.0f + tx), CubicWeight(tx), CubicWeight(1.0f - tx), CubicWeight(2.0f - tx)};
        const float wy[4] = {CubicWeight(1.0f + ty), CubicWeight(ty), CubicWeight(1.0f - ty), CubicWeight(2.0f - ty)};
        // The offset is a fraction of the texture and has to be brought to the 2^-24 units of the
        // coordinates it is added to.
        const int64_t shiftU = std::llround(static_cast<double>(k.mTexDiffU[0]) * kUvScale);
        const int64_t shiftV = std::llround(static_cast<double>(k.mTexDiffU[1]) * kUvScale);
        for (int32_t row = 0; row < 4; ++row) {
            for (int32_t col = 0; col < 4; ++col) {
                // Eight coordinate sets serve sixteen taps: row 1 uses sets 2 and 3 for columns 0
                // and 1, and the same two sets moved by the shift for columns 2 and 3.
                const int32_t set = row * 2 + (col & 1);
                const bool shifted = col >= 2;
                float s[4];
                ProgramSample(c, 2, uv(set, 0) + (shifted ? shiftU : 0), uv(set, 1) + (shifted ? shiftV : 0), s);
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

// The four factors (B, G, R, A) of a blend factor.
inline void BlendFactors(uint32_t factor, const uint8_t* src, const uint8_t* dst, uint32_t out[4])
{
    // 255 stands for a factor of one, and the result is divided by 255 later in BlendInto. Alpha
    // gets its factor from the same setting as the colours. A source alpha of 64 gives 191 for the
    // inverse factor. A factor without a case counts as zero.
    switch (factor) {
    case D3DBLEND_ZERO: out[0] = out[1] = out[2] = out[3] = 0; return;
    case D3DBLEND_ONE: out[0] = out[1] = out[2] = out[3] = 255; return;
    case D3DBLEND_SRCCOLOR:
        for (int32_t ch = 0; ch < 4; ++ch) out[ch] = src[ch];
        return;
    case D3DBLEND_INVSRCCOLOR:
        for (int32_t ch = 0; ch < 4; ++ch) out[ch] = 255u - src[ch];
        return;
    case D3DBLEND_SRCALPHA: out[0] = out[1] = out[2] = out[3] = src[3]; return;
    case D3DBLEND_INVSRCALPHA: out[0] = out[1] = out[2] = out[3] = 255u - src[3]; return;
    case D3DBLEND_INVDESTCOLOR:
        for (int32_t ch = 0; ch < 4; ++ch) out[ch] = 255u - dst[ch];
        return;
    default: out[0] = out[1] = out[2] = out[3] = 0; return;
    }
}

// The blend's result is gathered in a word and stored whole: copying bytes
// just written one by one stalls the processor.
inline void StoreBlended(const Context& c, uint8_t* p, uint32_t packed)
{
    // packed holds B in its lowest byte and A in its highest. A 16-bit pixel cannot take the word
    // as it is, so it is split into bytes again for StorePixel; the other formats are written as
    // four bytes.
    if (c.mFormat == D3DFMT_A4R4G4B4) {
        const uint8_t px[4] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                               static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
        StorePixel(c.mFormat, p, px);
        return;
    }
    // The byte without a meaning in this format is filled with 0xFF, whatever alpha the blend
    // worked out.
    if (c.mFormat == D3DFMT_X8R8G8B8) packed |= 0xFF000000u;
    memcpy(p, &packed, 4);
}

inline void BlendInto(const Context& c, uint32_t x, uint32_t y, const uint8_t src[4])
{
    const DrawState& st = *c.mSt;
    uint8_t* p = c.mBits + static_cast<size_t>(y) * c.mPitch + static_cast<size_t>(x) * c.mBpp;
    // Without blending the old pixel is not read at all, so the source replaces it including its
    // alpha.
    if (!st.mBlend) {
        StorePixel(c.mFormat, p, src);
        return;
    }
    uint8_t dst[4];
    LoadPixel(c.mFormat, p, dst);
    uint32_t packed = 0;
    switch (st.mBlendOp) {
    // Minimum and maximum compare the raw channels; the blend factors play no part in them.
    case D3DBLENDOP_MIN:
        for (int32_t ch = 0; ch < 4; ++ch) packed |= static_cast<uint32_t>(src[ch] < dst[ch] ? src[ch] : dst[ch]) << (8 * ch);
        break;
    case D3DBLENDOP_MAX:
        for (int32_t ch = 0; ch < 4; ++ch) packed |= static_cast<uint32_t>(src[ch] > dst[ch] ? src[ch] : dst[ch]) << (8 * ch);
        break;
    default: {
        uint32_t fs[4], fd[4];
        BlendFactors(st.mSrcBlend, src, dst, fs);
        BlendFactors(st.mDestBlend, src, dst, fd);
        for (int32_t ch = 0; ch < 4; ++ch) {
            const int32_t s = static_cast<int32_t>(src[ch] * fs[ch]);
            const int32_t d = static_cast<int32_t>(dst[ch] * fd[ch]);
            int32_t v;
            if (st.mBlendOp == D3DBLENDOP_REVSUBTRACT) {
                // The sign is tested before the cast to unsigned, because a negative difference
                // would turn into a huge number. The result stops at 0 when the source outweighs
                // the target.
                v = d - s < 0 ? 0 : static_cast<int32_t>(Div255(static_cast<uint32_t>(d - s)));
            } else {
                v = static_cast<int32_t>(Div255(static_cast<uint32_t>(s + d)));
            }
            // A sum can reach twice full scale, so it is clamped here. With both factors at one,
            // 200 and 100 give 76500, over 255 that is 300, and 255 is stored.
            packed |= static_cast<uint32_t>(v > 255 ? 255 : v) << (8 * ch);
        }
        break;
    }
    }
    StoreBlended(c, p, packed);
}

inline void ShadePixel(const Context& c, uint32_t x, uint32_t y, const Fragment& f)
{
    uint8_t src[4];
    if (c.mProgram != nullptr) {
        RunProgram(c, *c.mProgram, f, src);
    } else {
        RunStages(c, f, src);
    }
    BlendInto(c, x, y, src);
}

// Unpacks the attributes: pair k goes to the set number found in mSets. Sets the draw does not
// read are left untouched in f, so nothing may read them.
void FragmentFromAttrs(const Context& c, const int64_t* a, Fragment& f)
{
    for (int32_t ch = 0; ch < 4; ++ch) f.mDiffuse[ch] = ChannelFromAttr(a[ch]);
    for (int32_t k = 0; k < c.mSetCount; ++k) {
        f.mUv[c.mSets[k]][0] = a[4 + 2 * k];
        f.mUv[c.mSets[k]][1] = a[5 + 2 * k];
    }
}

// ---------------------------------------------------------------------------
// Triangles.

struct Edge {
    // A directed edge from p to q in snapped units. At is the cross product of the edge with the
    // vector from p to the sample: positive on the inner side of a triangle of positive area, zero
    // on the edge. Since it is linear, moving one pixel right changes it by -mDy * kOne.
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
    // In a triangle of positive area the interior lies below an edge running right and to the
    // right of an edge running up, which makes them top and left edges.
    const bool top = e.mDy == 0 && e.mDx > 0;
    const bool left = e.mDy < 0;
    // The edge values are integers, so a bias of -1 turns "at least 0" into "greater than 0". Two
    // triangles sharing an edge run along it in opposite directions, so a pixel exactly on it
    // belongs to just one of them and is neither blended twice nor skipped.
    e.mBias = (top || left) ? 0 : -1;
    return e;
}

// Draws one triangle by walking the pixels of its bounding box row by row. A vertex that is not
// valid, a zero area or a culled winding drops the triangle before it is counted; one that lies
// off the target is still counted.
void DrawTriangle(Context& c, const SnapVertex* a, const SnapVertex* b, const SnapVertex* cc)
{
    if (!a->mValid || !b->mValid || !cc->mValid) return;
    const DrawState& st = *c.mSt;
    // Twice the signed area. It is also the sum of the three edge functions at any point, which is
    // why it is the divisor of the weighted attribute sums below.
    int64_t area = (b->mX - a->mX) * (cc->mY - a->mY) - (b->mY - a->mY) * (cc->mX - a->mX);
    if (area == 0) return;
    // Positive area runs clockwise on the screen.
    if ((st.mCull == D3DCULL_CW && area > 0) || (st.mCull == D3DCULL_CCW && area < 0)) return;
    // Exchanging two vertices makes the area positive, as the inside test, the fill rule and the
    // remainder stepping need. It has to come after the cull test, which depends on the original
    // sign.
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
    // Limits the box to pixels inside the target, which is what keeps BlendInto within the
    // surface. An extent from 2.5 to 5.25 pixels gives columns 3 to 5. A pixel exactly on the far
    // edge stays in the box and is decided by the edge bias.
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
        // One pixel to the right changes weight i by -mDy * kOne, so this is the change of the
        // weighted sum. Weights near 2^59 times coordinates near 2^39 need the 128-bit type.
        for (int32_t i = 0; i < 3; ++i) step += static_cast<Wide>(-e[i].mDy * kOne) * v[i]->mA[k];
        stepQ[k] = FloorDiv(step, area);
        stepR[k] = step - stepQ[k] * area;
    }
    RunRows(py0, py1, (px1 - px0 + 1) * (py1 - py0 + 1), [&](int64_t rowFirst, int64_t rowLast) {
        int64_t attr[kMaxAttrs];
        Wide q[kMaxAttrs], r[kMaxAttrs];
        for (int32_t k = 0; k < c.mAttrs; ++k)
            if (!varies[k]) attr[k] = a->mA[k];
        Fragment f;
        int64_t drawn = 0;
        for (int64_t py = rowFirst; py <= rowLast; ++py) {
            const int64_t sy = py * kOne;
            int64_t w[3];
            // The weights are worked out afresh for each row and not carried down from the one
            // above, so a range of rows can start anywhere and gives the same pixels.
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
                // The division is done once per row. From here on q is the exact floor of the
                // weighted sum over area and r is its remainder, in 0..area-1.
                q[k] = FloorDiv(n, area);
                r[k] = n - q[k] * area;
            }
            // A row of a triangle is one run of covered pixels.
            while (px <= px1 && covered()) {
                for (int32_t k = 0; k < c.mAttrs; ++k)
                    if (varies[k]) attr[k] = static_cast<int64_t>(q[k]);
                FragmentFromAttrs(c, attr, f);
                ShadePixel(c, static_cast<uint32_t>(px), static_cast<uint32_t>(py), f);
                ++drawn;
                step();
                ++px;
                for (int32_t k = 0; k < c.mAttrs; ++k) {
                    if (!varies[k]) continue;
                    q[k] += stepQ[k];
                    r[k] += stepR[k];
                    // Both remainders are below area, so their sum is below twice area and one
                    // carry is enough. With an area of 3 and a step of 4, stepQ and stepR are 1,
                    // and q runs 0, 1, 2, 4, the floors of 0, 4, 8 and 12 over 3. No rounding
                    // error builds up along the row.
                    if (r[k] >= area) {
                        r[k] -= area;
                        ++q[k];
                    }
                }
            }
        }
        c.mPixels += drawn;
    });
}

// ---------------------------------------------------------------------------
// The fast path: a strip of four vertices on the corners of an upright
// rectangle (the two triangles meet on a diagonal) whose attributes each
// depend on x only, on y only, or on neither. Every pixel gets the exact
// value the triangles' interpolation gives, so the bytes are the same.

enum class Dependence : uint8_t { None, OnX, OnY };

// Returns false before drawing or counting anything when the shape or its attributes do not fit,
// so the caller can still draw the triangles. True means the quad is dealt with, even if no pixel
// of it lies on the target.
bool DrawFastQuad(Context& c, const SnapVertex* v)
{
    const DrawState& st = *c.mSt;
    // The winding is not worked out on this path, so a draw that culls has to go through
    // DrawTriangle.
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
        // Two vertices on the same corner would leave another corner empty. Past this loop all
        // four entries are set, which the attribute checks below depend on.
        if (corner[k] != nullptr) return false;
        corner[k] = &v[i];
    }
    // The shared edge v1-v2 must be a diagonal.
    if (v[1].mX == v[2].mX || v[1].mY == v[2].mY) return false;

    Dependence dep[kMaxAttrs];
    for (int32_t k = 0; k < c.mAttrs; ++k) {
        // An attribute equal along both vertical sides depends on x, one equal along both
        // horizontal sides on y. A colour that differs in just one corner fits neither and sends
        // the quad to the triangles.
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
    // A right edge at exactly 4.0 pixels makes column 3 the last one, and an edge at 4.25 makes it
    // column 4. This matches the exclusive right and bottom edges of the triangle fill rule.
    const int64_t px1 = std::min<int64_t>(CeilDiv(xr, kOne) - 1, st.mTarget->mWidth - 1);
    const int64_t py0 = std::max<int64_t>(CeilDiv(yt, kOne), 0);
    const int64_t py1 = std::min<int64_t>(CeilDiv(yb, kOne) - 1, st.mTarget->mHeight - 1);
    ++TheControls().mCounters.mFastQuads;
    if (px0 > px1 || py0 > py1) return true;

    const size_t cols = static_cast<size_t>(px1 - px0 + 1);
    const size_t rows = static_cast<size_t>(py1 - py0 + 1);
    // Tables with mAttrs entries for each column or row. An entry is filled in only when the
    // attribute depends on that axis, so dep has to be consulted before reading one.
    std::vector<int64_t> colValues(cols * c.mAttrs), rowValues(rows * c.mAttrs);
    for (int32_t k = 0; k < c.mAttrs; ++k) {
        if (dep[k] == Dependence::OnX) {
            const Wide a0 = corner[0]->mA[k], a1 = corner[1]->mA[k];
            for (size_t i = 0; i < cols; ++i) {
                const int64_t sx = (px0 + static_cast<int64_t>(i)) * kOne;
                // Floors the same exact quotient as the triangle path, which is why the two agree
                // to the bit. From 0 at the left to 100 at the right over 4 pixels, column 1 gets
                // (0 * 768 + 100 * 256) / 1024 = 25.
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
    bool canonical = true;  // colours constant, u on x, v on y
    for (int32_t k = 0; k < 4; ++k) canonical = canonical && dep[k] == Dependence::None;
    // From index 4 on, even indices are u and odd ones are v. A rotated or mirrored-diagonal
    // mapping with u on y is still drawn here, but through the general loop.
    for (int32_t k = 4; k < c.mAttrs; ++k)
        canonical = canonical && (dep[k] == Dependence::None || dep[k] == ((k & 1) == 0 ? Dependence::OnX : Dependence::OnY));
    RunRows(py0, py1, static_cast<int64_t>(cols * rows), [&](int64_t rowFirst, int64_t rowLast) {
        Fragment f;
        int64_t attr[kMaxAttrs];
        // Fills the colour and the constant coordinates once for the whole range. Varying
        // coordinates get a corner's value for now and are replaced before any pixel is shaded: v
        // at the start of each row, u at each column.
        if (canonical) FragmentFromAttrs(c, corner[0]->mA, f);
        for (int64_t py = rowFirst; py <= rowLast; ++py) {
            const size_t j = static_cast<size_t>(py - py0);
            if (canonical)
                for (int32_t k = 0; k < c.mSetCount; ++k)
                    if (dep[5 + 2 * k] == Dependence::OnY) f.mUv[c.mSets[k]][1] = rowValues[j * c.mAttrs + 5 + 2 * k];
            for (size_t i = 0; i < cols; ++i) {
                if (canonical) {
                    for (int32_t k = 0; k < c.mSetCount; ++k)
                        if (dep[4 + 2 * k] == Dependence::OnX) f.mUv[c.mSets[k]][0] = colValues[i * c.mAttrs + 4 + 2 * k];
                } else {
                    for (int32_t k = 0; k < c.mAttrs; ++k) {
                        switch (dep[k]) {
                        case Dependence::None: attr[k] = corner[0]->mA[k]; break;
                        case Dependence::OnX: attr[k] = colValues[i * c.mAttrs + k]; break;
                        case Dependence::OnY: attr[k] = rowValues[j * c.mAttrs + k]; break;
                        }
                    }
                    FragmentFromAttrs(c, attr, f);
                }
                ShadePixel(c, static_cast<uint32_t>(px0 + static_cast<int64_t>(i)), static_cast<uint32_t>(py), f);
            }
        }
    });
    // Each pixel of the clipped rectangle is shaded exactly once, so the count needs no tally in
    // the loop.
    c.mPixels += static_cast<int64_t>(cols * rows);
    return true;
}

// Works out the stages (or the program), the texture-coordinate sets the
// draw reads and the target.
void PrepareContext(Context& c, const DrawState& st, int32_t texSets)
{
    // Expects a freshly made Context, since the stage and set lists are appended to from zero. It
    // keeps pointers to the draw state, the textures and the target, all of which must stay in
    // place until the draw ends.
    c.mSt = &st;
    c.mTexSets = texSets;
    uint32_t used = 0;
    c.mProgram = st.mShader;
    if (c.mProgram != nullptr) {
        for (int32_t i = 0; i < 3; ++i) {
            c.mProgramHasTex[i] = c.mProgram->mConst.mTextures[i] != nullptr;
            if (c.mProgramHasTex[i]) c.mProgramTex[i] = ViewOf(c.mProgram->mConst.mTextures[i], c.mProgram->mConst.mFilters[i]);
        }
        // These counts follow the coordinate sets RunProgram reads: eight for program 3, four for
        // program 2 and set 0 alone for the others.
        const int32_t sets = c.mProgram->mProgram == 3 ? 8 : (c.mProgram->mProgram == 2 ? 4 : 1);
        used = (1u << sets) - 1;
    } else {
        for (int32_t s = 0; s < kStages; ++s) {
            const StageState& ss = st.mStages[s];
            // The first stage whose colour operation is disabled ends the chain; later stages are
            // ignored even if they are set up.
            if (ss.mColorOp == D3DTOP_DISABLE) break;
            StagePlan p;
            p.mState = ss;
            p.mAlphaOn = ss.mAlphaOp != D3DTOP_DISABLE;
            p.mReadsTexture = ReadsTexture(ss.mColorOp, ss.mColorArg1, ss.mColorArg2) ||
                              (p.mAlphaOn && ReadsTexture(ss.mAlphaOp, ss.mAlphaArg1, ss.mAlphaArg2));
            p.mSet = s < texSets ? s : -1;
            if (p.mReadsTexture) {
                // A stage without its texture passes the current value on.
                if (st.mTextures[s] == nullptr) continue;
                p.mTexture = ViewOf(st.mTextures[s], st.mFilter[s]);
                // The mark uses the stage number, not the position in mStages, so dropping an
                // earlier stage does not shift the coordinates of the later ones.
                used |= 1u << s;
            }
            c.mStages[c.mStageCount++] = p;
        }
    }
    // Marked sets that the vertices lack are left out. If stages 0 and 2 read textures and the
    // vertices carry three sets, mSets is {0, 2}, mAttrs is 8 and the u of set 2 sits at attribute
    // 6.
    for (int32_t s = 0; s < texSets; ++s)
        if ((used & (1u << s)) != 0) c.mSets[c.mSetCount++] = s;
    c.mAttrs = 4 + 2 * c.mSetCount;
    for (int32_t ch = 0; ch < 4; ++ch) c.mTFactor[ch] = static_cast<uint8_t>(st.mTFactor >> (8 * ch));
    Surface& t = *st.mTarget;
    c.mBits = t.mBits.data();
    c.mPitch = t.mPitch;
    c.mBpp = BytesPerPixel(t.mFormat);
    c.mFormat = t.mFormat;
}

}  // namespace

// Runs one draw: prepares the context, snaps the vertices, then tries the fast quad and otherwise
// draws triangles. The context must come first, because its set list decides which coordinates are
// snapped and where they go.
void RasterDraw(const DrawState& st, const RasterVertex* v, int32_t vertexCount, bool strip, int32_t texSets)
{
    Context c;
    PrepareContext(c, st, texSets);
    std::vector<SnapVertex> s(static_cast<size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i) {
        SnapVertex& o = s[i];
        // An infinite or NaN position marks the vertex, and each triangle using it is dropped
        // while the rest of the draw goes on. The zeros stored in its place are not drawn.
        o.mValid = std::isfinite(v[i].mX) && std::isfinite(v[i].mY);
        o.mX = o.mValid ? SnapCoordinate(v[i].mX) : 0;
        o.mY = o.mValid ? SnapCoordinate(v[i].mY) : 0;
        const uint32_t d = v[i].mDiffuse;
        // B, G, R, A.
        for (int32_t ch = 0; ch < 4; ++ch) o.mA[ch] = static_cast<int64_t>((d >> (8 * ch)) & 0xFF) << kColourShift;
        for (int32_t k = 0; k < c.mSetCount; ++k) {
            o.mA[4 + 2 * k] = SnapUv(v[i].mUv[c.mSets[k]][0]);
            o.mA[5 + 2 * k] = SnapUv(v[i].mUv[c.mSets[k]][1]);
        }
    }
    if (strip && vertexCount == 4 && TheControls().mFastPath && DrawFastQuad(c, s.data())) {
        TheControls().mCounters.mPixels += c.mPixels;
        return;
    }
    if (strip) {
        // A strip of n vertices gives n - 2 triangles, and fewer than three vertices draw nothing.
        for (int32_t i = 0; i + 2 < vertexCount; ++i) {
            // Odd triangles of a strip keep the winding of the first.
            if ((i & 1) == 0) {
                DrawTriangle(c, &s[i], &s[i + 1], &s[i + 2]);
            } else {
                // Exchanging the first two vertices undoes the flip of the winding, so culling
                // treats the whole strip alike. Triangle 1 is drawn as vertices 2, 1, 3.
                DrawTriangle(c, &s[i + 1], &s[i], &s[i + 2]);
            }
        }
    } else {
        // Vertices left over after the last full group of three are ignored: seven vertices give
        // two triangles.
        for (int32_t i = 0; i + 2 < vertexCount; i += 3) DrawTriangle(c, &s[i], &s[i + 1], &s[i + 2]);
    }
    TheControls().mCounters.mPixels += c.mPixels;
}

}  // namespace gpu
