// GPU capture: one texture layer drawn alone into the capture texture and
// given to another layer as a CPU image of the main window's size.
#include "support/gpu_engine.h"

namespace {

class GpuCapture : public GpuEngineTest {
protected:
    void StartWith(D3DFORMAT textures)
    {
        g_nTextureFormat = textures;
        ASSERT_EQ(InitDirect3D(), 0);
    }
};

TEST_F(GpuCapture, APlacedAndScaledLayerLandsAtItsPlaceAndSize)
{
    StartWith(D3DFMT_A8R8G8B8);
    // The window is 64 x 32: a 16 x 8 layer at (20, 10) at 50 %.
    LayerRecord* layer = AddLayer("W0/l", 1, 20, 10, 16, 8, 0xFF336699u);
    ASSERT_EQ(MakeTextureLayer(layer), 0);
    layer->mGpuScaleX = layer->mGpuScaleY = 5000;
    LayerRecord* dest = AddLayer("W0/d", 2, 0, 0, 3, 3, 0xFFFFFFFFu);
    EXPECT_EQ(GpuCaptureLayer(Node("W0/l"), Node("W0/d")), 0);
    ASSERT_EQ(dest->mWidth, kW);  // the window's size whatever it was
    ASSERT_EQ(dest->mHeight, kH);
    EXPECT_EQ(dest->mBufferWidth, kW);
    EXPECT_EQ(dest->mPixels, dest->mOwnedPixels);
    int32_t opaque = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t p = dest->mPixels[y * kW + x];
            if (p == 0) continue;
            EXPECT_TRUE(x >= 20 && x <= 28 && y >= 10 && y <= 14) << x << "," << y;
            opaque += p == 0xFF336699u;
        }
    EXPECT_GE(opaque, 7 * 3);
    EXPECT_EQ(dest->mPixels[12 * kW + 24], 0xFF336699u);
    // The render target stays on the capture surface.
    IDirect3DSurface9 *target = nullptr, *capture = nullptr;
    g_pD3DDevice->GetRenderTarget(0, &target);
    g_pGetSSTexture->GetSurfaceLevel(0, &capture);
    EXPECT_EQ(target, capture);
    target->Release();
    capture->Release();
}

TEST_F(GpuCapture, AResetStillOwedComesBeforeTheCapture)
{
    StartWith(D3DFMT_A8R8G8B8);
    // The main window grows to 128 x 32 and asks for a reset that no GPU
    // frame has made yet: a layer beyond the old width is still captured.
    mWindow.mGameWidth = 2 * kW;
    g_bDeviceResetRequest = 1;
    LayerRecord* layer = AddLayer("W0/l", 1, 80, 4, 16, 8, 0xFF336699u);
    ASSERT_EQ(MakeTextureLayer(layer), 0);
    LayerRecord* dest = AddLayer("W0/d", 2, 0, 0, 1, 1, 0);
    EXPECT_EQ(GpuCaptureLayer(Node("W0/l"), Node("W0/d")), 0);
    EXPECT_EQ(g_bDeviceResetRequest, 0);
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 2);
    ASSERT_EQ(dest->mWidth, 2 * kW);
    EXPECT_EQ(dest->mPixels[8 * 2 * kW + 88], 0xFF336699u);
    EXPECT_EQ(dest->mPixels[8 * 2 * kW + 70], 0u);
}

TEST_F(GpuCapture, SixteenBitCapturesAreReadThroughTheirOwnFormat)
{
    StartWith(D3DFMT_A4R4G4B4);
    g_bDitherTextures16 = 0;
    LayerRecord* layer = AddLayer("W0/l", 1, 0, 0, 8, 8, 0xFF4080C0u);
    ASSERT_EQ(MakeTextureLayer(layer), 0);
    LayerRecord* dest = AddLayer("W0/d", 2, 0, 0, 1, 1, 0);
    GpuCaptureLayer(Node("W0/l"), Node("W0/d"));
    // 0x40, 0x80, 0xC0 in 4 bits are 0x44, 0x88, 0xBB.
    EXPECT_EQ(dest->mPixels[2 * kW + 2], 0xFF4488BBu);
    EXPECT_EQ(dest->mPixels[20 * kW + 40], 0u);
}

TEST_F(GpuCapture, AFailedReadBackLeavesTransparentBlackAndNoDeviceDoesNothing)
{
    StartWith(D3DFMT_A8R8G8B8);
    LayerRecord* layer = AddLayer("W0/l", 1, 0, 0, 8, 8, 0xFF4080C0u);
    ASSERT_EQ(MakeTextureLayer(layer), 0);
    LayerRecord* dest = AddLayer("W0/d", 2, 0, 0, 1, 1, 0xFFFFFFFFu);
    PlatGpuFailCall(PlatGpuCall::ReadBack, 0, 1);
    GpuCaptureLayer(Node("W0/l"), Node("W0/d"));
    ASSERT_EQ(dest->mWidth, kW);
    for (int32_t i = 0; i < kW * kH; ++i) ASSERT_EQ(dest->mPixels[i], 0u) << i;
    // Without a device the capture leaves the destination alone.
    ReleaseFrameTextures();
    ReleaseDirect3D();
    LayerRecord* other = AddLayer("W0/o", 3, 0, 0, 2, 2, 0xFFFFFFFFu);
    EXPECT_EQ(GpuCaptureLayer(Node("W0/l"), Node("W0/o")), 0);
    EXPECT_EQ(other->mWidth, 2);
    EXPECT_EQ(other->mPixels[0], 0xFFFFFFFFu);
    // Nor can a paste reach tiles then.
    EXPECT_EQ(GpuPasteImage(Node("W0/o"), Node("W0/l")), -1);
}

}  // namespace
