// Flow commands run from assembled scripts: loops, blocks, calls with
// arguments and results, returns, jumps, waits and the label test.
#include <string>

#include "vm/script_game.h"

namespace {

class FlowTest : public ScriptGame {
protected:
    // One task "t" at label MAIN of a single file, run for some frames.
    void RunMain(const std::string& text, int32_t frames = 1, bool system = false)
    {
        Load({{"main.kvs", "*SYSTEM_START\n    wait frames = 100000\n" + text}});
        ASSERT_NE(Start(system ? "SYSTEM" : "t", "MAIN", 1, system), nullptr);
        Frames(frames);
    }
};

TEST_F(FlowTest, LoopCounts)
{
    RunMain(R"(
*MAIN
    loop 0
        note 1, sys_loop_counter
    endloop
    note 2, sys_loop_counter
    loop 3
        note 3, sys_loop_counter
    endloop
    loop
        note 4, sys_loop_counter
        if sys_loop_counter == 2
            loop_break
        endif
    endloop
    loop -5
        note 5, sys_loop_counter
    endloop
    depths
    wait frames = 100
)");
    EXPECT_EQ(TakeLog(), "2:0 3:1 3:2 3:3 4:1 4:2 5:1 B0L0C0");
    EXPECT_EQ(LastReport(), "");
}

TEST_F(FlowTest, BreakAndContinueLevels)
{
    struct Case {
        const char* mCommand;
        int32_t mLevels;
        const char* mLog;
        bool mError;
    };
    const Case kCases[] = {
        {"loop_break", 0, "1:1:1 9 1:1:2 9 7 1:2:1 9 1:2:2 9 7 8", false},
        {"loop_break", -1, "1:1:1 9 1:1:2 9 7 1:2:1 9 1:2:2 9 7 8", false},
        {"loop_break", 1, "1:1:1 7 1:2:1 7 8", false},
        {"loop_break", 2, "1:1:1 8", false},
        {"loop_break", 3, "1:1:1", true},
        {"loop_continue", 0, "1:1:1 9 1:1:2 9 7 1:2:1 9 1:2:2 9 7 8", false},
        {"loop_continue", 1, "1:1:1 1:1:2 7 1:2:1 1:2:2 7 8", false},
        {"loop_continue", 2, "1:1:1 1:2:1 8", false},
        {"loop_continue", 3, "1:1:1", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.mCommand) + " " + std::to_string(c.mLevels));
        TearDown();
        SetUp();
        RunMain(std::string(R"(
int outer = 0
*MAIN
    loop 2
        outer = sys_loop_counter
        loop 2
            note 1, outer, sys_loop_counter
            )") + c.mCommand + " levels = " + std::to_string(c.mLevels) + R"(
            note 9
        endloop
        note 7
    endloop
    note 8
    depths
    wait frames = 100
)");
        std::string log = TakeLog();
        if (c.mError) {
            EXPECT_EQ(log, c.mLog);
            EXPECT_TRUE(Reported(101300)) << LastReport();
            EXPECT_NE(LastReport().find(std::string(c.mCommand) + "|" + c.mCommand + "|loop"), std::string::npos);
        } else {
            EXPECT_EQ(log, std::string(c.mLog) + " B0L0C0");
            EXPECT_EQ(LastReport(), "");
        }
    }
}

TEST_F(FlowTest, BlocksBranchesBreakAndRestart)
{
    RunMain(R"(
int n = 0
*MAIN
    if 0
        note 1
    elif 0
        note 2
    elif 1
        note 3
    else
        note 4
    endif
    if 0
        note 5
    else
        note 6
        block_exit
        note 66
    endif
    if 1
        if 1
            if 1
                depths
                block_break levels = 2
                note 77
            endif
            note 78
        endif
        depths
    endif
    if 1
        block_break levels = 0
        block_break levels = -1
        note 8
    endif
    loop 2
        if 1
            note 9, sys_loop_counter, n
            n += 1
            if n < 3
                block_restart levels = 2
            endif
        endif
    endloop
    depths
    wait frames = 100
)");
    // A restart opens the outer block afresh and runs it again; the loop goes on.
    EXPECT_EQ(TakeLog(), "3 6 B3L0C0 B1L0C0 8 9:1:0 9:1:1 9:1:2 9:2:3 B0L0C0");
}

TEST_F(FlowTest, BlockCommandsOutsideTheirBlocks)
{
    const char* kCases[][2] = {
        {"block_exit", "block_exit|block_exit|if"},
        {"block_break", "block_break|block_break|if"},
        {"block_restart", "block_restart|block_restart|if"},
        {"block_break levels = 2\n    endif", "block_break|block_break|if"},
        {"loop_break", "loop_break|loop_break|loop"},
        {"loop_end", ""},
        {"block_close", "block_close|block_close|if"},
    };
    for (auto& c : kCases) {
        SCOPED_TRACE(c[0]);
        TearDown();
        SetUp();
        std::string body = c[0];
        if (body.find("endif") != std::string::npos) body = "if 1\n    " + body;
        // loop_end and block_close cannot be written as statements: use their numbers.
        if (body == "loop_end") body = "58";
        if (body == "block_close") body = "48";
        RunMain("*MAIN\n    " + body + "\n    note 1\n");
        EXPECT_EQ(TakeLog(), "");
        if (std::string(c[0]) == "loop_end") {
            EXPECT_TRUE(Reported(108120)) << LastReport();
        } else {
            EXPECT_TRUE(Reported(101300)) << LastReport();
            EXPECT_NE(LastReport().find(c[1]), std::string::npos) << LastReport();
        }
        EXPECT_EQ(g_bQuitRequested.load(), 1);
    }
}

}  // namespace
