// The software device's rasteriser: the fill rule, sampling, 4-bit
// textures, the blend unit, the stage rows, and the fast path against the
// general one.
#include <cmath>
#include <cstdlib>

#include "gpu/gpu_fixture.h"

namespace {

// Columns of row y that hold the colour.
std::vector<int> CoveredColumns(const std::vector<uint32_t>& px, int y, uint32_t colour)
{
    // Compares the whole colour, so a pixel that is only partly right counts as not covered.
    // Expects the 16-wide back buffer.
    std::vector<int> cols;
    for (int x = 0; x < 16; ++x)
        if (px[y * 16 + x] == colour) cols.push_back(x);
    return cols;
}

// Both ends are included; a last below first gives an empty list.
std::vector<int> Range(int first, int last)
{
    std::vector<int> r;
    for (int i = first; i <= last; ++i) r.push_back(i);
    return r;
}

// A pixel is drawn if its centre, at whole coordinates, lies in left <= x < right. The columns are
// therefore ceil(left) to ceil(right) - 1: 0.5 to 2.5 gives 1 and 2. Each case runs on the fast
// path and on the general one, which have to agree.
TEST_F(GpuTest, QuadEdgesFollowTheTopLeftRule)
{
    struct Case {
        float mLeft, mRight;
        std::vector<int> mColumns;
    };
    // The snapped cases in numbers: 1.001 x 256 = 256.3 rounds to 256, which is exactly 1, so
    // column 1 is in; 1.003 x 256 = 256.8 rounds to 257, so column 1 is out.
    const Case cases[] = {
        {1.0f, 3.0f, Range(1, 2)},      // a left edge on a centre is in, a right one out
        {0.5f, 2.5f, Range(1, 2)},      // the engine's half-pixel shift
        {1.5f, 2.5f, Range(2, 2)},
        {1.5f, 2.0f, {}},               // no centre inside
        {0.99f, 3.01f, Range(1, 3)},
        {1.01f, 2.99f, Range(2, 2)},
        {1.001f, 3.0f, Range(1, 2)},    // positions snap to 1/256: 1.001 is 1
        {1.003f, 3.0f, Range(2, 2)},    // 1.003 is 1 + 1/256
        {-3.5f, 1.5f, Range(0, 1)},     // clipped at the left
        {14.5f, 20.0f, Range(15, 15)},  // and at the right
        {2.0f, 2.0f, {}},
    };
    for (bool fast : {true, false}) {
        PlatGpuSetFastPath(fast);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mLeft << ".." << c.mRight << (fast ? " fast" : " general"));
            PlainDiffuse();
            ClearTarget(0);
            TestVertex v[4];
            // Rows follow the same rule: 2.0 to 5.5 covers rows 2 to 5.
            Quad(v, c.mLeft, 2.0f, c.mRight, 5.5f, 0xFFFFFFFFu);
            ASSERT_EQ(Draw(v), D3D_OK);
            const std::vector<uint32_t> px = ReadTarget();
            // Rows 1 and 6 border the quad and have to stay empty. Row 2 is in because the top
            // edge lies right on its centre.
            EXPECT_EQ(CoveredColumns(px, 1, 0xFFFFFFFFu), std::vector<int>{});
            for (int y = 2; y <= 5; ++y) EXPECT_EQ(CoveredColumns(px, y, 0xFFFFFFFFu), c.mColumns) << "row " << y;
            EXPECT_EQ(CoveredColumns(px, 6, 0xFFFFFFFFu), std::vector<int>{});
        }
    }
}

