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

TEST_F(FlowTest, CallArgumentsAndResults)
{
    RunMain(R"(
*MAIN
    gosub SUB, i1 = 5, i3 = 7, r2 = 1.5, s1 = "abc"
    note 10, sys_result_int[1], sys_result_given_int[1], sys_result_given_int[2], sys_result_string[1] == "ok"
    note 11, sys_result_real[1] * 10, sys_result_given_real[1]
    gosub NONE
    note 12, sys_arg_int[1]
    depths
    wait frames = 100
*SUB
    depths
    note 1, sys_arg_int[1], sys_arg_given_int[1], sys_arg_int[2], sys_arg_given_int[2], sys_arg_int[3]
    note 2, sys_arg_real[1] * 10, sys_arg_given_real[1], sys_arg_real[2] * 10, sys_arg_given_real[2]
    note 3, sys_arg_string[1] == "abc", sys_arg_given_string[1], sys_arg_given[1], sys_arg_given[4]
    // Argument number 0 names nothing (the evaluator refuses the others outside 0..16).
    sys_arg_int[0] = 99
    sys_arg_real[0] = 9.5
    note 6, sys_arg_int[0], sys_arg_real[0]
    sys_arg_int[1] += 1
    note 4, sys_arg_int[1]
    return i1 = sys_arg_int[1] * 2, r1 = 2.5, s1 = "ok"
*NONE
    // With only the label the counts are set and no value is touched.
    note 5, sys_arg_given_int[1]
    return
)");
    EXPECT_EQ(TakeLog(),
              "B0L0C1 1:5:1:0:0:7 2:0:0:15:1 3:1:1:1:0 6:0:0 4:6 10:12:1:0:1 11:25:1 5:0 12:0 B0L0C0");
    EXPECT_EQ(LastReport(), "");
    // The bare call and return set every count of their lists to 0.
    const TaskRecord* t = Task("t");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->mFrames[1], nullptr);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(t->mFrames[1]->mListCount[k], 0);
    for (int32_t k = 3; k < 6; ++k) EXPECT_EQ(t->mFrames[0]->mListCount[k], 0);
}

TEST_F(FlowTest, ReturnRestoresTheDepthsOfTheCall)
{
    // A return from inside a loop and a block of the routine leaves the
    // caller's loop in charge of the next loop end.
    RunMain(R"(
*MAIN
    loop 2
        if 1
            gosub SUB
            depths
        endif
        note 1, sys_loop_counter
    endloop
    note 2
    depths
    wait frames = 100
*SUB
    loop 5
        if 1
            depths
            return
        endif
    endloop
)");
    EXPECT_EQ(TakeLog(), "B2L2C1 B1L1C0 1:1 B2L2C1 B1L1C0 1:2 2 B0L0C0");
    EXPECT_EQ(LastReport(), "");
}

TEST_F(FlowTest, JumpInsideARoutineAddsTheDepthsOfTheCall)
{
    RunMain(R"(
*MAIN
    if 1
        loop 1
            gosub SUB
            depths
        endloop
    endif
    goto AFTER
    note 99
*AFTER
    depths
    wait frames = 100
*SUB
    goto INSIDE
    note 98
    if 1
*INSIDE
        depths
    endif
    return
)");
    EXPECT_EQ(TakeLog(), "B2L1C1 B1L1C0 B0L0C0");
    EXPECT_EQ(LastReport(), "");
}

TEST_F(FlowTest, ReturnAtTheTopEndsTheTaskButNotSystem)
{
    Load({{"main.kvs", "*SYSTEM_START\n    note 1\n    return\n*MAIN\n    note 2\n    return\n    note 3\n"}});
    Start("t", "MAIN", 1);
    Frame();
    EXPECT_EQ(TakeLog(), "2");
    EXPECT_EQ(Task("t"), nullptr);      // ended and freed after its turn
    EXPECT_EQ(g_pCurTask, nullptr);     // the run pointer keeps no freed task
    EXPECT_EQ(LastReport(), "");
    Start("SYSTEM", "SYSTEM_START", 100, true);
    Frame();
    EXPECT_EQ(TakeLog(), "1");
    EXPECT_NE(LastReport().find("#101300 return|return|call"), std::string::npos);
    EXPECT_NE(Task("SYSTEM"), nullptr);
}

