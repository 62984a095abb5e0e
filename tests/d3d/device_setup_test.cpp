// The device set-up: what it makes, every failure on its way (each with its
// box, nothing left behind, the caller drawing on the CPU), the fall-back of
// vertex processing, the stage textures, 16-bit textures, and the reset.
#include "platform/test_controls.h"
#include "support/gpu_engine.h"

namespace {

using DeviceSetUp = GpuEngineTest;

// Nothing is made to fail here, so this is the plain path: set-up, a check of each result, then a
// release that has to bring the count of live objects back to 0.
TEST_F(DeviceSetUp, MakesEveryObjectAndReleasesThemAll)
{
    // The width and height limits differ, so a set-up that swapped them would fail the checks on
    // g_nMaxTexWidth and g_nMaxTexHeight.
    PlatGpuSetCaps(2048, 1024, D3DPsVersion(2, 0));
    ASSERT_EQ(InitDirect3D(), 0);
    EXPECT_NE(g_pD3D, nullptr);
    EXPECT_NE(g_pBackBuffer, nullptr);
    EXPECT_NE(g_pOffSufLayer, nullptr);
    EXPECT_NE(g_pGetSSTexture, nullptr);
    EXPECT_NE(g_pWhiteTexBuf, nullptr);
    EXPECT_NE(g_pBlackTexBuf, nullptr);
    EXPECT_NE(g_pVertexDecl, nullptr);
    EXPECT_NE(g_lpEffect, nullptr);
    EXPECT_STREQ(g_hTechnique, "KV_ShaderTest1");
    EXPECT_EQ(g_nDeviceWidth, kW);
    EXPECT_EQ(g_nDeviceHeight, kH);
    EXPECT_EQ(g_nMaxTexWidth, 2048);
    EXPECT_EQ(g_nMaxTexHeight, 1024);
    EXPECT_EQ(PlatGpuGetCounters().mLastBehaviour, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_TRUE(Boxes().empty());
    // The stage textures are opaque white and black of the window's size.
    D3DSURFACE_DESC d;
    g_pWhiteTexBuf->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, static_cast<uint32_t>(kW));
    EXPECT_EQ(d.Height, static_cast<uint32_t>(kH));
    // The stage and capture textures go before the device, and the live count at the end covers
    // both release calls.
    ReleaseFrameTextures();
    ReleaseDirect3D();
    EXPECT_EQ(g_pD3DDevice, nullptr);
    EXPECT_EQ(PlatGpuLiveObjects(), 0);
}

// Each table row makes one call of the set-up fail and expects the same outcome: a return of 1,
// that row's box, null globals and no live objects.
TEST_F(DeviceSetUp, EveryFailureShowsItsBoxAndLeavesNothing)
{
    struct Case {
        const char* mName;
        PlatGpuCall mKind;
        // How many calls of this kind go through before the failing one; 0 fails the very first.
        int32_t mSuccesses;
        const char* mBox;  // caption and text as logged
    };
    const Case cases[] = {
        {"no Direct3D object", PlatGpuCall::Create9, 0, "caption=null, text=\"[DX]オブジェクトを生成できませんでした。\""},
        {"no display mode", PlatGpuCall::AdapterMode, 0,
         "caption=null, text=\"[DX]現在のディスプレイモードを取得できませんでした。(DispNo.0)\""},
        {"no back buffer", PlatGpuCall::BackBuffer, 0, "caption=\"エラー\", text=\"バックバッファサーフェス取得に失敗しました。\""},
        {"no read-back surface", PlatGpuCall::Offscreen, 0,
         "caption=\"エラー\", text=\"オフスクリーンサーフェスを生成できませんでした。\""},
        {"no capture texture", PlatGpuCall::Texture, 0, "caption=null, text=\"GetSS テクスチャを生成できませんでした。\""},
        {"no effect", PlatGpuCall::Effect, 0, "caption=\"\", text=\"[エラー] Shader Init Error.\""},
        {"no technique", PlatGpuCall::Technique, 0, "caption=\"\", text=\"指定されたテクニック名が見つかりませんでした。\""},
        {"technique not set", PlatGpuCall::SetTechnique, 0,
         "caption=\"\", text=\"指定されたテクニックが設定できませんでした。\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Controls and log start afresh for each row, so BoxShown cannot match a box logged by the
        // row before.
        PlatGpuResetControls();
        PlatClearCallLog();
        PlatGpuFailCall(c.mKind, c.mSuccesses, 1);
        EXPECT_EQ(InitDirect3D(), 1);
        EXPECT_TRUE(BoxShown(c.mBox)) << (Boxes().empty() ? "no box" : Boxes()[0]);
        EXPECT_EQ(g_pD3DDevice, nullptr);
        EXPECT_EQ(g_pD3D, nullptr);
        EXPECT_EQ(g_pGetSSTexture, nullptr);
        EXPECT_EQ(PlatGpuLiveObjects(), 0);
    }
    // All three kinds of vertex processing refused.
    PlatClearCallLog();
    // All three refusals are armed together because the set-up tries the next kind when one fails;
    // with any of them left out it would still get a device.
    for (PlatGpuCall k : {PlatGpuCall::DeviceHardware, PlatGpuCall::DeviceMixed, PlatGpuCall::DeviceSoftware})
        PlatGpuFailCall(k, 0, 1);
    EXPECT_EQ(InitDirect3D(), 1);
    EXPECT_TRUE(BoxShown("caption=null, text=\"[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。\""));
    EXPECT_EQ(PlatGpuLiveObjects(), 0);
}

TEST_F(DeviceSetUp, PixelShaderOneOneIsRefusedWithTheEnvironmentBox)
{
    // The texture limits are generous, which leaves the shader version 1.1 as the reason for the
    // refusal.
    PlatGpuSetCaps(8192, 8192, D3DPsVersion(1, 1));
    EXPECT_EQ(InitDirect3D(), 1);
    // Exactly one box may appear, and the assertion also stops the test before Boxes()[0] would
    // index an empty list.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("caption=\"環境チェック\", text=\"ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。"),
              std::string::npos);
    EXPECT_EQ(g_pD3DDevice, nullptr);
    EXPECT_EQ(PlatGpuLiveObjects(), 0);
}

TEST_F(DeviceSetUp, VertexProcessingFallsBackFromHardwareToMixedToSoftware)
{
    PlatGpuFailCall(PlatGpuCall::DeviceHardware, 0, 1);
    ASSERT_EQ(InitDirect3D(), 0);
    EXPECT_EQ(PlatGpuGetCounters().mLastBehaviour, D3DCREATE_MIXED_VERTEXPROCESSING);
    ReleaseFrameTextures();
    ReleaseDirect3D();
    // Each armed failure covers a single call and the first set-up used it up, so hardware has to
    // be armed again next to mixed.
    PlatGpuFailCall(PlatGpuCall::DeviceHardware, 0, 1);
    PlatGpuFailCall(PlatGpuCall::DeviceMixed, 0, 1);
    ASSERT_EQ(InitDirect3D(), 0);
    EXPECT_EQ(PlatGpuGetCounters().mLastBehaviour, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    ReleaseFrameTextures();
    ReleaseDirect3D();
    // Settings option 12 starts with mixed processing.
    PlatGpuResetControls();
    // Hardware creation is set to fail here too, so a device can come only from another kind of
    // processing. The expected count of 1 also relies on the reset above clearing the two devices
    // made earlier in this test.
    PlatGpuFailCall(PlatGpuCall::DeviceHardware, 0, -1);
    g_bSkipHardwareVp = 1;
    ASSERT_EQ(InitDirect3D(), 0);
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 1);
    EXPECT_EQ(PlatGpuGetCounters().mLastBehaviour, D3DCREATE_MIXED_VERTEXPROCESSING);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DeviceSetUp, AMissingStageTextureOnlyShowsItsBox)
{
    // One failure hits the first texture loaded from a file, which is the white one; the black one
    // then loads normally, and the effect after it shows that the set-up carried on.
    PlatGpuFailCall(PlatGpuCall::TextureFromFile, 0, 1);
    ASSERT_EQ(InitDirect3D(), 0);
    EXPECT_EQ(g_pWhiteTexBuf, nullptr);
    EXPECT_NE(g_pBlackTexBuf, nullptr);
    EXPECT_TRUE(BoxShown("caption=\"\", text=\"WHITETEXBUF ERROR.\""));
    EXPECT_NE(g_lpEffect, nullptr);
}

TEST_F(DeviceSetUp, SixteenBitTexturesKeepAThirtyTwoBitBackBuffer)
{
    // The format must be set before InitDirect3D, because the capture and stage textures are
    // created in there.
    g_nTextureFormat = D3DFMT_A4R4G4B4;
    ASSERT_EQ(InitDirect3D(), 0);
    LayerRecord* tex = AddLayer("W0/t", 1, 0, 0, 20, 10, 0xFF808080u);
    ASSERT_EQ(MakeTextureLayer(tex), 0);
    D3DSURFACE_DESC d;
    for (IDirect3DTexture9* t : {g_pGetSSTexture, g_pWhiteTexBuf, g_pBlackTexBuf,
                                 static_cast<IDirect3DTexture9*>(tex->mTileTextures[0])}) {
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, D3DFMT_A4R4G4B4);
    }
    g_pBackBuffer->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    // 0x80 stored in 4 bits reads back as 0x88.
    EXPECT_EQ(TilePixels(tex->mTileTextures[0])[0], 0xFF888888u);
}