// The quad is two triangles with a common edge, and a pixel centre on that edge must belong to
// exactly one of them. Additive blending makes both a double draw and a gap visible.
TEST_F(GpuTest, TheSharedDiagonalIsDrawnOnce)
{
    // Half-transparent white added onto black: a pixel drawn twice would be brighter.
    mDevice->SetTexture(0, nullptr);
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Only the general path draws the quad as two triangles; the counter at the end confirms that
    // no quad took the other one.
    PlatGpuSetFastPath(false);
    const float quads[][4] = {{0, 0, 16, 16}, {0.3f, 0.7f, 13.2f, 15.9f}, {2.5f, 1.5f, 5.5f, 14.5f}};
    for (const auto& q : quads) {
        for (bool flipped : {false, true}) {
            ClearTarget(0);
            TestVertex v[4];
            Quad(v, q[0], q[1], q[2], q[3], 0x80FFFFFFu);
            // The strip's triangles share the edge from v[1] to v[2]. Swapping left and right in
            // both rows turns it from right-bottom to left-top into left-bottom to right-top.
            if (flipped) std::swap(v[0], v[1]), std::swap(v[2], v[3]);  // the other diagonal
            ASSERT_EQ(Draw(v), D3D_OK);
            const std::vector<uint32_t> px = ReadTarget();
            int drawn = 0;
            for (uint32_t p : px) {
                if (p == 0) continue;
                // One draw gives colour 255 x 128 / 255 = 128 and alpha 128 x 128 / 255 = 64.
                EXPECT_EQ(p, 0x40808080u);
                ++drawn;
            }
            // The rule for the edges in numbers: 0.3 to 13.2 gives 14 - 1 = 13 columns and 0.7 to
            // 15.9 gives 16 - 1 = 15 rows, so 195 pixels. Fewer would mean a gap along the
            // diagonal.
            const int cols = static_cast<int>(std::ceil(q[2]) - std::ceil(q[0]));
            const int rows = static_cast<int>(std::ceil(q[3]) - std::ceil(q[1]));
            EXPECT_EQ(drawn, cols * rows);
        }
    }
    EXPECT_EQ(PlatGpuGetCounters().mFastQuads, 0);
}

// Draws a one-row texture with nothing but sampling between texel and target, so that Row returns
// the sampler's results directly.
class SamplingTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        // A row of four grey texels.
        mTex = MakeTexture(4, 1, {0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFFFFFFFu});
        ASSERT_NE(mTex, nullptr);
        mDevice->SetTexture(0, mTex);
        // The colour is the texel alone; the diffuse colour has no part in it.
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        mDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    void TearDown() override
    {
        // The device is made to let go of the texture before the last reference is dropped and the
        // base counts live objects.
        mDevice->SetTexture(0, nullptr);
        mTex->Release();
        GpuTest::TearDown();
    }
    // The blue bytes of row 0 after drawing pixels 0..n-1 with u running u0..u1.
    std::vector<int> Row(int n, float u0, float u1)
    {
        ClearTarget(0);
        TestVertex v[4];
        // The quad starts half a pixel early, so pixel x samples u0 + (x + 0.5) / n x (u1 - u0).
        // For n = 4 over 0 to 1 that is 0.125, 0.375 and so on, the texel centres. n may be at
        // most 16.
        Quad(v, -0.5f, -0.5f, n - 0.5f, 0.5f, 0xFFFFFFFFu, u0, 0.0f, u1, 1.0f);
        EXPECT_EQ(Draw(v), D3D_OK);
        const std::vector<uint32_t> px = ReadTarget();
        std::vector<int> out;
        // The texels are grey, so one channel is enough.
        for (int x = 0; x < n; ++x) out.push_back(static_cast<int>(px[x] & 0xFF));
        return out;
    }
    IDirect3DTexture9* mTex = nullptr;
};

