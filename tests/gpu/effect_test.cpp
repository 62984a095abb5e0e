// The software device's effects: the four pixel programs by hand values,
// committed parameters, and the reader of the compiled form.
#include "gpu/gpu_fixture.h"

namespace {

// Leaves the effect between Begin and End with its technique chosen, so a test only sets
// parameters and then calls DrawPixel or BeginPass. The effect and the textures in mTextures
// belong to the fixture.
class EffectTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        const std::vector<uint8_t> blob = EffectWriter::Standard();
        ASSERT_EQ(D3DXCreateEffect(mDevice, blob.data(), static_cast<uint32_t>(blob.size()), nullptr, nullptr,
                                   D3DXSHADER_SKIPVALIDATION, nullptr, &mEffect, nullptr),
                  D3D_OK);
        D3DXHANDLE t = mEffect->GetTechniqueByName("KV_ShaderTest1");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(mEffect->SetTechnique(t), D3D_OK);
        ASSERT_EQ(mEffect->Begin(nullptr, 0), D3D_OK);
        // With blending off the target holds exactly what the pixel program returned, alpha
        // included.
        mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    void TearDown() override
    {
        // Order matters: the effect and the textures have to be gone before the base TearDown,
        // which releases the device and expects no live objects.
        mEffect->End();
        mDevice->SetPixelShader(nullptr);
        mEffect->Release();
        for (IDirect3DTexture9* t : mTextures) t->Release();
        GpuTest::TearDown();
    }
    // The fixture keeps the only owning reference and releases it in TearDown, so a test must not
    // release the result.
    IDirect3DTexture9* Texture(uint32_t w, uint32_t h, const std::vector<uint32_t>& px)
    {
        mTextures.push_back(MakeTexture(w, h, px));
        return mTextures.back();
    }
    // Draws pixel (0, 0) through a pass with texture coordinate set k at uv[k].
    uint32_t DrawPixel(uint32_t pass, const std::vector<std::pair<float, float>>& uv)
    {
        ClearTarget(0);
        TestVertex v[4];
        // These edges enclose only the pixel centre (0, 0). Quad also fills all eight coordinate
        // sets with corner values 0 to 1.
        Quad(v, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
        for (TestVertex& x : v)
            for (size_t k = 0; k < uv.size(); ++k) {
                // All four corners get the same pair, so interpolation gives the pixel exactly
                // uv[k]. uv may hold at most eight pairs; sets beyond its size keep the corner
                // values.
                x.mUv[k][0] = uv[k].first;
                x.mUv[k][1] = uv[k].second;
            }
        EXPECT_EQ(mEffect->BeginPass(pass), D3D_OK);
        EXPECT_EQ(Draw(v), D3D_OK);
        mEffect->EndPass();
        return ReadTarget()[0];
    }
    ID3DXEffect* mEffect = nullptr;
    std::vector<IDirect3DTexture9*> mTextures;
};

TEST_F(EffectTest, Pass0CrossFadesAllFourChannelsThenScalesAlpha)
{
    mEffect->SetTexture("KV_Texture1", Texture(1, 1, {0xFFC86400u}));  // B 0, G 100, R 200, A 255
    mEffect->SetTexture("KV_Texture2", Texture(1, 1, {0x376400FFu}));  // B 255, G 0, R 100, A 55
    // The fade is the second texture's share: blue is 0 x 0.75 + 255 x 0.25 = 63.75, stored as 64
    // (0x40).
    mEffect->SetFloat("KV_FadeVal", 0.25f);
    mEffect->SetFloat("KV_AlphaVal", 0.4f);
    // B 63.75, G 75, R 175; A (191.25 + 13.75) x 0.4 = 82.
    EXPECT_EQ(DrawPixel(0, {{0.5f, 0.5f}}), 0x52AF4B40u);
    // A sampler without a texture reads 0.
    mEffect->SetTexture("KV_Texture2", nullptr);
    // A full fade leaves the second texture alone. Were its missing texel read as opaque black,
    // alpha would be 255 x 0.4 = 102 instead of 0.
    mEffect->SetFloat("KV_FadeVal", 1.0f);
    EXPECT_EQ(DrawPixel(0, {{0.5f, 0.5f}}), 0u);
}

// Colour comes unchanged from the first texture; its alpha is scaled by the rule term and by
// KV_AlphaVal. For red 0x66 (0.4) that is (0.6 - 0.2) x 2 = 0.8, and 200 x 0.8 x 0.5 = 80.
TEST_F(EffectTest, Pass1TakesAlphaFromTheRuleRed)
{
    mEffect->SetTexture("KV_Texture1", Texture(1, 1, {0xC81E140Au}));  // A 200
    mEffect->SetFloat("KV_FadeVal", 0.6f);
    mEffect->SetFloat("KV_FadeVal2", 2.0f);
    mEffect->SetFloat("KV_AlphaVal", 0.5f);
    const struct {
        uint32_t mRule;
        uint32_t mAlpha;
    } cases[] = {{0x00, 100}, {0x66, 80}, {0xFF, 20}};  // saturate((0.6 - red / 2) x 2)
    for (const auto& c : cases) {
        // The rule value sits in red only, with green and blue 0 and alpha 255, so a program
        // reading another channel would give the same alpha in all three cases.
        mEffect->SetTexture("KV_Texture2", Texture(1, 1, {0xFF000000u | (c.mRule << 16)}));
        EXPECT_EQ(DrawPixel(1, {{0.5f, 0.5f}}), (c.mAlpha << 24) | 0x1E140Au) << "rule red " << c.mRule;
    }
}

TEST_F(EffectTest, Pass2SharpensBetweenFourTaps)
{
    // Point-sampled 2 x 2 texture 0, 160 / 80, 240; the taps one texel apart.
    mEffect->SetTexture("KV_Texture3", Texture(2, 2, {0xFF000000u, 0xFFA0A0A0u, 0xFF505050u, 0xFFF0F0F0u}));
    // Scaling a coordinate by the size gives its place in texels: 0.125 x 2 = 0.25 and 0.375 x 2 =
    // 0.75, the fractions used below. The slope 1.25 is the default of SharpN, which this test
    // leaves alone. Plain bilinear weights would give 100 instead of 95.
    const float size[2] = {2.0f, 2.0f};
    mEffect->SetFloatArray("KV_TexSize", size, 2);
    // Fractions 0.25 and 0.75: weights (0.25 - 0.5) x 1.25 + 0.5 = 0.1875 and 0.8125;
    // rows 30 and 110, mixed 95.
    EXPECT_EQ(DrawPixel(2, {{0.125f, 0.375f}, {0.625f, 0.375f}, {0.125f, 0.875f}, {0.625f, 0.875f}}), 0xFF5F5F5Fu);
}

TEST_F(EffectTest, Pass3WeighsSixteenTapsByCubicConvolution)
{
    // Texels 0, 100, 200, 44 at half a texel: weights -0.125, 0.625, 0.625, -0.125 give 182.
    mEffect->SetTexture("KV_Texture3", Texture(4, 1, {0xFF000000u, 0xFF646464u, 0xFFC8C8C8u, 0xFF2C2C2Cu}));
    const float size[2] = {4.0f, 1.0f};
    // Half the texture's width is two texels, so a tap at texel 0 or 1 plus this step lands on
    // texel 2 or 3.
    const float step[2] = {0.5f, 0.0f};
    mEffect->SetFloatArray("KV_TexSize", size, 2);
    mEffect->SetFloatArray("KV_TexDiffU", step, 2);
    std::vector<std::pair<float, float>> uv;
    // Even sets point at the centre of texel 0, odd ones at texel 1. All have v = 0, so the rows
    // read alike and the vertical weights cannot change the result: 62.5 + 125 - 5.5 = 182.
    for (int k = 0; k < 8; ++k) uv.push_back({(k & 1) != 0 ? 0.375f : 0.125f, 0.0f});
    EXPECT_EQ(DrawPixel(3, uv), 0xFFB6B6B6u);
}

// SetFloat only stores a value in the effect; the drawing sees it after the next BeginPass or
// CommitChanges. The first two draws differ in nothing but that call.
TEST_F(EffectTest, ValuesReachTheDrawingAtBeginPassOrCommit)
{
    mEffect->SetTexture("KV_Texture1", Texture(1, 1, {0xFFFFFFFFu}));
    mEffect->SetFloat("KV_FadeVal", 0.0f);
    mEffect->SetFloat("KV_AlphaVal", 1.0f);
    TestVertex v[4];
    Quad(v, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
    ClearTarget(0);
    ASSERT_EQ(mEffect->BeginPass(0), D3D_OK);
    mEffect->SetFloat("KV_AlphaVal", 0.0f);  // not committed yet
    Draw(v);
    EXPECT_EQ(ReadTarget()[0], 0xFFFFFFFFu);
    mEffect->CommitChanges();
    Draw(v);
    EXPECT_EQ(ReadTarget()[0], 0x00FFFFFFu);
    mEffect->EndPass();
    // The blend states still apply under a pass.
    mEffect->SetFloat("KV_AlphaVal", 1.0f);
    // With fade 0 the second texture, which this test never sets, has no share in the result.
    mEffect->SetFloat("KV_FadeVal", 0.0f);
    mEffect->SetTexture("KV_Texture1", Texture(1, 1, {0xFF202020u}));
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    // Source and target are simply added: 0x20 + 0x10 = 0x30 in each colour, and alpha 0xFF + 0.
    mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    ClearTarget(0x00101010u);
    mEffect->BeginPass(0);
    Draw(v);
    mEffect->EndPass();
    EXPECT_EQ(ReadTarget()[0], 0xFF303030u);
    // Fixed function again once the shader is cleared.
    mDevice->SetPixelShader(nullptr);
    mDevice->SetTexture(0, nullptr);
    ClearTarget(0);
    // The additive blend is still on, but over a target cleared to 0 it leaves the diffuse colour
    // as it is.
    Quad(v, -0.5f, -0.5f, 0.5f, 0.5f, 0x01020304u);
    Draw(v);
    EXPECT_EQ(ReadTarget()[0], 0x01020304u);
}

// Uses the plain fixture because it creates its own effects. The undamaged form has to load first,
// or the refusals below would prove nothing.
TEST_F(GpuTest, EffectReaderRefusesDamagedForms)
{
    const std::vector<uint8_t> good = EffectWriter::Standard();
    ID3DXEffect* e = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(mDevice, good.data(), static_cast<uint32_t>(good.size()), nullptr, nullptr, 0, nullptr,
                               &e, &errors),
              D3D_OK);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(e->GetTechniqueByName("Other"), nullptr);
    e->Release();

    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    // Lengths 1 and 3 end inside the first word; 8 ends after the header, which promises nine
    // parameters; the last one loses a single byte of the final program number.
    for (size_t cut : {size_t{1}, size_t{3}, size_t{8}, good.size() / 2, good.size() - 1})
        bad.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    std::vector<uint8_t> v = good;
    v[0] ^= 1;
    bad.push_back({"magic", v});
    v = good;
    // Four bytes keep the length a multiple of 4, so only a check for left-over data can catch
    // them.
    v.push_back(0);
    v.push_back(0);
    v.push_back(0);
    v.push_back(0);
    bad.push_back({"trailing word", v});
    v = good;
    // Skips the two header words, the length word and the 11 letters of KV_Texture1.
    v[8 + 4 + 11] = 'x';  // the first name's closing zero
    bad.push_back({"name without its zero", v});
    // Well formed apart from the repeated name: two parameters, no samplers, one technique with
    // one pass.
    bad.push_back({"parameter twice", EffectWriter()
                                          .Word(0xFEFF0901u)
                                          .Word(2)
                                          .Name("A")
                                          .Word(1)
                                          .Word(0)
                                          .Float(0)
                                          .Float(0)
                                          .Name("A")
                                          .Word(1)
                                          .Word(0)
                                          .Float(0)
                                          .Float(0)
                                          .Word(0)
                                          .Word(1)
                                          .Name("T")
                                          .Word(1)
                                          .Name("P")
                                          .Word(0)
                                          .mBytes});
    // The programs are numbered 0 to 3, so 4 is the first number out of range.
    bad.push_back({"unknown program",
                   EffectWriter().Word(0xFEFF0901u).Word(0).Word(0).Word(1).Name("T").Word(1).Name("P").Word(4).mBytes});
    bad.push_back({"no technique", EffectWriter().Word(0xFEFF0901u).Word(0).Word(0).Word(0).mBytes});
    // No parameter follows the count, so the reader has to run out of bytes and refuse, not trust
    // the number.
    bad.push_back({"huge count", EffectWriter().Word(0xFEFF0901u).Word(0xFFFFFFFFu).mBytes});
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        // A value other than null, so the check below shows that the failing call itself cleared
        // the pointer.
        e = reinterpret_cast<ID3DXEffect*>(1);
        EXPECT_LT(D3DXCreateEffect(mDevice, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, nullptr, 0,
                                   nullptr, &e, &errors),
                  0);
        EXPECT_EQ(e, nullptr);
        ASSERT_NE(errors, nullptr);
        // More than one byte means that there is text before the closing zero.
        EXPECT_GT(errors->GetBufferSize(), 1u);
        errors->Release();
    }
}

}  // namespace
