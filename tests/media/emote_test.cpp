// E-mote players with the test runtime: binding, the driver on the device,
// loading, reloading and failures, the 128 slots, the transforms, owed time,
// drawing in the GPU frame, device resets and the shutdown order.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "include/file_lookup.h"
#include "media/emote_entries.h"
#include "platform/file.h"
#include "support/gpu_engine.h"

namespace {

class Emote : public GpuEngineTest {
protected:
    void SetUp() override
    {
        GpuEngineTest::SetUp();
        char tmpl[] = "/tmp/kvemote-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }
    void TearDown() override
    {
        GpuEngineTest::TearDown();
        std::filesystem::remove_all(mDir);
    }
    // Binds the runtime and starts the device with the E-mote driver on it.
    void StartWithRuntime()
    {
        ASSERT_TRUE(BindTestRuntime());
        ASSERT_EQ(InitDirect3D(), 0);
    }
    // A ".psb" file in the scratch folder; its engine path.
    std::string PsbFile(const std::string& name, const std::string& bytes)
    {
        const std::string real = mDir + "/" + name;
        std::ofstream(real, std::ios::binary) << bytes;
        return PlatToEnginePath(real.c_str());
    }
    int32_t LoadFile(LayerRecord* layer, const std::string& enginePath)
    {
        FileLookup lookup;
        lookup.mSource = SourceLoose;
        lookup.mType = FileTypePsb;
        return LoadEmoteFile(&lookup, layer, enginePath.c_str());
    }
    static bool Logged(const std::string& line)
    {
        const std::vector<std::string> log = EmoteLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::string mDir;
};

TEST_F(Emote, BindingNeedsBothLibraries)
{
    // No runtime in the runtime's folder: E-mote stays off.
    PlatSetLibraryDir(mDir.c_str());
    EXPECT_EQ(BindEmoteDlls(), 0);
    EXPECT_EQ(g_bEmoteEnabled, 0);
    EXPECT_EQ(g_hEmoteDll, nullptr);
    ASSERT_TRUE(BindTestRuntime());
    EXPECT_NE(g_hEmoteDll, nullptr);
    for (int32_t ordinal : {2, 102, 110, 119, 202, 205, 214, 233, 235, 246, 254, 255, 256})
        EXPECT_NE(g_emoteEntries.mEntries[EmoteEntryIndex(ordinal)], nullptr) << ordinal;
    // An ordinal the library does not have stays unbound.
    EXPECT_EQ(g_emoteEntries.mEntries[EmoteEntryIndex(121)], nullptr);
}

TEST_F(Emote, ADriverOnTheDeviceAndAPlayerPerLoad)
{
    StartWithRuntime();
    EXPECT_EQ(EmoteLog(), (std::vector<std::string>{"2 device 0 0", "110 0"}));
    ClearEmoteLog();
    LayerRecord* layer = AddLayer("W0/e", 1, 0, 0, 40, 30, 0xFFFFFFFFu);
    const std::string file = PsbFile("puppet.psb", "frames=3");
    ASSERT_EQ(LoadFile(layer, file), 0);
    EXPECT_EQ(EmoteLog(), (std::vector<std::string>{"119 size 8 player 1", "214 1 0.5", "218 1 0.5", "216 1 0.5",
                                                    "222 1 0 0 0", "205 1"}));
    EXPECT_EQ(layer->mWidth, 2);
    EXPECT_EQ(layer->mHeight, 2);
    EXPECT_EQ(layer->mTexKind, 2);
    EXPECT_EQ(EmotePlayerSlot(layer), 0);
    EXPECT_EQ(g_apEmotePlayers[0], layer);
    // Animating until three frames have passed.
    EXPECT_TRUE(IsAnyEmoteAnimating());
    ProgressEmotePlayer(layer, 50.0f);  // 3 frames of 1/60 s
    EXPECT_TRUE(Logged("254 1 3"));
    EXPECT_FALSE(IsAnyEmoteAnimating());
    // Reloading releases the old player; the layer stays an E-mote layer.
    ClearEmoteLog();
    ASSERT_EQ(LoadFile(layer, file), 0);
    EXPECT_EQ(EmoteLog()[0], "202 1");
    EXPECT_EQ(EmoteLog()[1], "119 size 8 player 2");
    EXPECT_EQ(layer->mTexKind, 2);
    EXPECT_EQ(EmotePlayerSlot(layer), 0);
    // Shutdown: the players, then the driver.
    ClearEmoteLog();
    ReleaseAllEmotePlayers();
    EXPECT_EQ(EmoteLog(), (std::vector<std::string>{"202 2", "102 players 0"}));
    EXPECT_EQ(g_hVevevAdored, nullptr);
    EXPECT_EQ(layer->mEmotePlayer, nullptr);
    EXPECT_EQ(layer->mTexKind, 0);
    EXPECT_EQ(EmoteTestInt("DIRuzuvTest_LivePlayers"), 0);
    EXPECT_EQ(EmoteTestInt("DIRuzuvTest_LiveDrivers"), 0);
}

TEST_F(Emote, LoadFailuresKeepThePlaceholder)
{
    LayerRecord* layer = AddLayer("W0/e", 1, 0, 0, 40, 30, 0xFFFFFFFFu);
    const std::string bad = PsbFile("bad.psb", "FAIL here");
    // Without the runtime the layer only gets its 2 x 2 image.
    ASSERT_EQ(LoadFile(layer, bad), 0);
    EXPECT_EQ(layer->mWidth, 2);
    EXPECT_EQ(layer->mTexKind, 0);
    StartWithRuntime();
    ClearEmoteLog();
    EXPECT_EQ(LoadFile(layer, bad), -1);
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("text=\"EmotePlayer読み込みに失敗しました.\""), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("text=\"E-mote 読込に失敗しました. = " + PlatSjisToUtf8(bad.c_str())), std::string::npos)
        << boxes[1];
    EXPECT_EQ(layer->mTexKind, 2);
    EXPECT_EQ(layer->mEmotePlayer, nullptr);
    EXPECT_EQ(layer->mWidth, 2);
    EXPECT_EQ(EmotePlayerSlot(layer), -1);
    // A file that cannot be read: 1.
    EXPECT_EQ(LoadFile(layer, PlatToEnginePath((mDir + "/missing.psb").c_str())), 1);
}

TEST_F(Emote, The129thPlayerIsRefusedAndReleased)
{
    StartWithRuntime();
    std::vector<LayerRecord*> layers;
    for (int32_t i = 0; i < kEmotePlayerSlots + 1; ++i) {
        const std::string path = "W0/e" + std::to_string(i);
        layers.push_back(AddLayer(path.c_str(), i + 1, 0, 0, 2, 2, 0));
    }
    for (int32_t i = 0; i < kEmotePlayerSlots; ++i) ASSERT_EQ(LoadEmotePlayer(layers[i], "x", 1), 0) << i;
    ClearEmoteLog();
    EXPECT_EQ(LoadEmotePlayer(layers.back(), "x", 1), 1);
    EXPECT_TRUE(BoxShown("text=\"EmotePlayer最大読込数をオーバーしました.\""));
    EXPECT_EQ(EmoteLog(), (std::vector<std::string>{"119 size 1 player 129", "202 129"}));
    EXPECT_EQ(layers.back()->mEmotePlayer, nullptr);
    EXPECT_EQ(EmoteTestInt("DIRuzuvTest_LivePlayers"), kEmotePlayerSlots);
    // A layer holding a player refuses a second one.
    PlatClearCallLog();
    EXPECT_EQ(LoadEmotePlayer(layers[0], "x", 1), 1);
    EXPECT_TRUE(BoxShown("text=\"EmotePlayerがすでに読み込まれています.\""));
}

TEST_F(Emote, TransformsOfEmoteDrawing)
{
    // Nothing without a device.
    SetupEmoteTransforms(0, 0, 0, 800, 600);
    StartWithRuntime();
    D3DMATRIX world, view, projection;
    auto read = [&] {
        g_pD3DDevice->GetTransform(D3DTS_WORLD, &world);
        g_pD3DDevice->GetTransform(D3DTS_VIEW, &view);
        g_pD3DDevice->GetTransform(D3DTS_PROJECTION, &projection);
    };
    SetupEmoteTransforms(10, 20, 90, 800, 600);
    read();
    EXPECT_FLOAT_EQ(projection.m[0][0], 0.75f);
    EXPECT_FLOAT_EQ(projection.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(projection.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(projection.m[3][3], 0.0f);
    EXPECT_FLOAT_EQ(view.m[0][0], -1.0f);  // the mirrored x axis
    EXPECT_FLOAT_EQ(view.m[1][1], -1.0f);
    EXPECT_FLOAT_EQ(view.m[3][0], 0.5f + 10.0f);
    EXPECT_FLOAT_EQ(view.m[3][1], 0.5f - 20.0f);
    EXPECT_FLOAT_EQ(view.m[3][2], 300.0f);
    EXPECT_NEAR(world.m[0][0], 0.0f, 1e-6f);  // a quarter turn back
    EXPECT_NEAR(world.m[0][1], -1.0f, 1e-6f);
    // Height 0 takes 1 x 1.
    SetupEmoteTransforms(0, 0, 0, 800, 0);
    read();
    EXPECT_FLOAT_EQ(projection.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(view.m[3][2], 0.5f);
}

TEST_F(Emote, TheGpuFrameDrawsThePuppetAndPaysTheOwedTime)
{
    StartWithRuntime();
    LayerRecord* layer = AddLayer("W0/e", 1, 0, 0, 40, 30, 0);
    ASSERT_EQ(LoadFile(layer, PsbFile("p.psb", "frames=10")), 0);
    ASSERT_EQ(UploadLayerTextures(layer, 0, 512, 256), 0);
    // The E-mote tile has the device's size and is never filled.
    EXPECT_EQ(layer->mTileCols, 1);
    EXPECT_EQ(layer->mTileWidths[0], kW);
    EXPECT_EQ(layer->mTileHeights[0], kH);
    layer->mGpuPosX = 3000;
    layer->mGpuPosY = 1600;
    layer->mEmoteOffsetX = 400;
    g_afEmoteElapsed[0] = 100.0f;
    LayerRecord* mirror = AddMirror();
    ClearEmoteLog();
    DrawGpuFrame();
    EXPECT_EQ(EmoteLog(), (std::vector<std::string>{"220 1 -2 0 0 0", "222 1 1 0 0", "224 1 -0 0 0", "254 1 6",
                                                    "256 1"}));
    EXPECT_EQ(g_afEmoteElapsed[0], 0.0f);
    // A 16 x 16 marker in the player's colour about (30.5, 15.5), the
    // E-mote offset moving the view and the puppet alike.
    const uint32_t colour = MarkerColour(layer->mEmotePlayer);
    ASSERT_NE(colour, 0u);
    EXPECT_EQ(mirror->mPixels[15 * kW + 30], colour);
    EXPECT_EQ(mirror->mPixels[9 * kW + 24], colour);
    EXPECT_EQ(mirror->mPixels[22 * kW + 37], colour);
    EXPECT_EQ(mirror->mPixels[15 * kW + 21], 0u);
    EXPECT_EQ(mirror->mPixels[5 * kW + 30], 0u);
    // A layer without a player or without a tile is skipped.
    LayerRecord* empty = AddLayer("W0/x", 2, 0, 0, 2, 2, 0);
    empty->mTexKind = 2;
    ASSERT_EQ(UploadLayerTextures(empty, 0, 512, 256), 0);
    ReleaseLayerTextures(layer);
    ClearEmoteLog();
    DrawGpuFrame();
    EXPECT_TRUE(EmoteLog().empty());
}

TEST_F(Emote, DeviceResetsReleaseThePlayersFirst)
{
    StartWithRuntime();
    LayerRecord* layer = AddLayer("W0/e", 1, 0, 0, 40, 30, 0);
    ASSERT_EQ(LoadFile(layer, PsbFile("p.psb", "x")), 0);
    ASSERT_EQ(UploadLayerTextures(layer, 0, 512, 256), 0);
    AddMirror();
    ClearEmoteLog();
    g_bDeviceResetRequest = 1;
    g_bRedrawRequested = 0;
    DrawGpuFrame();
    const std::vector<std::string> log = EmoteLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "202 1");
    EXPECT_EQ(log[1], "102 players 0");
    EXPECT_EQ(log[2], "2 device 0 0");
    EXPECT_EQ(g_bRedrawRequested, 1);
    EXPECT_EQ(layer->mEmotePlayer, nullptr);
    // A reset of the settings command alone releases them before the device too.
    ASSERT_EQ(LoadFile(layer, PsbFile("q.psb", "x")), 0);
    ClearEmoteLog();
    ASSERT_EQ(ResetDirect3D(), 0);
    EXPECT_EQ(EmoteLog()[0], "202 2");
    EXPECT_EQ(EmoteTestInt("DIRuzuvTest_LivePlayers"), 0);
}

TEST_F(Emote, LongMotionNamesConvertWhole)
{
    std::string name;
    for (int32_t i = 0; i < 300; ++i) name += "\x82\xA0";  // "あ" in code page 932
    char* utf8 = ConvertCp932ToUtf8(name.c_str(), static_cast<int32_t>(name.size()));
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(strlen(utf8), 900u);
    EXPECT_EQ(std::string(utf8, 3), "あ");
    free(utf8);
}

}  // namespace