TEST_F(FlowTest, NestingLimits)
{
    struct Case {
        std::string mText;
        const char* mReport;
        int32_t mBlock, mLoop, mCall;
    };
    std::string blocks = "*MAIN\n", loops = "*MAIN\n";
    for (int32_t i = 0; i < 128; ++i) blocks += "if 1\n";
    blocks += "note 1\n";
    for (int32_t i = 0; i < 128; ++i) blocks += "endif\n";
    for (int32_t i = 0; i < 64; ++i) loops += "loop 1\n";
    loops += "note 1\n";
    for (int32_t i = 0; i < 64; ++i) loops += "endloop\n";
    const Case kCases[] = {
        {"*MAIN\n    gosub MAIN\n", "#101600 call|call|64", 0, 0, 63},
        {blocks, "#101600 if|if|128", 127, 0, 0},
        {loops, "#101600 loop|loop|64", 0, 63, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mReport);
        TearDown();
        SetUp();
        RunMain(c.mText);
        EXPECT_EQ(TakeLog(), "");
        EXPECT_NE(LastReport().find(c.mReport), std::string::npos) << LastReport();
        const TaskRecord* t = Task("t");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->mBlockDepth, c.mBlock);
        EXPECT_EQ(t->mLoopDepth, c.mLoop);
        EXPECT_EQ(t->mCallDepth, c.mCall);
    }
}

TEST_F(FlowTest, LabelsThatDoNotExist)
{
    RunMain("*MAIN\n    call label = \"NO\" + \"PE\"\n    note 1\n");
    EXPECT_EQ(TakeLog(), "");
    EXPECT_NE(LastReport().find("#108180 NOPE"), std::string::npos) << LastReport();
    TearDown();
    SetUp();
    RunMain("string where = \"GONE\"\n*MAIN\n    jump label = where\n    note 1\n");
    EXPECT_EQ(TakeLog(), "");
    EXPECT_NE(LastReport().find("#108180 GONE"), std::string::npos) << LastReport();
}

TEST_F(FlowTest, LabelTest)
{
    RunMain(R"(
int found = 7
real found_real = 7.0
int untouched = 7
string text = ""
*MAIN
    label_exists name = "MAIN", out = found, test = 1
    note 1, found
    label_exists name = "NOWHERE", out = found_real, test = 1
    note 2, found_real * 10
    label_exists name = "MAIN", out = untouched
    note 3, untouched
    label_exists name = "MAIN", out = text, test = 1
    note 4
)");
    EXPECT_EQ(TakeLog(), "1:1 2:0 3:7");
    EXPECT_TRUE(Reported(101140));   // a string output (its stop byte ends the run)
}

TEST_F(FlowTest, Waits)
{
    RunMain(R"(
*MAIN
    note 1
    wait frames = 2
    note 2
    wait frames = -5
    note 3
    wait frames = 0, ms = 0
    note 4
    wait frames = 1, ms = 500
    note 5
    wait ms = 30
    note 6
    wait ms = -30
    note 7
    wait frames = 100
)", 1);
    EXPECT_EQ(TakeLog(), "1");
    Frame();
    EXPECT_EQ(TakeLog(), "");
    Frame();
    // A negative frame count waits nothing; both given waits by frames only.
    EXPECT_EQ(TakeLog(), "2 3 4");
    Frame();
    EXPECT_EQ(TakeLog(), "5");
    Frame();
    PlatAdvanceVirtualClock(29);
    Frame();
    EXPECT_EQ(TakeLog(), "");
    PlatAdvanceVirtualClock(1);
    Frame();
    // A negative millisecond count lies in the past: the next pass goes on.
    EXPECT_EQ(TakeLog(), "6");
    Frame();
    EXPECT_EQ(TakeLog(), "7");
    EXPECT_EQ(LastReport(), "");
}

TEST_F(FlowTest, JumpTargetsBeyondTheExpressionBytesLoad)
{
    // The targets of if and loop live in the length field of their records and
    // are not code: a file whose targets lie beyond its few expression bytes loads.
    std::string text = "*MAIN\n    if 0\n";
    for (int32_t i = 0; i < 200; ++i) text += "        depths\n";
    text += "    endif\n    note 1\n    wait frames = 100\n";
    RunMain(text);
    EXPECT_EQ(TakeLog(), "1");
    EXPECT_EQ(LastReport(), "");
}

}  // namespace