TEST_F(DeviceSetUp, BmpFileImages)
{
    uint32_t size = 0;
    uint8_t* file = MakeBmpFileImage(3, 2, 0xFF102030u, &size);
    ASSERT_NE(file, nullptr);
    // 54 is the 14-byte file header plus the 40-byte info header; 3 x 2 pixels of 4 bytes add 24.
    EXPECT_EQ(size, 54u + 24u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // Low bytes of the little-endian header fields: width at 18, height at 22, bits per pixel at
    // 28.
    EXPECT_EQ(file[18], 3);
    EXPECT_EQ(file[22], 2);
    EXPECT_EQ(file[28], 32);
    // Pixels are stored low byte first, so 0xFF102030 becomes 30 20 10 FF: blue at i, alpha at i +
    // 3.
    for (uint32_t i = 54; i < size; i += 4) {
        EXPECT_EQ(file[i], 0x30);
        EXPECT_EQ(file[i + 3], 0xFF);
    }
    // The image belongs to the caller, who gives it back with free().
    free(file);
    file = MakeBmpFileImage(2, 2, 0, &size);
    for (uint32_t i = 54; i < size; ++i) EXPECT_EQ(file[i], 0);
    free(file);
    // A zero width yields no image, and size must be overwritten with 0, since it still holds 70
    // from the 2 x 2 image.
    EXPECT_EQ(MakeBmpFileImage(0, 5, 0xFFFFFFFFu, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(DeviceSetUp, AResetRemakesTheMainWindowsTilesAndAFailedOneFallsBackToTheCpu)
{
    ASSERT_EQ(InitDirect3D(), 0);
    // 700 x 300 is too large for one tile and splits into 2 columns by 2 rows, which gives the
    // four tiles counted below.
    LayerRecord* tex = AddLayer("W0/t", 1, 0, 0, 700, 300, 0xFF204060u);
    ASSERT_EQ(MakeTextureLayer(tex), 0);
    // Taken after the layer's tiles exist, so the difference after the reset counts just the
    // remade textures: 3 + 4 = 7.
    const int64_t made = PlatGpuGetCounters().mTexturesMade;
    ASSERT_EQ(ResetDirect3D(), 0);
    EXPECT_EQ(PlatGpuGetCounters().mDevicesMade, 2);
    // The capture and stage textures and the four tiles again.
    EXPECT_EQ(PlatGpuGetCounters().mTexturesMade, made + 3 + 4);
    EXPECT_NE(tex->mTileTextures[0], nullptr);
    EXPECT_EQ(tex->mTileCols, 2);
    EXPECT_EQ(tex->mTileRows, 2);
    EXPECT_EQ(TilePixels(tex->mTileTextures[0])[0], 0xFF204060u);

    PlatGpuFailCall(PlatGpuCall::Create9, 0, 1);
    // Both settings start away from their fall-back values, so the 0 and 1 expected below prove
    // that the failed reset wrote them.
    g_nDrawMethod = 2;
    g_bBilinearScaling = 0;
    EXPECT_EQ(ResetDirect3D(), -1);
    EXPECT_EQ(g_bGpuDrawing, 0);
    EXPECT_EQ(g_bGpuPresent, 0);
    EXPECT_EQ(g_nDrawMethod, 0);
    EXPECT_EQ(g_bBilinearScaling, 1);
    EXPECT_EQ(g_pD3DDevice, nullptr);
    EXPECT_TRUE(BoxShown("caption=\"\", text=\"GPU描画が出来ませんでした。CPU描画に移行します。\""));
    // The tiles went with the old device, so no pointer to them may stay in the layer.
    for (void* t : tex->mTileTextures) EXPECT_EQ(t, nullptr);
}

}  // namespace

namespace {

TEST_F(DeviceSetUp, TheAdapterIsTheMonitorOfTheMainWindow)
{
    PlatMonitorInfo a, b;
    a.mRect = PlatRect{0, 0, 1920, 1080};
    a.mWork = a.mRect;
    a.mPrimary = true;
    // The rectangle holds edges, not sizes: 3200 - 1920 gives the width of 1280 expected below.
    b.mRect = PlatRect{1920, 0, 3200, 1024};
    b.mWork = b.mRect;
    b.mRefresh = 75;
    PlatTestSetMonitors({a, b});
    PlatWindowDesc desc;
    // x = 2200 lies between 1920 and 3200, which puts the window on the second monitor. It has to
    // exist before InitDirect3D, which picks the adapter from it.
    desc.mX = 2200;
    desc.mY = 100;
    desc.mClientWidth = kW;
    desc.mClientHeight = kH;
    mWindow.mHwnd = PlatCreateWindow(desc);
    ASSERT_NE(mWindow.mHwnd, kNullWnd);
    ASSERT_EQ(InitDirect3D(), 0);
    EXPECT_EQ(g_rcMonitor[0], 1920);
    // Element 2 is the width, not the right edge, which would be 3200.
    EXPECT_EQ(g_rcMonitor[2], 1280);
    EXPECT_EQ(g_nDesktopWidth, 1280);
    EXPECT_EQ(g_nDesktopHeight, 1024);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(g_pD3D->GetAdapterCount(), 2u);
    // Adapters count from 0 in the order of the monitor list, so 1 is the 75 Hz monitor and 2 is
    // one past the end.
    ASSERT_EQ(g_pD3D->GetAdapterDisplayMode(1, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    // The adapter outside the monitors is refused.
    EXPECT_EQ(g_pD3D->GetAdapterDisplayMode(2, &mode), D3DERR_INVALIDCALL);
    ReleaseFrameTextures();
    ReleaseDirect3D();
    PlatDestroyWindow(mWindow.mHwnd);
    mWindow.mHwnd = kNullWnd;
    PlatTestSetMonitors({});
}

}  // namespace
