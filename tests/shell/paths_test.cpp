#include "shell_fixture.h"

using Paths = ShellTest;

TEST_F(Paths, ModulePathTable)
{
    struct Case {
        const char* mModule;
        const char* mExe;
        const char* mDir;
        const char* mInstanceKey;
        const char* mFolderKey;
    } cases[] = {
        {"C:\\Games\\MyGame\\Game.EXE", "c:\\games\\mygame\\game.exe", "c:\\games\\mygame\\",
         "c::games:mygame:game.exe", "c::games:mygame:"},
        // 0x95 0x5C is one character: its trail byte is kept, never a separator.
        {"C:\\\x95\x5C\\A.exe", "c:\\\x95\x5C\\a.exe", "c:\\\x95\x5C\\", "c::\x95\x5C:a.exe", "c::\x95\x5C:"},
        // A trail byte in the letter range is not lower-cased.
        {"C:\\\x83\x41X\\B.exe", "c:\\\x83\x41x\\b.exe", "c:\\\x83\x41x\\", "c::\x83\x41x:b.exe", "c::\x83\x41x:"},
        // "/" becomes "\" in the folder.
        {"c:/Games/x.exe", "c:/games/x.exe", "c:\\games\\", "c:/games/x.exe", "c::games:"},
        // The drive root gets no second "\".
        {"C:\\KAVREN.EXE", "c:\\kavren.exe", "c:\\", "c::kavren.exe", "c::"},
        {"c:kavren.exe", "c:kavren.exe", "c:\\", "c:kavren.exe", "c::"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(InitPathsFrom(c.mModule)) << c.mModule;
        EXPECT_STREQ(g_szExePath, c.mExe) << c.mModule;
        EXPECT_STREQ(g_szGameDir, c.mDir) << c.mModule;
        EXPECT_STREQ(g_szInstanceKey, c.mInstanceKey) << c.mModule;
        EXPECT_STREQ(g_szFolderKey, c.mFolderKey) << c.mModule;
    }
}

TEST_F(Paths, AModulePathThatDoesNotFitIsRefusedNeverCut)
{
    // 260 bytes fit; one more, in the folder or in the program's name, does not.
    const std::string folder = "c:\\" + std::string(250, 'f') + "\\";
    struct Case {
        std::string mModule;
        bool mFits;
    } cases[] = {
        {folder + std::string(260 - folder.size(), 'k'), true},
        {folder + std::string(261 - folder.size(), 'k'), false},
        {"c:\\" + std::string(300, 'f') + "\\kavren", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(InitPathsFrom("c:\\old\\kavren"));
        EXPECT_EQ(InitPathsFrom(c.mModule.c_str()), c.mFits) << c.mModule.size();
        if (c.mFits) {
            EXPECT_EQ(std::string(g_szGameDir), folder);
            continue;
        }
        for (const char* p : {g_szExePath, g_szGameDir, g_szInstanceKey, g_szFolderKey})
            EXPECT_STREQ(p, "") << c.mModule.size();
    }
}

TEST_F(Paths, InitPathsTakesTheGameFolderAndTheUserFolders)
{
    EXPECT_TRUE(InitPaths());
    std::string dir = EngineGameDir();
    for (char& ch : dir) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    EXPECT_EQ(std::string(g_szGameDir), dir);
    const std::string exe = g_szExePath;
    EXPECT_EQ(exe.rfind(dir, 0), 0u);
    EXPECT_EQ(exe.find('\\', dir.size()), std::string::npos);
    EXPECT_EQ(std::string(g_szAppDataDir), PlatGetSpecialFolder(PlatFolder::AppData));
    EXPECT_EQ(std::string(g_szDocumentsDir), PlatGetSpecialFolder(PlatFolder::Documents));
}
