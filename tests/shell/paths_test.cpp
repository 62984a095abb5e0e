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
        InitPathsFrom(c.mModule);
        EXPECT_STREQ(g_szExePath, c.mExe) << c.mModule;
        EXPECT_STREQ(g_szGameDir, c.mDir) << c.mModule;
        EXPECT_STREQ(g_szInstanceKey, c.mInstanceKey) << c.mModule;
        EXPECT_STREQ(g_szFolderKey, c.mFolderKey) << c.mModule;
    }
}

TEST_F(Paths, InitPathsTakesTheGameFolderAndTheUserFolders)
{
    InitPaths();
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
