#include <cstring>

#include "include/sjis.h"
#include "shell/settings.h"
#include "shell_fixture.h"

namespace {

struct EngineValues {
    int32_t mMovieBackend, mMaxWorkers, mScalingMode, mDrawMethod;
    uint8_t mBilinear, mGpuDrawing, mAllowSse, mDither;
    int32_t mTextureBits, mTextureFormat;
};
EngineValues Current()
{
    return {g_nMovieBackend, g_nMaxWorkers, g_nScalingMode, g_nDrawMethod, g_bBilinearScaling,
            g_bGpuDrawing,   g_bAllowSse,   g_bDitherTextures16, g_nTextureBits, g_nTextureFormat};
}

}  // namespace

class Settings : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ClipSjisCopy(g_szGameDir, sizeof(g_szGameDir), EngineGameDir().c_str());
        ClipSjisCopy(g_szAppDataDir, sizeof(g_szAppDataDir), "c:\\users\\me\\appdata");
        ClipSjisCopy(g_szDocumentsDir, sizeof(g_szDocumentsDir), "c:\\users\\me\\docs");
    }
};

TEST_F(Settings, NoFilesGiveTheDefaults)
{
    g_bGpuPresent = 1;
    ASSERT_EQ(LoadEngineConfig(), 0);
    ASSERT_EQ(LoadSaveFolderConfig(), 0);
    EngineValues v = Current();
    EXPECT_EQ(v.mMovieBackend, 1);
    EXPECT_EQ(v.mMaxWorkers, 4);
    EXPECT_EQ(v.mScalingMode, 1);
    EXPECT_EQ(v.mDrawMethod, 0);
    EXPECT_EQ(v.mBilinear, 1);
    EXPECT_EQ(v.mTextureBits, 32);
    EXPECT_EQ(v.mTextureFormat, 21);
    EXPECT_EQ(g_nTextureTileMaxWidth, 512);
    EXPECT_EQ(g_nTextureTileMaxHeight, 256);
    EXPECT_EQ(g_bGpuPresent, 0);  // fixed by every read
    EXPECT_STREQ(g_szSaveDir, "save\\");
}

