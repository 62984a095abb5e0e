// Saves that fail half-way: the previous file stays as it was, no file of
// the runtime's own is left beside it, the error number is reported, the pending blocks stay and a retry
// succeeds, also where the folder cannot be synced after the rename.
// Compression failures drop the half-built block.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "save/save_game.h"
#include "support/own_files.h"

namespace {

const char kDecls[] = "int ia[50] = 6\nstring s = \"pending\"\nint old = 1\n";
const char kBuild[] = "    save_data dno = 1, var = ia[]\n    save_data dno = 5, var = s[]\n";

struct RoadCase {
    const char* mWhat;
    const char* mBefore;   // the script that writes the previous file, or null
};
const RoadCase kRoads[] = {
    {"new", nullptr},
    {"append", "    save_data dno = 2, var = old\n    save_data file = \"x\"\n"},
    {"rewrite", "    save_data dno = 2, var = old\n    save_data dno = 1, var = old\n    save_data file = \"x\"\n"},
};

TEST_F(SaveGame, InterruptedSavesLoseNothing)
{
    const std::string noSpace = "|28|" + Sj("デバイスに空き領域がありません");
    for (const RoadCase& road : kRoads) {
        TearDown();
        SetUp();
        SaveBytes before;
        if (road.mBefore) {
            ASSERT_GT(Play(kDecls, road.mBefore), 0);
            before = ReadSave("x.sd");
            ASSERT_FALSE(before.empty());
        }
        // The size the new file will have.
        NextRun();
        ASSERT_GT(Play(kDecls, kBuild), 0);
        int64_t total = before.empty() ? 4112 : static_cast<int64_t>(before.size());
        const auto old = before.empty() ? std::map<uint32_t, SaveRecord>() : Records(before);
        for (uint32_t dno : {1u, 5u}) {
            total += 4 + g_anDataBlockSize[dno - 1];
            if (old.count(dno)) total -= 16 + old.at(dno).mStored;
        }
        const int64_t cuts[] = {0, 1, 16, 4111, 4112, 4112 + 30, total - 1};
        for (int64_t cut : cuts) {
            const std::string what = std::string(road.mWhat) + " cut after " + std::to_string(cut);
            NextRun();
            PlatSetWriteFailAfter(cut);
            ASSERT_GT(Play(kDecls, "    save_data file = \"x\"\n"), 0) << what;
            PlatSetWriteFailAfter(-1);
            EXPECT_TRUE(Reported(102140)) << what << ": " << Report();
            EXPECT_NE(Report().find(noSpace), std::string::npos) << what << ": " << Report();
            EXPECT_EQ(ReadSave("x.sd"), before) << what;
            EXPECT_EQ(std::filesystem::exists(SavePath("x.sd")), !before.empty()) << what;
            EXPECT_EQ(OwnFilesLeft(SavePath("")), std::vector<std::string>()) << what;
            EXPECT_GT(g_anDataBlockSize[0], 0) << what;
            EXPECT_GT(g_anDataBlockSize[4], 0) << what;
        }
        // The save that succeeds, on a file system that refuses to sync
        // the folder (as network shares do): once the rename is done the
        // save is done.
        NextRun();
        PlatSetFolderSyncFailure(EINVAL);
        ASSERT_GT(Play(kDecls, "    save_data file = \"x\"\n    ia[] = 0\n    s = \"\"\n"
                               "    load file = \"x\", dno = 1, var = ia[]\n    load file = \"x\", dno = 5, var = s[]\n"),
                  0);
        EXPECT_EQ(Report(), "") << road.mWhat;
        EXPECT_EQ(static_cast<int64_t>(ReadSave("x.sd").size()), total) << road.mWhat;
        EXPECT_EQ(Int(1000, 49), 6) << road.mWhat;
        EXPECT_EQ(Str(1001), "pending") << road.mWhat;
        EXPECT_EQ(g_anDataBlockSize[0], 0) << road.mWhat;
        EXPECT_EQ(FolderNames(SavePath("")), std::vector<std::string>{"x.sd"}) << road.mWhat;
        PlatSetFolderSyncFailure(0);
    }
}

TEST_F(SaveGame, SaveFolderThatCannotBeMadeReportsWhy)
{
    // A file in the way of the save folder: not a folder (20).
    GameFile("save", "in the way");
    ASSERT_GT(Play("int a = 1\n", "    save_data file = \"y\", dno = 1, var = a\n"), 0);
    EXPECT_NE(Report().find("|20|" + Sj("ディレクトリではありません")), std::string::npos) << Report();
    EXPECT_GT(g_anDataBlockSize[0], 0);
}

TEST_F(SaveGame, ReadOnlySaveFolderReportsAccessDenied)
{
    std::filesystem::create_directories(SavePath(""));
    ASSERT_EQ(chmod(SavePath("").c_str(), 0555), 0);
    if (access(SavePath("").c_str(), W_OK) == 0) {
        chmod(SavePath("").c_str(), 0755);
        GTEST_SKIP() << "this user writes into read-only folders";
    }
    ASSERT_GT(Play("int a = 1\n", "    save_data file = \"y\", dno = 1, var = a\n"), 0);
    chmod(SavePath("").c_str(), 0755);
    EXPECT_NE(Report().find("|13|" + Sj("アクセスが拒否されました")), std::string::npos) << Report();
}

TEST_F(SaveGame, SaveFolderLevelsAreMade)
{
    // An absolute save folder several levels deep (modes 1 to 3).
    const std::string deep = PlatToEnginePath((mRoot / "docs" / "My Games" / "x_SaveData" / "t" / "save").string().c_str()) + "\\";
    g_nSaveFolderMode = 2;
    std::strcpy(g_szSaveDir, deep.c_str());
    ASSERT_GT(Play("int a = 1\n", "    save_data file = \"z\", dno = 1, var = a\n"), 0);
    EXPECT_EQ(Report(), "");
    EXPECT_TRUE(std::filesystem::exists(mRoot / "docs" / "My Games" / "x_SaveData" / "t" / "save" / "z.sd"));
    // Mode 0: below the data folder.
    TearDown();
    SetUp();
    std::filesystem::create_directories(mRoot / "data");
    const std::string data = PlatToEnginePath((mRoot / "data").string().c_str()) + "\\";
    std::strcpy(g_szDataDir, data.c_str());
    std::strcpy(g_szSaveDir, "save\\sub\\");
    ASSERT_EQ(CreateSaveFolder(g_szSaveDir), 0);
    EXPECT_TRUE(std::filesystem::is_directory(mRoot / "data" / "save" / "sub"));
}

TEST_F(SaveGame, CompressionFailuresDropTheHalfBuiltBlock)
{
    struct Case {
        const char* mWhat;
        void** mEntry;
    };
    const Case cases[] = {
        {"no compress entry", &g_pfnSnpCompress},
        {"no length entry", &g_pfnSnpCompressedLength},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        *c.mEntry = nullptr;
        ASSERT_GT(Play("int a = 1 group 1\n", "    save_data dno = 3, var = a\n    save_data dno = 4, int_group1 = 1\n"
                                              "    save_data dno = 5, int_group2 = 1\n"),
                  0);
        BindCompanions();
        EXPECT_EQ(Boxes(), std::vector<std::string>(2, "圧縮エラー.")) << c.mWhat;
        EXPECT_EQ(g_anDataBlockSize[2], 0) << c.mWhat;
        EXPECT_EQ(g_apDataBlock[2], nullptr) << c.mWhat;
        EXPECT_EQ(g_anDataBlockSize[3], 0) << c.mWhat;
        // An empty group needs no compression.
        EXPECT_EQ(g_anDataBlockSize[4], 12) << c.mWhat;
    }
    // The slot pack through zlib.
    TearDown();
    SetUp();
    ASSERT_GT(Play("int a = 1\n", "    save_data dno = 3, var = a\n    save_data slot = 1\n"), 0);
    g_pfnZCompress2 = nullptr;
    NextRun();
    ASSERT_GT(Play("int a = 1\n", "    save_data slot = 99999\n"), 0);
    LoadZlibCompanion();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"圧縮エラー."});
    EXPECT_EQ(g_anDataBlockSize[1023], 0);
    EXPECT_EQ(g_apDataBlock[1023], nullptr);
}

}  // namespace
