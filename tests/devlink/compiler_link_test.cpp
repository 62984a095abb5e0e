// The development compiler link: the runtime starts the script compiler,
// exchanges the compiled files through the two shared blocks and takes the
// data folder it names. A stand-in compiler plays the failures; kvbuild plays
// the real one.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "include/engine_state.h"
#include "include/file_lookup.h"
#include "include/game_window.h"
#include "include/script_variable.h"
#include "pack/pack_writer.h"
#include "platform/file.h"
#include "platform/process.h"
#include "resources/compiler_link.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "resources/lookup_sources.h"
#include "shell/shell_fixture.h"
#include "shell/startup.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kLinkFailedBox[] = "MessageBox(caption=null, text=\"KAVRENコンパイラとデータ通信が出来ませんでした。\"";

class CompilerLink : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        PlatAllowRealProcesses(true);
        InitPaths();
        PlatSetCurrentDirectory(g_szGameDir);
    }
    void TearDown() override
    {
        PlatAllowRealProcesses(false);
        unsetenv("FAKE_KVCOM_MODE");
        g_dwCompilerEndWaitMs = 60000;
        FreeCompilerFileList();
        ShellTest::TearDown();
    }
    // Links the game folder's compiler to a program of the build.
    void LinkCompiler(const char* program) const
    {
        const char* bin = std::getenv("KAVREN_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        fs::create_directories(mGameDir / "system" / "KVCom");
        std::error_code ec;
        fs::remove(mGameDir / "system" / "KVCom" / "KVCom.exe", ec);
        fs::create_symlink(fs::path(bin) / program, mGameDir / "system" / "KVCom" / "KVCom.exe");
    }
};

TEST_F(CompilerLink, StandInCompilerResults)
{
    LinkCompiler("fake_kvcom");
    fs::create_directories(mGameDir / "data");
    struct Case {
        const char* mMode;
        int32_t mResult;
        bool mBox;
        int32_t mFiles;
        const char* mDataSub;  // the data folder below the game folder (when 0)
    } cases[] = {
        {"crash", 1, false, 0, nullptr},  // ends before it reports: no message of ours
        {"fail", 1, false, 0, nullptr},
        {"zero", 0, false, 0, ""},
        {"hang", 1, false, 0, nullptr},  // the wait after its report is bounded
        {"files3", 0, false, 3, "data\\"},
        {"overrun", -1, true, 0, nullptr},
        {"count", -1, true, 0, nullptr},
        {"folder", -1, true, 0, nullptr},
        {"longfolder", -1, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mMode);
        setenv("FAKE_KVCOM_MODE", c.mMode, 1);
        PlatClearCallLog();
        FreeCompilerFileList();
        g_szDataDir[0] = '\0';
        PlatSetCurrentDirectory(g_szGameDir);
        g_dwCompilerEndWaitMs = std::string(c.mMode) == "hang" ? 300 : 60000;
        EXPECT_EQ(RunScriptCompiler(), c.mResult);
        EXPECT_EQ(LogHas(kLinkFailedBox), c.mBox);
        EXPECT_EQ(g_nCompilerFileCount, c.mFiles);
        if (c.mDataSub != nullptr) {
            const std::string want = std::string(g_szGameDir) + c.mDataSub;
            EXPECT_STREQ(g_szDataDir, want.c_str());
            EXPECT_EQ(PlatGetCurrentDirectory(), EngineGameDir() + c.mDataSub);
        } else {
            EXPECT_STREQ(g_szDataDir, "");
        }
    }
}

TEST_F(CompilerLink, HandedOverFilesAreFoundIgnoringCaseAndCopied)
{
    LinkCompiler("fake_kvcom");
    fs::create_directories(mGameDir / "data");
    setenv("FAKE_KVCOM_MODE", "files3", 1);
    ASSERT_EQ(RunScriptCompiler(), 0);
    struct Want {
        const char* mName;
        std::vector<uint8_t> mBytes;
    } wants[] = {{"KVBIN\\A.KBN", {1, 2, 3}}, {"kvbin\\b.kbn", {4}}, {"C.TXT", {}}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.mName);
        FileLookup lookup;
        ASSERT_EQ(FindCompilerFile(&lookup, w.mName), SourceCompiler);
        ASSERT_EQ(ReadCompilerFile(&lookup, w.mName), 0);
        EXPECT_EQ(std::vector<uint8_t>(lookup.mpData, lookup.mpData + lookup.mSize), w.mBytes);
        std::free(lookup.mpData);
    }
}

