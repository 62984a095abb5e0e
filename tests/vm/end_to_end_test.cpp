// A game written in the source form, assembled by the tools, started and run
// headless: "SYSTEM" runs from "SYSTEM_START" and ends through command 13.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/object_node.h"
#include "include/project_config.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/machine.h"
#include "vm/project_files.h"
#include "vm/script_game.h"
#include "vm/script_builders.h"

namespace {

namespace fs = std::filesystem;

// Takes games from source text to a running script. Each test writes a project file and a script,
// builds them, then initialises the scramble tables, loads the configuration, ensures the trees
// exist and calls StartScripts, in that order. One test runs the game to its end; the other two
// damage the built output before the start and expect StartScripts to return 1 with a quit
// requested.
class EndToEndTest : public GameFolderTest {
protected:
    EndToEndTest() : GameFolderTest("kv_vm_e2e_") {}
    // Assembles the source folder into a game folder with loose project files
    // and makes it the current directory.
    void Build() { ASSERT_TRUE(BuildGame()); }
    // The trees are made once per process, as at start-up.
    static void EnsureTrees()
    {
        // Static because gtest makes a new fixture object for each test: a member flag would start
        // false again and the trees would be created twice in one process.
        static bool s_made = false;
        if (!s_made) CreateRootTrees();
        s_made = true;
    }
};

TEST_F(EndToEndTest, SystemRunsFromSystemStartAndEnds)
{
    Write("project.kvp", "title = \"e2e\"\nwidth = 320\nheight = 240\nvisible = 0\ndebug = 0\n");
    Write("main.kvs",
          "int counter = 3\n"
          "string name = \"abc\"\n"
          "*SYSTEM_START\n"
          "    counter += 1\n"
          "    end_program relaunch = 0\n"
          "*UNUSED\n"
          "    end_program\n");
    Build();
    InitScrambleTables();
    ASSERT_EQ(LoadProjectConfig(), 0) << g_szErrorText;
    EXPECT_STREQ(g_szTitle, "e2e");
    EXPECT_EQ(g_projectConfig.mGameWidth, 320);
    EnsureTrees();
    ASSERT_NE(g_pTaskRoot, nullptr);
    ASSERT_EQ(StartScripts(), 0) << g_szErrorText;
    ObjectNode* system = FindObject(g_pTaskRoot, "SYSTEM", FindLeaf);
    ASSERT_NE(system, nullptr);
    TaskRecord* task = static_cast<TaskRecord*>(system->mPayload);
    // 12 is the length of the label name without its terminating zero.
    int32_t label = FindLabel("SYSTEM_START", 12);
    ASSERT_GE(label, 0);
    // Checked before any frame runs, while the task still stands at its label.
    EXPECT_EQ(task->mIp, g_pLabels[label].mIp);
    EXPECT_GT(task->mInstrCount, 0);
    // Up to 10 frames are allowed, but end_program is reached in the first, so the count is 1.
    EXPECT_EQ(RunFrames(10), 1);
    EXPECT_STREQ(g_szErrorText, "");
    const char* file = nullptr;
    int32_t line = 0;
    ASSERT_TRUE(GetCurrentScriptLocation(&file, &line));
    EXPECT_NE(std::string(file).find("main.kvs"), std::string::npos);
    EXPECT_EQ(line, 5);
}

TEST_F(EndToEndTest, MissingSystemStartEndsStartUpWithAReport)
{
    Write("project.kvp", "title = \"e2e\"\nwidth = 320\nheight = 240\n");
    Write("main.kvs", "*SYSTEM_START\n    end_program\n");
    Build();
    // Replaced only after the build, so the source assembles normally and just the label table
    // read at start-up lacks SYSTEM_START.
    Bytes labels = BuildLabelFile({{"OTHER", 0, 0}});
    std::ofstream(mRoot / "game" / "kvbin" / "kvl.kbn", std::ios::binary)
        .write(reinterpret_cast<const char*>(labels.data()), std::streamsize(labels.size()));
    InitScrambleTables();
    ASSERT_EQ(LoadProjectConfig(), 0);
    EnsureTrees();
    EXPECT_EQ(StartScripts(), 1);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(EndToEndTest, MissingScriptFileEndsStartUpWithAReport)
{
    Write("project.kvp", "title = \"e2e\"\nwidth = 320\nheight = 240\n");
    Write("main.kvs", "*SYSTEM_START\n    end_program\n");
    Build();
    fs::remove(mRoot / "game" / "kvbin" / "kvt00000.kbn");
    InitScrambleTables();
    ASSERT_EQ(LoadProjectConfig(), 0);
    EnsureTrees();
    EXPECT_EQ(StartScripts(), 1);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(g_ppScriptFiles[0], nullptr);   // not remembered as loaded
}

}  // namespace