// The shifted row by hand: (0 x 224 + 64 x 32) / 256 = 8, then 56 + 16 = 72, then 112 + 31.9,
// stored as 144. The last pixel has no right neighbour and mixes 255 with itself.
TEST_F(SamplingTest, TexelCentresBilinearWeightsAndClamp)
{
    // Pixel centres on texel centres give the texels.
    EXPECT_EQ(Row(4, 0.0f, 1.0f), (std::vector<int>{0, 64, 128, 255}));
    // An eighth of a texel further: weights 224 and 32 of 256.
    EXPECT_EQ(Row(4, 0.125f / 4, 1.0f + 0.125f / 4), (std::vector<int>{8, 72, 144, 255}));
    // Half a texel: the rounded mean ((128 + 255) / 2 = 191.5 gives 192).
    EXPECT_EQ(Row(4, 0.5f / 4, 1.0f + 0.5f / 4), (std::vector<int>{32, 96, 192, 255}));
    // Twice the texture's width: addresses clamp at both ends.
    EXPECT_EQ(Row(8, -0.5f, 1.5f), (std::vector<int>{0, 0, 0, 64, 128, 255, 255, 255}));
    // Point sampling takes the texel the coordinate lies in.
    mDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // Eight pixels over four texels, so each texel is taken twice; bilinear sampling would show
    // mixed values here.
    EXPECT_EQ(Row(8, 0.0f, 1.0f), (std::vector<int>{0, 0, 64, 64, 128, 128, 255, 255}));
}

// Storing divides by 17 and rounds to the nearest of 0..15; reading multiplies by 17.
TEST_F(GpuTest, FourBitTexturesStoreRoundedAndReadTimesSeventeen)
{
    // The inputs sit on both sides of a rounding step: 8 / 17 = 0.47 stores 0 and 9 / 17 = 0.53
    // stores 1; 246 / 17 = 14.47 stores 14 and 247 / 17 = 14.53 stores 15.
    const struct {
        uint8_t mIn, mOut;
    } cases[] = {{0x00, 0}, {0x08, 0}, {0x09, 17}, {0x80, 136}, {0xF6, 238}, {0xF7, 255}, {0xFF, 255}};
    std::vector<uint32_t> in;
    // Puts the same value into all four channels, so one comparison checks them together.
    for (const auto& c : cases) in.push_back(0x01010101u * c.mIn);
    IDirect3DTexture9* tex = MakeTexture(7, 1, in, D3DFMT_A4R4G4B4);
    ASSERT_NE(tex, nullptr);
    IDirect3DSurface9* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    const std::vector<uint32_t> read = ReadTarget(level);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(read[i], 0x01010101u * cases[i].mOut) << "input " << int(cases[i].mIn);

    // As a render target: a clear and a blend store 4 bits too.
    ASSERT_EQ(mDevice->SetRenderTarget(0, level), D3D_OK);
    // 128 / 17 = 7.5 stores 8, which reads back as 136 (0x88).
    ClearTarget(0x80808080u);
    EXPECT_EQ(ReadTarget()[0], 0x88888888u);
    mDevice->SetTexture(0, nullptr);
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    TestVertex v[4];
    // The blend has to start from the stored 136, not from the 128 that was asked for: 128 + 16 =
    // 144 would store 8 instead of 9.
    Quad(v, -0.5f, -0.5f, 0.5f, 0.5f, 0x10101010u);
    Draw(v);
    EXPECT_EQ(ReadTarget()[0], 0x99999999u);  // 136 + 16 = 152 stores 9
    IDirect3DSurface9* back = nullptr;
    mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // The back buffer goes in again first, so that the device no longer holds the texture's level
    // when it is released.
    mDevice->SetRenderTarget(0, back);
    back->Release();
    level->Release();
    tex->Release();
}

