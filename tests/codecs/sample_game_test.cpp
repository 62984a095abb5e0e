// The sample game end to end: built from samples/game by the tools, started
// headless as at start-up, run for some frames; the set "W0" composed on its
// own shows each of the six pictures where its layer lies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cg/cg_calls.h"
#include "codecs/codecs_calls.h"
#include "compositor/frame_calls.h"
#include "include/blend_mode.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "platform/platform.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "platform/library.h"
#include "resources/packs.h"
#include "resources/zlib_link.h"
#include "shell/startup.h"
#include "vm/machine.h"
#include "vm/project_files.h"
#include "support/image_companions.h"
#include "support/layer_tree.h"
#include "vm/script_game.h"

#include "support/sample_sequence.h"

namespace {

namespace fs = std::filesystem;

class SampleGameTest : public GameFolderTest {
protected:
    SampleGameTest() : GameFolderTest("kv_sample_game_") {}
    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
        InstallPixelKernels(3, true);
        BuildBlendTables();
        BindImageCompanions();
        // Its text box measures and draws characters.
        EnumerateFonts();
    }
    void SetUp() override
    {
        GameFolderTest::SetUp();
        InitScrambleTables();
        ClearPackRegistry();
        // The sample game's sources, beside this file in the repository.
        const fs::path samples = fs::path(KAVREN_SOURCE_DIR) / "samples" / "game";
        fs::copy(samples, mRoot / "src", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        mW0 = UseOwnLayerTree(&mSavedTree, 640, 480);
    }
    void TearDown() override
    {
        RestoreLayerTree(mSavedTree);
        ClearPackRegistry();
        GameFolderTest::TearDown();
    }
    static LayerRecord* Layer(const char* path)
    {
        ObjectNode* n = FindObject(g_pLayerRoot, path, FindLeaf);
        return n != nullptr ? static_cast<LayerRecord*>(n->mPayload) : nullptr;
    }
    // W0's composed pixel at (x, y): 0x00RRGGBB.
    uint32_t Composed(int64_t x, int64_t y) const
    {
        const LayerRecord* w0 = static_cast<LayerRecord*>(mW0->mPayload);
        return w0->mPixels[y * 640 + x] & 0x00FFFFFFu;
    }
    // Every opaque pixel of the layer shows in W0 where the layer lies (the
    // set "pics" lies at 0, 0); its fully transparent pixels show what is
    // beneath (nothing: black).
    void ExpectShownWhereItLies(const char* path)
    {
        const LayerRecord* rec = Layer(path);
        ASSERT_NE(rec, nullptr) << path;
        int32_t opaque = 0, clear = 0, wrong = 0;
        for (int32_t y = 0; y < rec->mHeight; ++y)
            for (int32_t x = 0; x < rec->mWidth; ++x) {
                const int64_t sx = rec->mX + x, sy = rec->mY + y;
                if (sx < 0 || sy < 0 || sx >= 640 || sy >= 480) continue;
                const uint32_t p = rec->mPixels[y * rec->mWidth + x];
                if ((p >> 24) == 255) {
                    ++opaque;
                    wrong += Composed(sx, sy) != (p & 0x00FFFFFFu) ? 1 : 0;
                } else if ((p >> 24) == 0) {
                    ++clear;
                    wrong += Composed(sx, sy) != 0 ? 1 : 0;
                }
            }
        EXPECT_GT(opaque, 0) << path;
        EXPECT_EQ(wrong, 0) << path << ": " << opaque << " opaque and " << clear << " clear pixels";
    }
    static uint32_t PixelOf(const char* path, int32_t x, int32_t y)
    {
        const LayerRecord* rec = Layer(path);
        return rec != nullptr ? rec->mPixels[y * rec->mWidth + x] : 0xDEADBEEFu;
    }

    SavedLayerTree mSavedTree;
    ObjectNode* mW0 = nullptr;
};

TEST_F(SampleGameTest, SixPicturesStandWhereTheirLayersLieAndTheScriptDrivesThem)
{
    ASSERT_TRUE(BuildGame());
    ASSERT_TRUE(WriteSampleSequence(mRoot / "src", mRoot / "game"));
    // Packs are opened below the game folder.
    const std::string gameDir = PlatGetCurrentDirectory();
    ASSERT_LT(gameDir.size(), sizeof g_szGameDir);
    strcpy(g_szGameDir, gameDir.c_str());
    ASSERT_EQ(RegisterPacks(), 0);
    ASSERT_EQ(LoadProjectConfig(), 0) << g_szErrorText;
    ASSERT_TRUE(UseOwnTaskTree());
    ASSERT_EQ(StartScripts(), 0) << g_szErrorText;
    EXPECT_EQ(RunFrames(100), -1) << g_szErrorText;
    EXPECT_STREQ(g_szErrorText, "");

    // The row: each place from the widths and heights that layer_info read.
    const char* const kRow[] = {"W0/pics/sky", "W0/pics/tile", "W0/pics/badge", "W0/pics/star", "W0/pics/gem",
                                "W0/pics/leaf"};
    const int32_t kSizes[][2] = {{160, 96}, {64, 64}, {72, 72}, {64, 64}, {64, 64}, {64, 64}};
    int64_t x = 16;
    for (int32_t i = 0; i < 6; ++i) {
        const LayerRecord* rec = Layer(kRow[i]);
        ASSERT_NE(rec, nullptr) << kRow[i];
        EXPECT_EQ(rec->mWidth, kSizes[i][0]) << kRow[i];
        EXPECT_EQ(rec->mHeight, kSizes[i][1]) << kRow[i];
        if (i != 2) {
            EXPECT_EQ(rec->mX, x) << kRow[i];
            EXPECT_EQ(rec->mY, 24 + (96 - rec->mHeight) / 2) << kRow[i];
        }
        x += rec->mWidth + 16;
    }
    // The badge has crossed 2 pixels a frame on its own line; the leaf fades.
    EXPECT_EQ(Layer("W0/pics/badge")->mX, 192 + 64 + 16 + 2 * 99);
    EXPECT_EQ(Layer("W0/pics/badge")->mY, 160);
    EXPECT_LT(Layer("W0/pics/leaf")->mOpacity, 256);
    // Each picture as its format gave it: alpha where it has some.
    EXPECT_EQ(PixelOf("W0/pics/tile", 0, 0), 0xFFFAF0DCu);
    EXPECT_EQ(PixelOf("W0/pics/tile", 8, 0), 0xFFC83C28u);
    EXPECT_EQ(PixelOf("W0/pics/badge", 36, 36), 0xFF3C78DCu);
    EXPECT_EQ(PixelOf("W0/pics/badge", 0, 0), 0x00808080u);
    EXPECT_EQ(PixelOf("W0/pics/star", 32, 34), 0xFFFFFFFFu);
    EXPECT_EQ(PixelOf("W0/pics/star", 0, 0), 0x00808080u);
    EXPECT_EQ(Layer("W0/pics/star")->mHasAlpha, 1);
    EXPECT_EQ(PixelOf("W0/pics/gem", 32, 32), 0xFF28C878u);
    EXPECT_EQ(PixelOf("W0/pics/gem", 0, 0), 0x00808080u);
    EXPECT_EQ(PixelOf("W0/pics/leaf", 32, 32), 0xFF1E5A14u);
    EXPECT_LE(std::abs(static_cast<int32_t>((PixelOf("W0/pics/sky", 120, 30) >> 16) & 0xFF) - 255), 8);

    ASSERT_EQ(FlattenLayerSet(mW0), 0);
    for (const char* path : {"W0/pics/sky", "W0/pics/tile", "W0/pics/badge", "W0/pics/star", "W0/pics/gem"})
        ExpectShownWhereItLies(path);

    // The star goes at tick 120 and is back at tick 180, in its place.
    const int64_t starX = Layer("W0/pics/star")->mX;
    EXPECT_EQ(RunFrames(30), -1);
    EXPECT_EQ(Layer("W0/pics/star"), nullptr);
    EXPECT_EQ(RunFrames(60), -1);
    ASSERT_NE(Layer("W0/pics/star"), nullptr);
    EXPECT_EQ(Layer("W0/pics/star")->mX, starX);
    EXPECT_STREQ(g_szErrorText, "");
}

}  // namespace
