// The shell's commands and the located report, over a task whose script file
// is built in memory.
#include <cstring>

#include "include/command_args.h"
#include "include/sjis.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "shell/frame.h"
#include "shell/messages.h"
#include "shell/shell_texts.h"
#include "shell_fixture.h"
#include "vm/machine.h"
#include "vm/project_files.h"
#include "vm/script_builders.h"

namespace {

class ShellCommands : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ResetProjectTables();
        // Commands 0..28: 13 "end" (relaunch), 28 "fps" (rate, skip).
        std::vector<CmdSpec> cmds(29);
        for (size_t i = 0; i < cmds.size(); ++i) cmds[i].mName = "c" + std::to_string(i);
        cmds[13] = CmdSpec{"end", {{"relaunch", kArgNumber, 0}}};
        cmds[28] = CmdSpec{"fps", {{"rate", kArgNumber, 0}, {"skip", kArgNumber, 0}}};
        Bytes kvc = BuildCommandFile(cmds);
        ASSERT_EQ(ParseCommandTable(ToMalloc(kvc), kvc.size()), 0);
    }
    void TearDown() override
    {
        g_pCurTask = nullptr;
        g_bDebugMode = 0;
        ResetProjectTables();
        ShellTest::TearDown();
    }
    void Load(const std::vector<InstrSpec>& instrs, const char* fileName = "sys.txt")
    {
        Bytes list = BuildListFile({{0, fileName}});
        ASSERT_EQ(ParseScriptFileList(ToMalloc(list), list.size()), 0);
        Bytes f = BuildScriptFile(instrs);
        ASSERT_EQ(LoadScriptFileFromImage(0, ToMalloc(f), f.size()), 1);
        std::memset(&mTask, 0, sizeof mTask);
        EnterScriptFile(&mTask, 0);
        g_pCurTask = &mTask;
        g_curIp = 0;
    }
    TaskRecord mTask;
};

}  // namespace

TEST_F(ShellCommands, EndProgram)
{
    struct Case {
        const char* mName;
        std::vector<ParamSpec> mParams;
        uint8_t mRelaunchBefore;
        uint8_t mRelaunchAfter;
    } cases[] = {
        {"relaunch", {{0, kExprInt, 0, Expr().I(1).mCode}}, 0, 1},
        {"low byte only", {{0, kExprInt, 0, Expr().I(0x100).mCode}}, 1, 0},
        {"zero clears an earlier request", {{0, kExprInt, 0, Expr().I(0).mCode}}, 1, 0},
        {"no parameter keeps it", {}, 1, 1},
    };
    for (const Case& c : cases) {
        Load({{13, c.mParams, 0, 5}});
        g_bQuitRequested = 0;
        g_bRelaunch = c.mRelaunchBefore;
        EXPECT_EQ(CmdEndProgram(), 0) << c.mName;
        EXPECT_EQ(g_bQuitRequested.load(), 1) << c.mName;
        EXPECT_EQ(g_bRelaunch.load(), c.mRelaunchAfter) << c.mName;
    }
}

TEST_F(ShellCommands, FrameRate)
{
    Load({{28, {{0, kExprInt, 0, Expr().I(30).mCode}, {1, kExprInt, 0, Expr().I(2).mCode}}, 0, 1}});
    EXPECT_EQ(CmdFrameRate(), 0);
    EXPECT_EQ(g_nFps, 30);
    EXPECT_EQ(g_bAllowFrameSkip, 2u);

    // A rate of 0 is taken as 1; an absent skip parameter leaves the permission.
    Load({{28, {{0, kExprInt, 0, Expr().I(0).mCode}}, 0, 1}});
    EXPECT_EQ(CmdFrameRate(), 0);
    EXPECT_EQ(g_nFps, 1);
    EXPECT_EQ(g_bAllowFrameSkip, 2u);

    // The low 32 bits of the value.
    Load({{28, {{0, kExprInt, 0, Expr().I((int64_t{1} << 32) + 24).mCode}}, 0, 1}});
    EXPECT_EQ(CmdFrameRate(), 0);
    EXPECT_EQ(g_nFps, 24);
}

TEST_F(ShellCommands, LocatedReportNamesFileAndLineAndTheEditButtonOpensTheEditor)
{
    Load({{13, {}, 0, 12}});
    g_bDebugMode = 1;
    ClipSjisCopy(g_szGameDir, sizeof(g_szGameDir), EngineGameDir().c_str());
    std::string savedPath, savedVisual;
    PlatGetEnv("PATH", savedPath);
    const bool hadVisual = PlatGetEnv("VISUAL", savedVisual);
    unsetenv("VISUAL");
    // The associated programs: executable files named like the editors; a
    // terminal program in a folder of its own, which PATH holds or not.
    const std::filesystem::path term = mGameDir / "term";
    std::filesystem::create_directory(term);
    std::ofstream(term / "xterm") << "#!/bin/sh\n";
    std::filesystem::permissions(term / "xterm", std::filesystem::perms::owner_all);
    WriteFile("sys.txt", {'x', '\n'});
    const std::string script = (mGameDir / "sys.txt").string();
    struct Case {
        const char* mEditor;
        bool mTerminal;      // a terminal on PATH
        std::string mSpawn;  // what starts ("": nothing, and the box says why)
    } cases[] = {
        {"TeraPad.exe", false, "TeraPad.exe /jl=12 " + script},
        {"gedit", false, "gedit +12 " + script},
        {"vim", true, "xterm -e " + (mGameDir / "vim").string() + " +12 " + script},
        {"vim", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mEditor) + (c.mTerminal ? " with a terminal" : ""));
        WriteFile(c.mEditor, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
        std::filesystem::permissions(mGameDir / c.mEditor, std::filesystem::perms::owner_all);
        PlatSetAssociatedProgram((EngineGameDir() + c.mEditor).c_str());
        setenv("PATH", c.mTerminal ? term.c_str() : "/nonexistent", 1);
        // Each report of the table shows its own dialog.
        ResetReportState();
        g_bQuitRequested = 0;
        PlatClearCallLog();
        PlatPushErrorDialogEdits(1);
        ReportScriptError(104060, 1, "a.png");

        char prefix[512];
        FormatScriptLocationPrefix(prefix, sizeof(prefix), "sys.txt", 12);
        char text[256];
        std::snprintf(text, sizeof(text), kMsg104060, "a.png");
        EXPECT_EQ(std::string(g_szErrorText), std::string(prefix) + text);
        EXPECT_STREQ(g_pszErrorScript, "sys.txt");
        EXPECT_EQ(g_nErrorLine, 12);
        EXPECT_EQ(g_bQuitRequested.load(), 1);
        EXPECT_TRUE(LogHas("edit=enabled"));
        std::vector<std::string> spawns;
        for (const std::string& line : PlatGetCallLog())
            if (line.rfind("Spawn(", 0) == 0) spawns.push_back(line);
        const bool box = LogHas("The editor vim runs in a terminal, and no terminal program was found");
        if (c.mSpawn.empty()) {
            EXPECT_TRUE(spawns.empty()) << spawns.front();
            EXPECT_TRUE(box);
            EXPECT_TRUE(LogHas("VISUAL"));
        } else {
            ASSERT_EQ(spawns.size(), 1u);
            EXPECT_NE(spawns[0].find(c.mSpawn), std::string::npos) << spawns[0];
            EXPECT_FALSE(box);
        }
    }
    PlatSetAssociatedProgram("");
    setenv("PATH", savedPath.c_str(), 1);
    if (hadVisual) setenv("VISUAL", savedVisual.c_str(), 1);
}