// The value 128 lies between the two nearest 4-bit values, 119 and 136. Plain rounding turns the
// whole area to 136; error diffusion mixes the two so that the mean stays near 128.
TEST_F(GpuTest, DiffusionDitherKeepsTheMeanOfAFlatArea)
{
    std::vector<uint32_t> flat(16 * 16, 0x80808080u);
    IDirect3DTexture9* plain = MakeTexture(16, 16, flat, D3DFMT_A4R4G4B4, D3DX_FILTER_BOX);
    // Differs from the plain texture in the dither flag alone.
    IDirect3DTexture9* dithered =
        MakeTexture(16, 16, flat, D3DFMT_A4R4G4B4, D3DX_FILTER_BOX | D3DX_FILTER_DITHER_DIFFUSION);
    IDirect3DSurface9 *a = nullptr, *b = nullptr;
    plain->GetSurfaceLevel(0, &a);
    dithered->GetSurfaceLevel(0, &b);
    const std::vector<uint32_t> pa = ReadTarget(a), pb = ReadTarget(b);
    int sum = 0, low = 0;
    for (size_t i = 0; i < pa.size(); ++i) {
        EXPECT_EQ(pa[i], 0x88888888u);
        // Sums the blue byte only; the mean is taken over the 16 x 16 = 256 pixels.
        sum += pb[i] & 0xFF;
        low += (pb[i] & 0xFF) == 119;
    }
    // The tolerance of 1 is well below the shift of 8 that plain rounding causes.
    EXPECT_NEAR(sum / 256.0, 128.0, 1.0);
    // A mean of 128 needs a share of 8 / 17 at 119, about 120 of the 256 pixels; 100 leaves room
    // for the exact pattern.
    EXPECT_GT(low, 100);  // about half the pixels step down to 7 x 17
    // A value that 4 bits hold exactly carries no error.
    IDirect3DTexture9* exact =
        MakeTexture(16, 16, std::vector<uint32_t>(256, 0x88888888u), D3DFMT_A4R4G4B4, D3DX_FILTER_DITHER_DIFFUSION);
    IDirect3DSurface9* c = nullptr;
    exact->GetSurfaceLevel(0, &c);
    for (uint32_t p : ReadTarget(c)) EXPECT_EQ(p, 0x88888888u);
    // The surfaces and the textures hold separate references, and both kinds have to be dropped.
    for (IDirect3DSurface9* s : {a, b, c}) s->Release();
    for (IDirect3DTexture9* t : {plain, dithered, exact}) t->Release();
}

// Each case computes source x its factor and target x its factor, joins them by the operation and
// clamps to 0..255. In the alpha channel a colour factor uses alpha: inverse dest colour is 0
// there, because the target's alpha is 255.
TEST_F(GpuTest, BlendFactorsAndOperations)
{
    // Source (diffuse) B 200, G 100, R 50, A 128 over B 40, G 90, R 170, A 255;
    // every product rounded to 8 bits once.
    const struct {
        const char* mName;
        uint32_t mSrc, mDest, mOp;
        // By hand for the first row: blue (200 x 128 + 40 x 127) / 255 = 120 (0x78). For reverse
        // subtract: green 90 - 50.2 = 40 (0x28), while blue 40 - 100.4 clamps to 0.
        uint32_t mExpect;
    } cases[] = {
        {"src alpha, inverse src alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xBF6E5F78u},
        {"src alpha, one", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFC38C8Cu},
        {"reverse subtract", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xBF912800u},
        {"zero, src colour", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0x8021231Fu},
        {"inverse dest colour, one", D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFBB9BD1u},
        {"maximum", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xFFAA64C8u},
        {"minimum", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, 0x80325A28u},
        {"inverse dest colour, inverse src colour", D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD,
         0x7F9977B1u},
        {"src colour, inverse src colour", D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 0xBF925EA5u},
    };
    // Without a texture the source is the diffuse colour itself.
    mDevice->SetTexture(0, nullptr);
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // The target is filled anew for each case, since the draw before has overwritten pixel (0,
        // 0).
        ClearTarget(0xFFAA5A28u);
        mDevice->SetRenderState(D3DRS_SRCBLEND, c.mSrc);
        mDevice->SetRenderState(D3DRS_DESTBLEND, c.mDest);
        mDevice->SetRenderState(D3DRS_BLENDOP, c.mOp);
        TestVertex v[4];
        Quad(v, -0.5f, -0.5f, 0.5f, 0.5f, 0x803264C8u);
        Draw(v);
        EXPECT_EQ(ReadTarget()[0], c.mExpect);
    }
    // Blending off writes the source.
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    TestVertex v[4];
    Quad(v, -0.5f, -0.5f, 0.5f, 0.5f, 0x803264C8u);
    Draw(v);
    EXPECT_EQ(ReadTarget()[0], 0x803264C8u);
}