TEST_F(CompilerLink, CompilerThatIsOnlyRecordedEndsTheStartSilently)
{
    // Without real programs the start is only logged: the compiler "ends" at
    // once, before it reports.
    PlatAllowRealProcesses(false);
    ResetShellState();
    ASSERT_TRUE(WriteGame(kRunUntilClosed, kDefaultProject, true));
    std::error_code ec;
    fs::remove(mGameDir / "data.kpf", ec);
    fs::create_directories(mGameDir / "system" / "KVCom");
    std::ofstream(mGameDir / "system" / "KVCom" / "KVCom.exe") << "compiler";
    PlatClearCallLog();
    // The start failed: status 1.
    EXPECT_EQ(RunEntry(), kExitStoppedByError);
    EXPECT_TRUE(LogHas("KVCom.exe kv)"));
    EXPECT_FALSE(LogHas("MessageBox("));
    EXPECT_EQ(g_apWindows[0], nullptr);
}

// kvbuild as the compiler: the game folder is the source folder itself.
TEST_F(CompilerLink, KvbuildCompilesTheSourceFormGameAtStart)
{
    ResetShellState();
    std::error_code ec;
    fs::remove(mGameDir / "data.kpf", ec);
    std::ofstream(mGameDir / "project.kvp") << "width = 320\nheight = 240\nvisible = 0\n";
    std::ofstream(mGameDir / "main.kvs") << "int hello = 0\n"
                                            "int extra = 0\n"
                                            "int size = 0\n"
                                            "string data_dir = \"\"\n"
                                            "*SYSTEM_START\n"
                                            "    file_query file = \"data\\\\hello.txt\", q_exists = 1, out = hello\n"
                                            "    file_query file = \"extra.txt\", q_exists = 1, out = extra\n"
                                            "    file_query file = \"data/hello.txt\", q_size = 1, out = size\n"
                                            "    data_dir = sys_data_dir\n"
                                            "    end_program\n";
    fs::create_directories(mGameDir / "files" / "Data");
    std::ofstream(mGameDir / "files" / "Data" / "Hello.TXT") << "hello";
    // A pack of the game folder is read while the data folder is current.
    PackWriterEntry entry;
    entry.mName = "extra.txt";
    entry.mData = {'x'};
    ASSERT_TRUE(WritePackFile((mGameDir / "extra.kpf").string(), {entry}));
    LinkCompiler("kvbuild");

    EXPECT_EQ(RunEntry(), 0);
    EXPECT_FALSE(LogHas("MessageBox(")) << ::testing::PrintToString(PlatGetCallLog());
    EXPECT_FALSE(fs::exists(mGameDir / "kvbin"));  // nothing compiled to disk
    EXPECT_EQ(GetVarInt(1000, 0), 1);
    EXPECT_EQ(GetVarInt(1001, 0), 1);
    EXPECT_EQ(GetVarInt(1002, 0), 5);
    const std::string dataDir = std::string(g_szGameDir) + "files\\";
    EXPECT_STREQ(GetVarString(1003, 0), dataDir.c_str());
    EXPECT_EQ(PlatGetCurrentDirectory(), EngineGameDir() + "files\\");
}

TEST_F(CompilerLink, KvbuildCompileErrorsEndTheStart)
{
    ResetShellState();
    std::error_code ec;
    fs::remove(mGameDir / "data.kpf", ec);
    std::ofstream(mGameDir / "project.kvp") << "width = 320\nheight = 240\n";
    std::ofstream(mGameDir / "main.kvs") << "*SYSTEM_START\n    no_such_command 1\n    vists += 1\n";
    LinkCompiler("kvbuild");
    // The start ends as a start without a game does: the compiler's messages
    // in a box (they went to standard error too), status 1.
    EXPECT_EQ(RunEntry(), kExitStoppedByError);
    EXPECT_TRUE(LogHas("MessageBox(caption=\"kavren\", text=\"" + mGameDir.string() +
                       ": the game's scripts do not compile:\n\nmain.kvs:2: unknown command \"no_such_command\" "
                       "(the nearest command is "))
        << ::testing::PrintToString(PlatGetCallLog());
    EXPECT_TRUE(LogHas("\nmain.kvs:3: unknown variable \"vists\"\n\""))
        << ::testing::PrintToString(PlatGetCallLog());
    EXPECT_EQ(g_apWindows[0], nullptr);
    EXPECT_EQ(g_nCompilerFileCount, 0);
    // A compiler that reports a failure without messages still ends the
    // start with a box and status 1.
    LinkCompiler("fake_kvcom");
    setenv("FAKE_KVCOM_MODE", "fail", 1);
    ResetShellState();
    PlatClearCallLog();
    EXPECT_EQ(RunEntry(), 1);
    EXPECT_TRUE(LogHas("MessageBox(caption=\"kavren\", text=\"" + mGameDir.string() +
                       ": the game's scripts do not compile\""))
        << ::testing::PrintToString(PlatGetCallLog());
}

}  // namespace
