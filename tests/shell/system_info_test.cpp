// The machine's facts at start-up: the OS code, the DirectX probe, the system
// dump, whether the data folder takes new files, and the system variables
// that read them.
#include <errno.h>

#include <fstream>
#include <iterator>

#include "include/engine_state.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/headless_system.h"
#include "platform/system_info.h"
#include "shell/startup.h"
#include "shell/system_info.h"
#include "shell_fixture.h"
#include "support/own_files.h"

namespace {

using SystemInfo = ShellTest;

constexpr uint64_t V(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return PlatMakeVersion(a, b, c, d); }

TEST_F(SystemInfo, OsCodeFromTheBuildNumber)
{
    struct Case {
        int32_t mBuild;
        uint8_t mCode;
    } cases[] = {
        {-1, 255},  // no Windows build (the desktop)
        {950, 1},   {1381, 13}, {2195, 40},  {2250, 45},  {2600, 50},  {3790, 60}, {5600, 65},
        {6001, 70}, {7600, 80}, {9200, 90},  {9600, 91},  {7601, 255}, {0, 255},
        {0x10000 | 2600, 50},  // only the low 16 bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mBuild);
        PlatSetWindowsBuildNumber(c.mBuild);
        EXPECT_EQ(GetOsVersionCode(), c.mCode);
    }
    PlatResetSystemFacts();
    EXPECT_EQ(IsWindowsNT(), 1);
}

TEST_F(SystemInfo, DirectXProbeOverTheSystemLibraries)
{
    struct Case {
        const char* mName;
        std::vector<PlatFileVersionEntry> mTable;
        int32_t mMajor, mMinor;
        char mLetter;
    } cases[] = {
        {"the platform's own", {}, 9, 0, ' '},
        {"d3d9 whatever the rest", {{"ddraw.dll", V(4, 2, 0, 95)}, {"D3D9.DLL", V(1, 0, 0, 0)}}, 9, 0, ' '},
        {"ddraw 7", {{"ddraw.dll", V(4, 7, 0, 700)}}, 7, 0, ' '},
        {"ddraw 7 with dinput", {{"ddraw.dll", V(4, 7, 0, 700)}, {"dinput.dll", V(4, 7, 0, 716)}}, 7, 0, 'a'},
        {"ddraw below 1.0", {{"ddraw.dll", V(4, 2, 0, 94)}}, 0, 0, ' '},
        {"ddraw 6.1", {{"ddraw.dll", V(4, 6, 0, 436)}}, 6, 1, ' '},
        {"8.0 in the 4.x line", {{"ddraw.dll", V(4, 8, 0, 400)}}, 8, 0, ' '},
        {"5.x line below 8.0", {{"ddraw.dll", V(5, 1, 2258, 399)}}, 7, 0, ' '},
        {"8.0 in the 5.x line", {{"ddraw.dll", V(5, 1, 2258, 400)}}, 8, 0, ' '},
        {"8.1 needs its line", {{"ddraw.dll", V(5, 1, 2600, 0)}, {"d3d8.dll", V(6, 0, 0, 0)}}, 8, 0, ' '},
        {"8.1a", {{"d3d8.dll", V(5, 1, 2600, 901)}}, 8, 1, 'a'},
        {"8.1b", {{"d3d8.dll", V(4, 8, 1, 881)}, {"mpg2splt.ax", V(6, 3, 1, 885)}}, 8, 1, 'b'},
        {"8.2", {{"dpnet.dll", V(5, 2, 3677, 134)}}, 8, 2, ' '},
        {"none", {{"other.dll", V(9, 9, 9, 9)}}, 0, 0, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        PlatResetSystemFacts();
        if (!c.mTable.empty()) PlatSetFileVersionTable(c.mTable);
        int32_t major = -1, minor = -1;
        char letter = '?';
        EXPECT_EQ(DetectDirectXVersion(&major, &minor, &letter), 0);
        EXPECT_EQ(major, c.mMajor);
        EXPECT_EQ(minor, c.mMinor);
        EXPECT_EQ(letter, c.mLetter);
    }
    PlatResetSystemFacts();
    uint64_t v = 0;
    EXPECT_EQ(GetDllFileVersion("c:\\windows\\system32\\ddraw.dll", &v), -1);
    EXPECT_EQ(GetDllFileVersion((PlatGetSystemDirectory() + "d3d9.dll").c_str(), &v), 0);
}

TEST_F(SystemInfo, DumpDeletesInfoTxtOfTheCurrentFolder)
{
    PlatSetCurrentDirectory(EngineGameDir().c_str());
    std::ofstream(mGameDir / "info.txt") << "old";
    DumpSystemInfo();
    EXPECT_FALSE(std::filesystem::exists(mGameDir / "info.txt"));
}

TEST_F(SystemInfo, TheDataFolderProbeMakesOnlyFilesOfItsOwn)
{
    // The probe's names start from the clock: "ini1230.tmp" is a link
    // leading outside, "ini1231.tmp" a user's file; the probe passes over
    // both, follows and removes neither, and leaves nothing of its own.
    const std::filesystem::path outside = MakeTempDir("outside");
    std::ofstream(outside / "a") << "outside";
    const std::filesystem::path data = mGameDir / "data";
    std::filesystem::create_directories(data);
    std::filesystem::create_symlink(outside / "a", data / "ini1230.tmp");
    std::ofstream(data / "ini1231.tmp") << "the user's";
    ClipSjisCopy(g_szDataDir, sizeof(g_szDataDir), (PlatToEnginePath(data.c_str()) + "\\").c_str());
    PlatUseVirtualClock(true, 0x1230);
    g_bReadOnlyDataDir = 0;
    EXPECT_EQ(TestDataFolderWritable(), 0);
    EXPECT_EQ(g_bReadOnlyDataDir, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(data / "ini1230.tmp"));
    std::ifstream in(outside / "a");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    std::ifstream user(data / "ini1231.tmp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(user), {}), "the user's");
    EXPECT_EQ(FolderNames(data), (std::vector<std::string>{"ini1230.tmp", "ini1231.tmp"}));
    // A folder that takes no new file is read-only for the scripts.
    PlatSetFileCreateFailure(EACCES);
    EXPECT_EQ(TestDataFolderWritable(), 0);
    PlatSetFileCreateFailure(0);
    EXPECT_EQ(g_bReadOnlyDataDir, 1);
    EXPECT_EQ(FolderNames(data), (std::vector<std::string>{"ini1230.tmp", "ini1231.tmp"}));
    std::filesystem::remove_all(outside);
}

TEST_F(SystemInfo, SystemVariablesReadTheFacts)
{
    g_nOsVersion = 50;
    g_nDirectXVersion = 9;
    g_bReadOnlyDataDir = 1;
    ClipSjisCopy(g_szDataDir, sizeof(g_szDataDir), "\\game\\files\\");
    g_stStartTime = {2024, 2, 4, 29, 23, 58, 59, 999};
    EXPECT_EQ(ReadSysVarInt(2, 0), 50);
    EXPECT_EQ(ReadSysVarInt(3, 0), 9);
    EXPECT_EQ(ReadSysVarInt(9, 0), 1);
    // Elements 8-15: year, month, day, day of the week, hour, minute, second, ms.
    const int64_t start[8] = {2024, 2, 29, 4, 23, 58, 59, 999};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ReadSysVarInt(0, 8 + i), start[i]) << i;
    EXPECT_EQ(ReadSysVarInt(0, 16), 0);
    EXPECT_GE(ReadSysVarInt(0, 0), 2024);  // element 0: the year now
    PlatMemoryFacts mem;
    ASSERT_TRUE(PlatGetMemoryFacts(&mem));
    EXPECT_GT(ReadSysVarInt(5, 0), 0);
    EXPECT_GE(ReadSysVarInt(6, 0), 0);
    EXPECT_LE(ReadSysVarInt(6, 0), 100);
    EXPECT_GT(ReadSysVarInt(7, 0), 0);
    EXPECT_LE(ReadSysVarInt(7, 0), ReadSysVarInt(5, 0));
    char text[1024] = {};
    ReadSysVarString(104, text, 0);
    EXPECT_STREQ(text, "\\game\\files\\");
}

}  // namespace
