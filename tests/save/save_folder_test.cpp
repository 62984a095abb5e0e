// A save folder that cannot be made: the save's 102140 names the save file
// and why the folder could not be made (not the "no such file" that follows
// from it), the pending records stay, and the same save succeeds once the
// folder can be made.
#include <errno.h>

#include <functional>

#include "save/save_game.h"

namespace {

const char kFolderDecls[] = "int a = 5\n";
const char kFolderSave[] = "    save_data dno = 1, var = a\n    save_data file = \"x\"\n";

class SaveFolder : public SaveGame {
protected:
    void TearDown() override
    {
        PlatSetFolderCreateFailure(0);
        SaveGame::TearDown();
    }
    // The save folder of mode 1 below the test's own folder: "<root>/data/dara_SaveData/kestrelwind/save/".
    std::filesystem::path UserSaveFolder() const { return mRoot / "data" / "dara_SaveData" / "kestrelwind" / "save"; }
    void UseUserSaveFolder()
    {
        g_nSaveFolderMode = 1;
        const std::string folder = PlatToEnginePath(UserSaveFolder().string().c_str()) + "\\";
        std::strcpy(g_szSaveDir, folder.c_str());
    }
};

TEST_F(SaveFolder, ASaveFolderThatCannotBeMadeIsNamedAsTheCause)
{
    struct Case {
        const char* mWhat;
        std::function<void()> mBlock;     // makes the folder impossible to make
        std::function<void()> mUnblock;   // makes it possible again
        int32_t mError;
        const char* mText;                // the error's text (UTF-8)
        std::filesystem::path mFolder;    // the save folder
    };
    const std::filesystem::path game = mRoot / "game";
    const Case cases[] = {
        // Tests run as root, which may write any folder: the refusal of a
        // folder that may not be written is injected.
        {"the game folder may not be written", [] { PlatSetFolderCreateFailure(EACCES); },
         [] { PlatSetFolderCreateFailure(0); }, 13, "アクセスが拒否されました", game / "save"},
        {"a file in the way", [&] { std::ofstream(game / "save") << "notes"; },
         [&] { std::filesystem::remove(game / "save"); }, 20, "ディレクトリではありません", game / "save"},
        // In the user's folder the first level that cannot be made is the
        // cause, not the levels below it that follow.
        {"the user's data folder may not be written",
         [&] {
             UseUserSaveFolder();
             PlatSetFolderCreateFailure(EACCES);
         },
         [] { PlatSetFolderCreateFailure(0); }, 13, "アクセスが拒否されました", UserSaveFolder()},
        {"a file in the way in the user's data folder",
         [&] {
             UseUserSaveFolder();
             std::filesystem::create_directories(mRoot / "data");
             std::ofstream(mRoot / "data" / "dara_SaveData") << "notes";
         },
         [&] { std::filesystem::remove(mRoot / "data" / "dara_SaveData"); }, 20, "ディレクトリではありません",
         UserSaveFolder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        TearDown();
        SetUp();
        c.mBlock();
        ASSERT_GT(Play(kFolderDecls, kFolderSave), 0);
        const std::string path = PlatToEnginePath(c.mFolder.string().c_str()) + "\\x.sd";
        const std::string said = "|" + std::to_string(c.mError) + "|" + Sj(c.mText);
        EXPECT_TRUE(Reported(102140)) << Report();
        EXPECT_NE(Report().find(said), std::string::npos) << Report();
        // The file the save is for is named (the save folder as the engine
        // holds it, then the file's name).
        const std::string shownPath = c.mFolder == game / "save" ? "save\\x.sd" : path;
        EXPECT_NE(Report().find("|" + shownPath + "|"), std::string::npos) << Report();
        EXPECT_FALSE(std::filesystem::is_directory(c.mFolder));
        EXPECT_GT(g_anDataBlockSize[0], 0);
        // Nothing else changed: once the folder can be made the save is made.
        c.mUnblock();
        NextRun();
        ASSERT_GT(Play(kFolderDecls, "    save_data file = \"x\"\n    a = 0\n    load file = \"x\", dno = 1, var = a\n"), 0);
        EXPECT_EQ(Report(), "");
        EXPECT_TRUE(std::filesystem::is_regular_file(c.mFolder / "x.sd"));
        EXPECT_EQ(Int(1000, 0), 5);
    }
}

}  // namespace
