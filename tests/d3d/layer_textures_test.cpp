// Layer textures in tiles: the tiling, the transparent margins, the limits,
// the E-mote tile, 16-bit tiles, failures, the walk over a window's layers
// and the paste into existing tiles.
#include "support/gpu_engine.h"

namespace {

class LayerTextures : public GpuEngineTest {
protected:
    void SetUp() override
    {
        GpuEngineTest::SetUp();
        ASSERT_EQ(InitDirect3D(), 0);
    }
    // A layer whose pixel (x, y) is 0xFF000000 | (y << 12) | x.
    LayerRecord* AddPattern(const char* path, int32_t w, int32_t h)
    {
        LayerRecord* rec = AddLayer(path, 1, 0, 0, w, h, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) rec->mPixels[y * w + x] = Pattern(x, y);
        return rec;
    }
    static uint32_t Pattern(int32_t x, int32_t y) { return 0xFF000000u | (static_cast<uint32_t>(y) << 12) | x; }
};

TEST_F(LayerTextures, TilingByTheLimits)
{
    g_nMaxTexWidth = g_nMaxTexHeight = 8192;
    struct Case {
        int32_t mW, mH;
        std::vector<int32_t> mCols, mRows;
    };
    const Case cases[] = {
        {700, 300, {512, 256}, {256, 64}},
        {100, 100, {512}, {128}},   // a layer narrower than 512 is one 512-wide column
        {513, 16, {512, 16}, {16}},
        {1, 1, {512}, {16}},
        {8192, 256, std::vector<int32_t>(16, 512), {256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mW << " x " << c.mH);
        LayerRecord* rec = AddLayer("W0/t", 1, 0, 0, c.mW, c.mH, 0xFF0000FFu);
        ASSERT_EQ(MakeTextureLayer(rec), 0);
        EXPECT_EQ(std::vector<int32_t>(rec->mTileWidths, rec->mTileWidths + rec->mTileCols), c.mCols);
        EXPECT_EQ(std::vector<int32_t>(rec->mTileHeights, rec->mTileHeights + rec->mTileRows), c.mRows);
        for (int32_t i = 0; i < kLayerTileSlots; ++i)
            EXPECT_EQ(rec->mTileTextures[i] != nullptr, i < rec->mTileCols * rec->mTileRows) << i;
        // The build writes the pivot as half the size and keeps the request.
        EXPECT_EQ(rec->mGpuPivotX, c.mW / 2);
        EXPECT_EQ(rec->mGpuPivotY, c.mH / 2);
        EXPECT_EQ(rec->mTexMaxTileW, 512);
        EXPECT_EQ(rec->mTexMaxTileH, 256);
        ReleaseLayerTextures(rec);
        RemoveLayer("W0/t");
    }
    // A smaller device maximum and request lower the tiles.
    g_nMaxTexWidth = 128;
    LayerRecord* rec = AddLayer("W0/t", 1, 0, 0, 700, 300, 0);
    ASSERT_EQ(UploadLayerTextures(rec, 0, 512, 100), 0);
    EXPECT_EQ(rec->mTileCols, 6);
    EXPECT_EQ(rec->mTileWidths[0], 128);
    EXPECT_EQ(rec->mTileRows, 3);
    EXPECT_EQ(rec->mTileHeights[0], 100);
}

TEST_F(LayerTextures, PartsBeyondTheImageAreTransparent)
{
    LayerRecord* rec = AddPattern("W0/t", 700, 300);
    ASSERT_EQ(MakeTextureLayer(rec), 0);
    // Tile (row 1, column 1): image x 512..699, y 256..299 in a 256 x 64 tile.
    const std::vector<uint32_t> px = TilePixels(rec->mTileTextures[1 * 2 + 1]);
    ASSERT_EQ(px.size(), 256u * 64u);
    EXPECT_EQ(px[0], Pattern(512, 256));
    EXPECT_EQ(px[187], Pattern(699, 256));
    EXPECT_EQ(px[188], 0u);  // the right 68 pixels
    EXPECT_EQ(px[255], 0u);
    EXPECT_EQ(px[43 * 256 + 100], Pattern(612, 299));
    EXPECT_EQ(px[44 * 256 + 100], 0u);  // the bottom 20 rows
    EXPECT_EQ(px[63 * 256], 0u);
    // Tile (0, 0) is all image.
    EXPECT_EQ(TilePixels(rec->mTileTextures[0])[255 * 512 + 511], Pattern(511, 255));
}

TEST_F(LayerTextures, TooManyTilesFailWithTheirBox)
{
    g_nMaxTexWidth = g_nMaxTexHeight = 8192;
    struct Case {
        int32_t mW, mH;
        const char* mBox;
    };
    const Case cases[] = {
        // 32 rows of 256.
        {16, 8192, "caption=\"\", text=\"TYNUM Overflow Error. SX = 16, SY = 8192, mRest = 256\""},
        // 16 columns by 17 rows: beyond the 256 tiles of the table.
        {8192, 4352, "caption=\"\", text=\"TYNUM Overflow Error. SX = 8192, SY = 4352, mRest = 256\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mW << " x " << c.mH);
        PlatClearCallLog();
        LayerRecord* rec = AddLayer("W0/t", 1, 0, 0, c.mW, c.mH, 0);
        EXPECT_EQ(MakeTextureLayer(rec), -1);
        EXPECT_TRUE(BoxShown(c.mBox)) << (Boxes().empty() ? "no box" : Boxes()[0]);
        for (void* t : rec->mTileTextures) EXPECT_EQ(t, nullptr);
        RemoveLayer("W0/t");
    }
    // 32 columns: a device limit of 16 makes 8192 pixels 512 columns.
    g_nMaxTexWidth = 16;
    PlatClearCallLog();
    LayerRecord* rec = AddLayer("W0/t", 1, 0, 0, 8192, 1, 0);
    EXPECT_EQ(MakeTextureLayer(rec), -1);
    EXPECT_TRUE(BoxShown("caption=null, text=\"TXNUM Overflow Error.\""));
}

TEST_F(LayerTextures, TextureAndSurfaceFailures)
{
    // A third tile cannot be made: the VRAM box, the upload fails.
    LayerRecord* rec = AddLayer("W0/t", 1, 0, 0, 700, 300, 0xFF00FF00u);
    PlatGpuFailCall(PlatGpuCall::Texture, 2, 1);
    EXPECT_EQ(MakeTextureLayer(rec), -1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。"), std::string::npos)
        << Boxes()[0];
    // A lock failure shows its box and the build goes on.
    PlatClearCallLog();
    PlatGpuFailCall(PlatGpuCall::Lock, 1, 1);
    EXPECT_EQ(MakeTextureLayer(rec), 0);
    EXPECT_TRUE(BoxShown("caption=\"エラー\", text=\"サーフェス転送失敗。\""));
    EXPECT_EQ(TilePixels(rec->mTileTextures[0])[0], 0xFF00FF00u);
    EXPECT_EQ(TilePixels(rec->mTileTextures[1])[0], 0u);  // never filled
}

TEST_F(LayerTextures, SixteenBitTilesAreDithered)
{
    ReleaseFrameTextures();
    ReleaseDirect3D();
    g_nTextureFormat = D3DFMT_A4R4G4B4;
    ASSERT_EQ(InitDirect3D(), 0);
    LayerRecord* rec = AddLayer("W0/t", 1, 0, 0, 64, 16, 0xFF808080u);
    for (uint8_t dither : {0, 1}) {
        g_bDitherTextures16 = dither;
        ASSERT_EQ(MakeTextureLayer(rec), 0);
        const std::vector<uint32_t> px = TilePixels(rec->mTileTextures[0]);
        int32_t steps = 0;
        for (int32_t i = 0; i < 64; ++i) steps += (px[i] & 0xFF) != 0x88;
        if (dither != 0) {
            EXPECT_GT(steps, 16);
        } else {
            EXPECT_EQ(steps, 0);
        }
    }
}

TEST_F(LayerTextures, TheWalkOverAWindowsTextureLayers)
{
    LayerRecord* a = AddLayer("W0/a", 1, 0, 0, 16, 16, 0xFF010203u);
    AddLayer("W0/g/", 2, 0, 0, 16, 16, 0);
    LayerRecord* b = AddLayer("W0/g/b", 1, 0, 0, 16, 16, 0xFF040506u);
    LayerRecord* c = AddLayer("W0/c", 3, 0, 0, 16, 16, 0xFF070809u);
    ASSERT_EQ(MakeTextureLayer(a), 0);
    ASSERT_EQ(MakeTextureLayer(b), 0);
    ASSERT_EQ(ApplyToTextureLayers(mWindow.mShownSet, kTexApplyRelease), 0);
    EXPECT_EQ(a->mTileTextures[0], nullptr);
    EXPECT_EQ(b->mTileTextures[0], nullptr);
    ASSERT_EQ(ApplyToTextureLayers(mWindow.mShownSet, kTexApplyUpload), 0);
    EXPECT_EQ(TilePixels(b->mTileTextures[0])[0], 0xFF040506u);
    EXPECT_EQ(c->mTileTextures[0], nullptr);  // a CPU layer
    // A texture layer without pixels ends the walk: later layers are not reached.
    ReleaseLayerTextures(a);
    ReleaseLayerTextures(b);
    c->mTexKind = 1;
    free(a->mOwnedPixels);
    a->mOwnedPixels = a->mPixels = nullptr;
    EXPECT_EQ(ApplyToTextureLayers(mWindow.mShownSet, kTexApplyUpload), 0);
    EXPECT_EQ(b->mTileTextures[0], nullptr);
    EXPECT_EQ(c->mTileTextures[0], nullptr);
    // An upload that fails is -1.
    a->mTexKind = 0;
    PlatGpuFailCall(PlatGpuCall::Texture, 0, 1);
    EXPECT_EQ(ApplyToTextureLayers(mWindow.mShownSet, kTexApplyUpload), -1);
}

TEST_F(LayerTextures, PasteRefillsTheExistingTiles)
{
    LayerRecord* target = AddPattern("W0/t", 700, 300);
    ASSERT_EQ(MakeTextureLayer(target), 0);
    void* tiles[4];
    memcpy(tiles, target->mTileTextures, sizeof(tiles));
    const int64_t made = PlatGpuGetCounters().mTexturesMade;
    target->mGpuPivotX = 1234;
    target->mTexParam = 7;
    // A smaller source: read with the target's width as stride, nothing past
    // its own pixel block.
    LayerRecord* src = AddLayer("W0/s", 2, 0, 0, 10, 10, 0xFFABCDEFu);
    ASSERT_EQ(GpuPasteImage(Node("W0/s"), Node("W0/t")), 0);
    EXPECT_EQ(memcmp(tiles, target->mTileTextures, sizeof(tiles)), 0);
    EXPECT_EQ(PlatGpuGetCounters().mTexturesMade, made);
    EXPECT_EQ(target->mWidth, 700);
    EXPECT_EQ(target->mHeight, 300);
    EXPECT_EQ(target->mGpuPivotX, 1234);
    EXPECT_EQ(target->mTexParam, 0);
    const std::vector<uint32_t> px = TilePixels(target->mTileTextures[0]);
    // 100 source pixels fill row 0 of the target to x = 99; nothing beyond.
    EXPECT_EQ(px[0], 0xFFABCDEFu);
    EXPECT_EQ(px[99], 0xFFABCDEFu);
    EXPECT_EQ(px[100], 0u);
    EXPECT_EQ(px[512], 0u);
    // A target without tiles cannot be pasted into.
    EXPECT_EQ(GpuPasteImage(Node("W0/t"), Node("W0/s")), -1);
    (void)src;
}

}  // namespace
