// Fixtures for small games written in the source form and run headless:
// ScriptGame assembles scripts and loads the compiled project files in memory;
// GameFolderTest builds a game folder with the tools and starts it as at
// start-up. Both run the task tree pass by pass.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "asm/assembler.h"
#include "asm/game_builder.h"
#include "include/command_args.h"
#include "include/engine_state.h"
#include "include/object_node.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/expr.h"
#include "vm/flow_commands.h"
#include "vm/machine.h"
#include "vm/project_files.h"
#include "vm/report_capture.h"
#include "vm/script_builders.h"
#include "vm/task_runner.h"

// Frees a task tree a test made: the nodes below first, then the node.
inline void FreeTaskTree(ObjectNode* node)
{
    while (node->mFirstChild) {
        ObjectNode* c = node->mFirstChild;
        DetachObjectNode(c);
        FreeTaskTree(c);
    }
    FreeTaskRecord(static_cast<TaskRecord*>(node->mPayload));
    FreeObjectNode(node);
}

// Drops every task under the task root and the loaded project's tables, so
// that a fresh program can be loaded.
inline void DropProgram()
{
    while (g_pTaskRoot->mFirstChild != nullptr) {
        ObjectNode* c = g_pTaskRoot->mFirstChild;
        DetachObjectNode(c);
        FreeTaskTree(c);
    }
    g_pCurTask = nullptr;
    g_pCurTaskNode = nullptr;
    FreeEndedTasks();
    ResetProjectTables();
}

// One frame's passes over a task tree: repeated while a re-run is asked for,
// until a quit is requested.
inline void RunFramePasses(ObjectNode* root)
{
    do {
        g_nRunAgain = 0;
        ++g_taskPassCount;
        RunTaskTree(root);
        if (g_bQuitRequested) break;
    } while (g_nRunAgain != 0);
}

// A game folder of the test's own: sources go to <temp>/<prefix><test>/src,
// the built game (project files loose) to .../game, which becomes the current
// directory. One folder per test: CTest runs the tests in parallel processes.
class GameFolderTest : public ::testing::Test {
protected:
    explicit GameFolderTest(const char* prefix) : mPrefix(prefix) {}
    void SetUp() override
    {
        // The process number keeps two runs of one test (other checkouts
        // testing at the same time) out of each other's folders.
        mRoot = std::filesystem::temp_directory_path() /
                (mPrefix + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                 std::to_string(getpid()));
        std::filesystem::remove_all(mRoot);
        std::filesystem::create_directories(mRoot / "src");
        std::filesystem::create_directories(mRoot / "game");
        mSavedDir = PlatGetCurrentDirectory();
        ResetProjectTables();
        ResetReportState();
        g_bQuitRequested = 0;
    }
    void TearDown() override
    {
        FreeOwnTaskTree();
        PlatSetCurrentDirectory(mSavedDir.c_str());
        ResetProjectTables();
        ResetReportState();
        g_bQuitRequested = 0;
        g_bRelaunch = 0;
        std::filesystem::remove_all(mRoot);
    }
    // A source file (text as given).
    void Write(const std::string& rel, const std::string& text)
    {
        std::ofstream(mRoot / "src" / rel, std::ios::binary) << text;
    }
    // A loose file of the game folder (bytes as given).
    void GameFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(mRoot / "game" / name, std::ios::binary) << bytes;
    }
    // Builds the sources into the game folder and makes it the current
    // directory; false after a build failure (its diagnostics added as a
    // test failure) or when the folder cannot be entered.
    bool BuildGame()
    {
        GameBuildOptions opt;
        opt.mLooseKvbin = true;
        std::vector<AsmDiagnostic> diags;
        if (!BuildGameFolder((mRoot / "src").string(), (mRoot / "game").string(), opt, diags)) {
            std::string all;
            for (const auto& d : diags) all += d.Format() + "\n";
            ADD_FAILURE() << all;
            return false;
        }
        return PlatSetCurrentDirectory(PlatToEnginePath((mRoot / "game").string().c_str()).c_str());
    }
    // A task tree of the test's own in place of the process's: the root and
    // the system task "SYSTEM", as at start-up. False when it cannot be made.
    bool UseOwnTaskTree()
    {
        mSavedTaskRoot = g_pTaskRoot;
        g_pTaskRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        mOwnTree = true;
        g_pTaskRoot->mIsGroup = 1;
        g_pTaskRoot->mPayload = std::calloc(1, sizeof(TaskRecord));
        ObjectNode* system = CreateObjectNode(g_pTaskRoot, "SYSTEM", 0, 100);
        if (!system || !CreateTaskRecord(system)) return false;
        static_cast<TaskRecord*>(system->mPayload)->mIsSystem = 1;
        return true;
    }
    // Gives the process its own task tree back (the test's is freed).
    void FreeOwnTaskTree()
    {
        if (mOwnTree) {
            FreeEndedTasks();
            FreeTaskTree(g_pTaskRoot);
            g_pTaskRoot = mSavedTaskRoot;
            mOwnTree = false;
        }
        g_pCurTask = nullptr;
        g_pCurTaskNode = nullptr;
    }
    // Frames until the quit is requested (at most maxFrames): the frames run,
    // or -1.
    static int32_t RunFrames(int32_t maxFrames)
    {
        for (int32_t f = 0; f < maxFrames; ++f) {
            ++g_llFrameCount;
            RunFramePasses(g_pTaskRoot);
            if (g_bQuitRequested) return f + 1;
        }
        return -1;
    }

    std::string mPrefix;
    std::filesystem::path mRoot;
    std::string mSavedDir;
    ObjectNode* mSavedTaskRoot = nullptr;
    bool mOwnTree = false;
};

class ScriptGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProjectTables();
        ClearReports();
        InitScrambleTables();
        InstallExprOpcodes(1);
        InstallElementAssignOps();
        PlatUseVirtualClock(true, 1000);
        BindCommandHandlers();
        g_commandHandlers[15] = CmdNote;
        g_commandHandlers[16] = CmdDepths;
        Log().clear();
        mSavedRoot = g_pTaskRoot;
        g_pTaskRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pTaskRoot->mIsGroup = 1;
        g_pTaskRoot->mPayload = std::calloc(1, sizeof(TaskRecord));
        std::strcpy(mSavedPath, g_szTaskPath);
        g_szTaskPath[0] = '\0';
        g_taskPassCount = 0;
        g_nRunAgain = 0;
        g_rerunFromKey = 0;
        g_bEnginePaused = 0;
        g_bRunInBackground = 1;
    }
    void TearDown() override
    {
        BindCommandHandlers();
        FreeEndedTasks();
        FreeTaskTree(g_pTaskRoot);
        g_pTaskRoot = mSavedRoot;
        std::strcpy(g_szTaskPath, mSavedPath);
        g_pCurTask = nullptr;
        g_pCurTaskNode = nullptr;
        PlatUseVirtualClock(false);
        ResetProjectTables();
        ResetMessageTable();
        ClearReports();
    }
    // Assembles the files (path, text) and loads every project file.
    void Load(const std::vector<std::pair<std::string, std::string>>& sources)
    {
        std::vector<AsmSourceFile> files;
        for (const auto& [path, text] : sources) files.push_back({path, Hooks(text)});
        AsmProgram program;
        std::vector<AsmDiagnostic> diags;
        bool ok = AssembleScripts(files, program, diags);
        std::string all;
        for (const auto& d : diags) all += d.Format() + "\n";
        ASSERT_TRUE(ok) << all;
        mFiles.clear();
        for (auto& [name, bytes] : BuildKvbinFiles(program)) mFiles.emplace_back(name, bytes);
        ASSERT_EQ(ParseCommandTable(ToMalloc(File("kvc.kbn")), File("kvc.kbn").size()), 0);
        ASSERT_EQ(ParseVariableCount(ToMalloc(File("kvt.kbn")), File("kvt.kbn").size()), 0);
        ASSERT_EQ(ParseScriptFileList(ToMalloc(File("kvt_list.kbn")), File("kvt_list.kbn").size()), 0);
        ASSERT_EQ(ParseVariableDefinitions(ToMalloc(File("kvv.kbn")), File("kvv.kbn").size()), 0);
        ASSERT_EQ(InitVariables(-1), 0);
        ASSERT_EQ(ParseLabels(ToMalloc(File("kvl.kbn")), File("kvl.kbn").size()), 0);
        for (size_t i = 0; i < program.mScripts.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "kvt%05d.kbn", static_cast<int32_t>(i));
            const Bytes& f = File(name);
            ASSERT_EQ(LoadScriptFileFromImage(static_cast<int32_t>(i), ToMalloc(f), f.size()), 1);
        }
        InstallMessages();
    }
    // "note a, b" logs its numbers (command 15), "depths" the task's block,
    // loop and call depths (command 16); both go on within the turn.
    static std::string Hooks(std::string text)
    {
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            size_t k = line.find_first_not_of(" \t");
            if (k != std::string::npos && line.compare(k, 5, "note ") == 0) line.replace(k, 4, "check_args15");
            else if (k != std::string::npos && line.compare(k, 6, "depths") == 0) line.replace(k, 6, "unknown16");
            out += line + "\n";
            at = end + 1;
        }
        return out;
    }
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> s_log;
        return s_log;
    }
    static std::string TakeLog()
    {
        std::string s;
        for (auto& e : Log()) s += (s.empty() ? "" : " ") + e;
        Log().clear();
        return s;
    }
    static int32_t CmdNote()
    {
        if (FetchCommandArgs(15) != 0) return -1;
        std::string s;
        for (int32_t i = 1; i <= g_curArgCount; ++i) s += (i > 1 ? ":" : "") + std::to_string(g_argInt[i]);
        Log().push_back(s);
        return 0;
    }
    static int32_t CmdDepths()
    {
        const TaskRecord* t = g_pCurTask;
        Log().push_back("B" + std::to_string(t->mBlockDepth) + "L" + std::to_string(t->mLoopDepth) + "C" +
                        std::to_string(t->mCallDepth));
        return 0;
    }
    const Bytes& File(const std::string& name)
    {
        for (auto& [n, b] : mFiles)
            if (n == name) return b;
        static Bytes s_none;
        ADD_FAILURE() << "no file " << name;
        return s_none;
    }
    static void InstallMessages()
    {
        InstallTestMessages();
        static const int32_t kMore[] = {101300, 101600, 108120, 101400, 101420, 101293, 900000, 102130, 100010, 104060};
        static std::string s_texts[sizeof kMore / sizeof kMore[0]];
        for (size_t i = 0; i < sizeof kMore / sizeof kMore[0]; ++i) {
            s_texts[i] = "#" + std::to_string(kMore[i]) + " %s|%s|%s";
            AddMessageTableEntry(kMore[i], s_texts[i].c_str());
        }
    }

    // A task at a label (the label's file entered), as the task-start command makes it.
    TaskRecord* Start(const char* path, const char* label, int64_t key = 1, bool system = false)
    {
        ObjectNode* n = CreateObjectNode(g_pTaskRoot, path, 0, key);
        if (!n) return nullptr;
        TaskRecord* t = CreateTaskRecord(n);
        int32_t l = FindLabel(label, std::strlen(label));
        EXPECT_GE(l, 0) << label;
        if (l < 0) return t;
        EXPECT_EQ(SwitchTaskFile(t, g_pLabels[l].mFile), 0);
        t->mIp = g_pLabels[l].mIp;
        t->mIsSystem = system ? 1 : 0;
        return t;
    }
    static TaskRecord* Task(const char* path)
    {
        ObjectNode* n = FindObject(g_pTaskRoot, path, FindLeaf);
        return n ? static_cast<TaskRecord*>(n->mPayload) : nullptr;
    }
    // One frame: passes while a re-run is asked for.
    static void Frame() { RunFramePasses(g_pTaskRoot); }
    static void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n && !g_bQuitRequested; ++i) Frame();
    }
    // Game variables by declaration order: the first declared is id 1000.
    static int64_t Int(int32_t id, int64_t index = 0) { return GetVarInt(id, index); }
    static double Real(int32_t id, int64_t index = 0) { return GetVarReal(id, index); }
    static std::string Str(int32_t id, int64_t index = 0)
    {
        const char* s = GetVarString(id, index);
        return s ? s : "";
    }
    static bool Reported(int32_t number)
    {
        return LastReport().find("#" + std::to_string(number)) != std::string::npos;
    }

    std::vector<std::pair<std::string, Bytes>> mFiles;
    ObjectNode* mSavedRoot = nullptr;
    char mSavedPath[kObjectPathBytes] = {};
};