TEST_F(Settings, EngineOptionTable)
{
    struct Case {
        const char* mName;
        std::vector<std::pair<int, int32_t>> mOptions;
        void (*mCheck)();
    } cases[] = {
        // A full file holds every option; the unlisted ones are 0 here.
        {"MCI movies", {{0, 0}, {4, 1}, {7, 0}}, [] { EXPECT_EQ(g_nMovieBackend, 0); }},
        {"movie backend out of range", {{0, 5}, {4, 1}}, [] { EXPECT_EQ(g_nMovieBackend, 1); }},
        {"one worker", {{0, 1}, {4, 0}}, [] { EXPECT_EQ(g_nMaxWorkers, 1); }},
        {"workers kept", {{4, 7}}, [] { EXPECT_EQ(g_nMaxWorkers, 4); }},
        {"unscaled", {{4, 1}, {7, 3}}, [] { EXPECT_EQ(g_nScalingMode, 0); }},
        {"cover", {{4, 1}, {7, 1}}, [] { EXPECT_EQ(g_nScalingMode, 2); }},
        {"stretch", {{4, 1}, {7, 2}}, [] { EXPECT_EQ(g_nScalingMode, 3); }},
        {"scaling out of range", {{4, 1}, {7, 4}}, [] { EXPECT_EQ(g_nScalingMode, 1); }},
        {"GPU sharp bilinear", {{8, 1}}, [] {
             EXPECT_EQ(g_nDrawMethod, 2);
             EXPECT_EQ(g_bBilinearScaling, 1);
         }},
        {"CPU bilinear", {{8, 2}}, [] {
             EXPECT_EQ(g_nDrawMethod, 1);
             EXPECT_EQ(g_bGpuDrawing, 0);
         }},
        {"CPU nearest", {{8, 3}}, [] {
             EXPECT_EQ(g_nDrawMethod, 0);
             EXPECT_EQ(g_bBilinearScaling, 0);
             EXPECT_EQ(g_bGpuDrawing, 0);
         }},
        {"drawing method out of range", {{8, -1}}, [] { EXPECT_EQ(g_nDrawMethod, 0); }},
        {"16-bit textures", {{13, 1}}, [] {
             EXPECT_EQ(g_nTextureBits, 16);
             EXPECT_EQ(g_nTextureFormat, 26);
         }},
        {"flag out of range", {{2, 2}, {3, 0}, {9, 1}, {22, 1}}, [] {
             EXPECT_EQ(g_bAllowSse, 1);
             EXPECT_EQ(g_bAllowSse2, 0);
             EXPECT_EQ(g_bReportCaptionDoubleClick, 1);
             EXPECT_EQ(g_bDisableComposition, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ResetShellState();
        ClipSjisCopy(g_szGameDir, sizeof(g_szGameDir), EngineGameDir().c_str());
        g_bGpuDrawing = 1;
        WriteFile("kvcfg.dat", Options(c.mOptions));
        ASSERT_EQ(LoadEngineConfig(), 0);
        c.mCheck();
    }
}

TEST_F(Settings, ShortFileReadsAsZerosAndBytesPast128AreIgnored)
{
    // Option 0 = 1 and half of option 1: everything from option 1 on is 0.
    WriteFile("kvcfg.dat", Options({{0, 1}, {1, 0x7FFFFFFF}}, 6));
    LoadEngineConfig();
    EXPECT_EQ(g_nMovieBackend, 1);
    EXPECT_EQ(g_nMaxWorkers, 1);      // option 4 = 0
    EXPECT_EQ(g_nScalingMode, 1);     // option 7 = 0
    EXPECT_EQ(g_nDrawMethod, 3);      // option 8 = 0: GPU bicubic
    EXPECT_EQ(g_bDitherTextures16, 0);
    EXPECT_EQ(g_bAllowSse, 0);

    ResetShellState();
    ClipSjisCopy(g_szGameDir, sizeof(g_szGameDir), EngineGameDir().c_str());
    std::vector<uint8_t> longer = Options({{4, 1}, {7, 3}});
    longer.resize(400, 0xFF);
    WriteFile("kvcfg.dat", longer);
    LoadEngineConfig();
    EXPECT_EQ(g_nScalingMode, 0);
}

TEST_F(Settings, SaveFolderModes)
{
    struct Case {
        int32_t mMode;
        const char* mExpected;
    } cases[] = {
        {0, "save\\"},
        {1, "c:\\users\\me\\appdata\\dara_SaveData\\kestrelwind\\save\\"},
        {2, "c:\\users\\me\\docs\\dara_SaveData\\kestrelwind\\save\\"},
        {3, "c:\\users\\me\\docs\\My Games\\dara_SaveData\\kestrelwind\\save\\"},
        {7, "save\\"},
        {-1, "save\\"},
    };
    for (const Case& c : cases) {
        g_nSaveFolderMode = 0;
        WriteFile("kvsfs.dat", Options({{21, c.mMode}}));
        LoadSaveFolderConfig();
        EXPECT_STREQ(g_szSaveDir, c.mExpected) << c.mMode;
    }
}

TEST_F(Settings, SaveFolderThatDoesNotFitIsNeverCut)
{
    const std::string suffix = "\\dara_SaveData\\kestrelwind\\save\\";
    // A user folder of n bytes: "c:\" and then letters.
    auto folder = [](size_t n) { return "c:\\" + std::string(n - 3, 'u'); };
    struct Case {
        const char* mName;
        int32_t mMode;
        std::string mFolder;
        bool mFits;
    } cases[] = {
        {"the longest that fits", 1, folder(260 - suffix.size()), true},
        {"one byte more", 1, folder(261 - suffix.size()), false},
        {"cut on its separator", 1, folder(259), false},
        {"unknown", 2, "", false},
        {"My Games at the edge", 3, folder(260 - suffix.size() - 9), true},
        {"My Games one over", 3, folder(261 - suffix.size() - 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ClipSjisCopy(g_szAppDataDir, sizeof(g_szAppDataDir), c.mFolder.c_str());
        ClipSjisCopy(g_szDocumentsDir, sizeof(g_szDocumentsDir), c.mFolder.c_str());
        g_nSaveFolderMode = 0;
        WriteFile("kvsfs.dat", Options({{21, c.mMode}}));
        LoadSaveFolderConfig();
        char root[300];
        const bool built = BuildSaveDataRoot(g_nSaveFolderMode, root, sizeof(root));
        if (c.mFits) {
            const std::string games = c.mMode == 3 ? "\\My Games" : "";
            EXPECT_EQ(g_szSaveDir, c.mFolder + games + suffix);
            EXPECT_EQ(g_nSaveFolderMode, c.mMode);
            EXPECT_TRUE(built);
            EXPECT_EQ(std::string(root), c.mFolder + games + "\\dara_SaveData\\");
        } else {
            // The game's own save folder, and the path rule keeps to it.
            EXPECT_STREQ(g_szSaveDir, "save\\");
            EXPECT_EQ(g_nSaveFolderMode, 0);
            EXPECT_FALSE(built);
        }
    }
}