// Each case sets up two stages completely, draws one pixel and compares it with hand values. Stage
// 1 sees the result of stage 0 as the current colour.
TEST_F(GpuTest, StageRows)
{
    // Texel B 40, G 120, R 200, A 100; diffuse B 255, G 128, R 64, A 200.
    IDirect3DTexture9* tex = MakeTexture(1, 1, {0x64C87828u});
    // Lets a blend over a white texture be compared with one over a white factor; both have to
    // give the same pixel.
    IDirect3DTexture9* white = MakeTexture(1, 1, {0xFFFFFFFFu});
    const uint32_t diffuse = 0xC84080FFu;
    struct Stage {
        uint32_t mColorOp, mColorArg1, mColorArg2, mAlphaOp, mAlphaArg1, mAlphaArg2;
        IDirect3DTexture9* mTexture;
    };
    // A disabled stage ends the chain, so the result of stage 0 is what gets drawn.
    const Stage off = {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT,
                       nullptr};
    const struct {
        const char* mName;
        Stage mStage0, mStage1;
        uint32_t mTFactor;
        // Products are divided by 255 and rounded: alpha 100 x 128 / 255 = 50 (0x32) and 100 x 200
        // / 255 = 78 (0x4E). Over white, blue is (40 x 78 + 255 x 177) / 255 = 189 (0xBD).
        uint32_t mExpect;
    } cases[] = {
        {"texture, texture x factor",
         {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, tex},
         off, 0x80000000u, 0x32C87828u},
        {"texture, texture x diffuse",
         {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, tex},
         off, 0, 0x4EC87828u},
        {"diffuse x texture",
         {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, tex},
         off, 0, 0x4E323C28u},
        {"then current over the white factor",
         {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, tex},
         {D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT,
          nullptr},
         0xFFFFFFFFu, 0x4EC0C3BDu},
        {"then current over a white texture",
         {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, tex},
         {D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT,
          white},
         0, 0x4EC0C3BDu},
        {"a stage without its texture passes the current value on",
         {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, tex},
         {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, nullptr},
         0, 0x4E323C28u},
        {"no texture at stage 0: the diffuse colour",
         {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, nullptr},
         off, 0x80000000u, diffuse},
        {"the factor alone",
         {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, nullptr},
         off, 0x12345678u, 0x12345678u},
    };
    // With blending off the pixel read back is the output of the last active stage.
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const Stage* stages[2] = {&c.mStage0, &c.mStage1};
        // Both stages get every state and their texture, even a null one, in every case, so
        // nothing carries over from the case before.
        for (uint32_t s = 0; s < 2; ++s) {
            const Stage& st = *stages[s];
            mDevice->SetTextureStageState(s, D3DTSS_COLOROP, st.mColorOp);
            mDevice->SetTextureStageState(s, D3DTSS_COLORARG1, st.mColorArg1);
            mDevice->SetTextureStageState(s, D3DTSS_COLORARG2, st.mColorArg2);
            mDevice->SetTextureStageState(s, D3DTSS_ALPHAOP, st.mAlphaOp);
            mDevice->SetTextureStageState(s, D3DTSS_ALPHAARG1, st.mAlphaArg1);
            mDevice->SetTextureStageState(s, D3DTSS_ALPHAARG2, st.mAlphaArg2);
            mDevice->SetTexture(s, st.mTexture);
        }
        // Set for every case too; rows that do not use the factor pass 0.
        mDevice->SetRenderState(D3DRS_TEXTUREFACTOR, c.mTFactor);
        ClearTarget(0);
        TestVertex v[4];
        Quad(v, -0.5f, -0.5f, 0.5f, 0.5f, diffuse);
        Draw(v);
        EXPECT_EQ(ReadTarget()[0], c.mExpect);
    }
    // Both stages are unbound before the textures are released, so that the device holds neither
    // of them.
    mDevice->SetTexture(0, nullptr);
    mDevice->SetTexture(1, nullptr);
    tex->Release();
    white->Release();
}

