// A game written in the source form with loops, calls with arguments and
// results, a second task and a string join, built by the tools into a game
// folder, started as at start-up and run headless until it ends itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "include/engine_state.h"
#include "include/project_config.h"
#include "include/object_node.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/machine.h"
#include "vm/project_files.h"
#include "vm/script_game.h"
#include "vm/task_runner.h"

namespace {

class FlowGameTest : public GameFolderTest {
protected:
    FlowGameTest() : GameFolderTest("kv_vm_flow_game_") {}
    void SetUp() override
    {
        GameFolderTest::SetUp();
        // A task tree of this test's own, made as at start-up.
        ASSERT_TRUE(UseOwnTaskTree());
    }
    void Build() { ASSERT_TRUE(BuildGame()); }
};

TEST_F(FlowGameTest, LoopsCallsTasksAndStrings)
{
    Write("project.kvp", "title = \"flow\"\nwidth = 320\nheight = 240\nvisible = 0\n");
    Write("main.kvs", R"(
int total = 0
int calls = 0
string joined = ""
*SYSTEM_START
    loop 5
        if sys_loop_counter % 2 == 0
            loop_continue
        endif
        total += sys_loop_counter
    endloop
    gosub ADD, i1 = 20, i2 = 22
    total += sys_result_int[1]
    task_start path = "worker", label = "WORKER", i1 = 3
    wait frames = 5
    task_info path = "worker", out = calls, q_exists = 1
    joined = "n=" + str(total) + "," + str(worker_runs)
    end_program
*ADD
    calls += 1
    return i1 = sys_arg_int[1] + sys_arg_int[2]
)");
    Write("worker.kvs", R"(
int worker_runs = 0
*WORKER
    loop sys_task_arg_int[1]
        worker_runs += 1
        wait frames = 1
    endloop
    return
)");
    Build();
    InitScrambleTables();
    ASSERT_EQ(LoadProjectConfig(), 0) << g_szErrorText;
    ASSERT_EQ(StartScripts(), 0) << g_szErrorText;
    // The SYSTEM task waits 5 frames, the worker ends after its third round.
    EXPECT_EQ(RunFrames(20), 6);
    EXPECT_STREQ(g_szErrorText, "");
    EXPECT_EQ(GetVarInt(1000, 0), 9 + 42);
    EXPECT_EQ(GetVarInt(1001, 0), 0);   // the worker no longer exists when asked
    ASSERT_NE(GetVarString(1002, 0), nullptr);
    EXPECT_STREQ(GetVarString(1002, 0), "n=51,3");
    EXPECT_EQ(FindObject(g_pTaskRoot, "worker", FindLeaf), nullptr);
}

}  // namespace