// Draws each quad once on either path over the same background and demands equal pixels. A change
// to sampling, blending or edge rules in one path has to be matched in the other.
TEST_F(GpuTest, TheFastPathWritesTheGeneralRasterisersBytes)
{
    std::vector<uint32_t> noise(32 * 16);
    // A fixed seed gives the same texels on every run, so a mismatch can be repeated. The unsigned
    // multiplication wraps by design.
    uint32_t seed = 12345;
    for (uint32_t& p : noise) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles; mixing in higher bits makes
        // all four channels irregular.
        p = seed ^ (seed >> 13);
    }
    IDirect3DTexture9* tex = MakeTexture(32, 16, noise);
    mDevice->SetTexture(0, tex);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Texel alpha times diffuse alpha 0xA0, so the blend weight changes from pixel to pixel and
    // rounding differences have a chance to show.
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    mDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Positions at whole, half and odd fractions, scaled, with uv shifted as
    // the renderer shifts them.
    const float quads[][6] = {
        {-0.5f, -0.5f, 31.5f, 15.5f, 0.0f, 0.0f},  {1.5f, 2.5f, 13.5f, 9.5f, 0.125f / 32, 0.125f / 16},
        {0.3f, 0.7f, 15.8f, 15.1f, 0.02f, -0.03f}, {-7.3f, 3.1f, 9.9f, 30.4f, -0.01f, 0.004f},
        {4.25f, 4.75f, 4.9f, 5.3f, 0.0f, 0.0f},    {2.0f, 2.0f, 14.0f, 14.0f, 0.5f, 0.5f},
    };
    // Some quads reach past the 16 x 16 target and are clipped. The one from 4.25 to 4.9 contains
    // no pixel centre, so both paths have to leave the target untouched.
    for (const auto& q : quads) {
        std::vector<uint32_t> result[2];
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass takes the fast path, the second the general one.
            PlatGpuSetFastPath(pass == 0);
            ClearTarget(0x40102030u);
            TestVertex v[4];
            // The coordinates keep a span of 1 and are shifted as a whole by q[4] and q[5], so
            // some samples fall outside the texture.
            Quad(v, q[0], q[1], q[2], q[3], 0xA0FFFFFFu, q[4], q[5], 1.0f + q[4], 1.0f + q[5]);
            ASSERT_EQ(Draw(v), D3D_OK);
            result[pass] = ReadTarget();
        }
        EXPECT_EQ(result[0], result[1]) << q[0] << "," << q[1] << " " << q[2] << "," << q[3];
    }
    const PlatGpuCounters c = PlatGpuGetCounters();
    // All six quads took the fast path in the first pass, the empty one included. Without this
    // check the comparison could be the general path against itself.
    EXPECT_EQ(c.mFastQuads, 6);
    // Six quads of two triangles each from the second pass; fast quads add nothing to this count.
    EXPECT_EQ(c.mTriangles, 12);
    // A rotated quad always takes the general path.
    PlatGpuSetFastPath(true);
    TestVertex v[4];
    Quad(v, 2.0f, 2.0f, 10.0f, 10.0f, 0xFFFFFFFFu);
    // Moves the left-bottom corner right and the right-top corner left, so the side edges slant
    // and the quad is no longer an upright rectangle.
    v[0].mX += 1.0f;
    v[3].mX -= 1.0f;
    Draw(v);
    // The count stays at 6 although the fast path is switched on.
    EXPECT_EQ(PlatGpuGetCounters().mFastQuads, 6);
    mDevice->SetTexture(0, nullptr);
    tex->Release();
}

}  // namespace
