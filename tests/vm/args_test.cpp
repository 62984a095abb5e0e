/*
 * Checks how a script command's arguments are range-checked, combined with old values and fetched
 * into slots. ArgsTest installs a small command table, test messages and a 640 by 480 main window,
 * which the range checks read through globals. FetchTest builds on it by loading instructions made
 * in memory and entering them as the current task's file, after which g_curIp picks the
 * instruction that FetchCommandArgs evaluates. The tables, reports and current task are
 * process-wide, so each fixture's teardown has to undo what its setup or Load put there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "include/command_args.h"
#include "include/game_window.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "vm/expr.h"
#include "vm/project_files.h"
#include "vm/report_capture.h"
#include "vm/script_builders.h"

namespace {

class ArgsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProjectTables();
        // Command 0 "cmd" with one number parameter "p" per check value.
        CmdSpec c{"cmd", {}};
        // Parameter k is given check k, so a report naming p12 also tells which check refused the
        // value.
        for (int k = 0; k < kArgCheckCount; ++k) c.mParams.push_back({"p" + std::to_string(k), kArgNumber, uint8_t(k)});
        CmdSpec s{"str", {{"a", kArgString, 0}, {"b", kArgCode, 0}, {"n", kArgNumber, kCheck0To8}}};
        // Commands are numbered by their place in this list: "cmd" is 0 and "str" is 1, the
        // numbers the tests pass on.
        Bytes kvc = BuildCommandFile({c, s});
        ASSERT_EQ(ParseCommandTable(ToMalloc(kvc), kvc.size()), 0);
        InstallTestMessages();
        ClearReports();
        // Static because g_apWindows keeps a pointer to it after SetUp returns. Its size sets the
        // upper limits of checks 26 and 27: 640 - 1 = 639 and 480 - 1 = 479.
        static GameWindow s_main;
        s_main.mGameWidth = 640;
        s_main.mGameHeight = 480;
        g_apWindows[0] = &s_main;
    }
    void TearDown() override
    {
        g_apWindows[0] = nullptr;
        ResetMessageTable();
        ResetProjectTables();
        ClearReports();
    }
};

struct CheckCase {
    int32_t mCheck;
    int64_t mValue;
    // Otherwise the report number followed by command, parameter, refused value and the limits,
    // separated by bars; parts the message does not use stay empty.
    const char* mReport;   // "" when the value passes
};

TEST_F(ArgsTest, EveryCheckAtItsEdges)
{
    // Each check gets a value on its limit that passes and, where it has a limit, one just beyond
    // that fails. The report number tells the kinds apart: 101010 for a lower limit alone, 101000
    // for a range with both ends.
    const CheckCase cases[] = {
        {0, INT64_MIN, ""},
        {1, 0, ""}, {1, -1, "#101010 cmd|p1|-1|0|"}, {1, INT64_MIN, "#101010 cmd|p1|-9223372036854775808|0|"},
        {2, 1, ""}, {2, 0, "#101010 cmd|p2|0|1|"}, {2, int64_t(1) << 32, ""},
        {3, 0, ""}, {3, 1, ""}, {3, 2, "#101000 cmd|p3|2|0|1"}, {3, -1, "#101000 cmd|p3|-1|0|1"},
        {4, 2, ""}, {4, 3, "#101000 cmd|p4|3|0|2"},
        {5, 3, ""}, {5, 4, "#101000 cmd|p5|4|0|3"},
        {6, 1, ""}, {6, 3, ""}, {6, 0, "#101000 cmd|p6|0|1|3"},
        {7, 4, ""}, {7, 5, "#101000 cmd|p7|5|0|4"},
        {8, 8, ""}, {8, 9, "#101000 cmd|p8|9|0|8"},
        {9, 1, ""}, {9, 0, "#101000 cmd|p9|0|1|8"},
        {10, 15, ""}, {10, 16, "#101000 cmd|p10|16|0|15"},
        {11, 18, ""}, {11, 19, "#101000 cmd|p11|19|0|18"},
        {12, 256, ""}, {12, 257, "#101000 cmd|p12|257|0|256"},
        {13, 1, ""}, {13, 0, "#101000 cmd|p13|0|1|256"},
        {14, 512, ""}, {14, 513, "#101000 cmd|p14|513|0|512"},
        {15, 1024, ""}, {15, 1025, "#101000 cmd|p15|1025|0|1024"},
        {16, 1, ""}, {16, 1025, "#101000 cmd|p16|1025|1|1024"},
        {17, 128, ""}, {17, 127, "#101000 cmd|p17|127|128|1024"}, {17, 1024, ""},
        {18, 2048, ""}, {18, 2049, "#101000 cmd|p18|2049|0|2048"},
        {19, 2048, ""}, {19, 0, "#101000 cmd|p19|0|1|2048"},
        {20, 8192, ""}, {20, 8193, "#101000 cmd|p20|8193|0|8192"},
        {21, 1, ""}, {21, 0, "#101000 cmd|p21|0|1|8192"},
        {22, 16, ""}, {22, 15, "#101000 cmd|p22|15|16|8192"},
        {23, 128, ""}, {23, 8193, "#101000 cmd|p23|8193|128|8192"},
        {24, -1, ""}, {24, 0xFFFFFF, ""}, {24, 0x1000000, "#101020 cmd|p24|16777216||"}, {24, -2, "#101020 cmd|p24|-2||"},
        {25, 0, ""}, {25, 0xFFFFFF, ""}, {25, -1, "#101030 cmd|p25|-1||"},
        {26, 0, ""}, {26, 639, ""}, {26, 640, "#101000 cmd|p26|640|0|639"},
        {27, 479, ""}, {27, 480, "#101000 cmd|p27|480|0|479"},
        {28, 0, ""}, {28, 3, ""}, {28, -1, "#101220 cmd|p28|-1||"}, {28, 4, "#101210 cmd|p28|4|3|"},
        // Checks 3 to 27 test the low 32 bits only.
        {3, (int64_t(1) << 32) + 1, ""},
        {8, int64_t(5) << 32, ""},
        {25, (int64_t(1) << 32) | 0xFFFFFF, ""},
        {26, (int64_t(7) << 32) + 639, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "check " << c.mCheck << " value " << c.mValue);
        ClearReports();
        // The check number also serves as the parameter number, which works because SetUp gave
        // parameter k check k.
        int32_t r = ApplyArgCheck(0, c.mCheck, c.mCheck, c.mValue);
        if (c.mReport[0] == '\0') {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(LastReport(), "");
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(LastReport(), c.mReport);
            EXPECT_EQ(g_bQuitRequested.load(), 1);
        }
    }
}

// Operation 0 sets, 1 adds, 2 subtracts, 3 multiplies and 4 divides; an unknown one such as 9
// keeps the old value. The arguments are the operation, the old value and the operand, followed by
// the limits in the limited forms.
TEST(ApplyArgOpTest, Family)
{
    EXPECT_EQ(ApplyArgOp(0, 5, 9), 9);
    EXPECT_EQ(ApplyArgOp(1, 5, 9), 14);
    EXPECT_EQ(ApplyArgOp(2, 5, 9), -4);
    // The product wraps around: 2 * (2^63 - 1) = 2^64 - 2, which is -2 in 64 bits.
    EXPECT_EQ(ApplyArgOp(3, INT64_MAX, 2), -2);
    // Division by zero keeps the old value, and the next line shows that the quotient is cut
    // toward zero: 7 / -2 is -3.
    EXPECT_EQ(ApplyArgOp(4, 7, 0), 7);
    EXPECT_EQ(ApplyArgOp(4, 7, -2), -3);
    // The true quotient 2^63 does not fit in 64 bits and the plain division would be undefined, so
    // the result wraps to INT64_MIN.
    EXPECT_EQ(ApplyArgOp(4, INT64_MIN, -1), INT64_MIN);
    EXPECT_EQ(ApplyArgOp(9, 7, 1), 7);

    EXPECT_EQ(ApplyArgOpClamped(1, 250, 10, 0, 256), 256);
    // Setting skips the limits altogether, unlike the add above, where 250 + 10 = 260 is cut to
    // 256.
    EXPECT_EQ(ApplyArgOpClamped(0, 250, 999, 0, 256), 999);
    EXPECT_EQ(ApplyArgOpClamped(1, -50, -10, 0, 256), -60);   // no lower bound on add
    EXPECT_EQ(ApplyArgOpClamped(2, 5, 10, 0, 256), 0);
    EXPECT_EQ(ApplyArgOpClamped(2, 500, -10, 0, 256), 510);   // no upper bound on subtract
    EXPECT_EQ(ApplyArgOpClamped(3, 100, 3, 0, 256), 256);
    EXPECT_EQ(ApplyArgOpClamped(3, 100, -3, 0, 256), 0);
    // The zero divisor returns the old value before any limit applies, so 100 stays above the
    // maximum of 50; dividing by 1 does get cut.
    EXPECT_EQ(ApplyArgOpClamped(4, 100, 0, 0, 50), 100);
    EXPECT_EQ(ApplyArgOpClamped(4, 100, 1, 0, 50), 50);

    // This form has a lower limit only, and setting and adding ignore it. Subtraction and
    // multiplication keep it: 1 - 5 = -4 becomes 0, and 2 * -5 = -10 becomes -3.
    EXPECT_EQ(ApplyArgOpMin(0, 1, -99, 0), -99);
    EXPECT_EQ(ApplyArgOpMin(1, 1, -99, 0), -98);
    EXPECT_EQ(ApplyArgOpMin(2, 1, 5, 0), 0);
    EXPECT_EQ(ApplyArgOpMin(3, 2, -5, -3), -3);
    EXPECT_EQ(ApplyArgOpMin(4, 9, 0, 100), 9);
    EXPECT_EQ(ApplyArgOpMin(4, 9, 2, 0), 4);
}

// FetchCommandArgs over a task whose current file is built in memory.
class FetchTest : public ArgsTest {
protected:
    // Makes the given instructions file 0 of the project and enters it for mTask. The file list
    // comes first because the image is loaded into an entry of that list.
    void Load(const std::vector<InstrSpec>& instrs)
    {
        Bytes list = BuildListFile({{0, "test.kvs"}});
        ASSERT_EQ(ParseScriptFileList(ToMalloc(list), list.size()), 0);
        Bytes f = BuildScriptFile(instrs);
        ASSERT_EQ(LoadScriptFileFromImage(0, ToMalloc(f), f.size()), 1);
        std::memset(&mTask, 0, sizeof mTask);
        EnterScriptFile(&mTask, 0);
        g_pCurTask = &mTask;
    }
    void TearDown() override
    {
        // mTask is part of the fixture and dies with it, so the global pointer to it is dropped
        // before the base class cleans up.
        g_pCurTask = nullptr;
        ArgsTest::TearDown();
    }
    TaskRecord mTask;
};

TEST_F(FetchTest, SlotsFollowTheParameters)
{
    // The arguments are written in the order 2, 1, 0, so that slot numbers and parameter numbers
    // differ. The first and last deliberately give a result of the wrong type: text for a number,
    // and 8 - 1 for a string.
    Load({{1, {{2, kExprIntText, 0, Expr().S("hi").mCode}, {1, kExprInt, 0, Expr().I(7).mCode},
               {0, kExprIntText, 0, Expr().I(8).I(1).Op('-').mCode}}, 0, 12}});
    g_curIp = 0;
    ASSERT_EQ(FetchCommandArgs(1), 0) << LastReport();
    EXPECT_EQ(g_curArgCount, 3);
    // Slots count from 1 in the order the instruction lists its arguments, which leaves 0 free to
    // mean that a parameter was not given, as for 50 below.
    EXPECT_EQ(ArgSlot(2), 1);
    EXPECT_EQ(ArgSlot(0), 3);
    EXPECT_EQ(ArgSlot(50), 0);
    EXPECT_STREQ(ArgStr(0), "");   // a number result in a string parameter leaves the empty text
    // A parameter of kind kArgCode is not evaluated; the slot keeps a pointer to the expression's
    // code and its length for later use.
    EXPECT_NE(g_argCode[ArgSlot(1)], nullptr);
    EXPECT_EQ(g_argLen[ArgSlot(1)], int32_t(Expr().I(7).mCode.size()));
    // The text "hi" in a number parameter reads as 0 and does not fail the fetch.
    EXPECT_EQ(ArgInt(2), 0);
}

TEST_F(FetchTest, RangeFailureNamesCommandAndParameter)
{
    // Parameter 2 of "str" is n, which has the check for 0 to 8, so 9 is the first value too
    // large.
    Load({{1, {{2, kExprInt, 0, Expr().I(9).mCode}}, 0, 34}});
    g_curIp = 0;
    EXPECT_EQ(FetchCommandArgs(1), -1);
    EXPECT_NE(LastReport().find("#101000 str|n|9|0|8"), std::string::npos) << LastReport();
    EXPECT_NE(LastReport().find("test.kvs"), std::string::npos);
}

TEST_F(FetchTest, EvaluationFailureFailsTheFetch)
{
    // The operator stands alone with no operands, so the expression cannot be evaluated.
    Load({{1, {{2, kExprInt, 0, Expr().Op('@').mCode}}}});
    g_curIp = 0;
    EXPECT_EQ(FetchCommandArgs(1), -1);
    EXPECT_NE(LastReport().find("#900030"), std::string::npos);
}

TEST_F(FetchTest, BadIdsAndKindsAreRefused)
{
    Load({{1, {{3, kExprInt, 0, Expr().I(1).mCode}}},   // id beyond the definition
          {1, {{2, 0, 0, Expr().I(1).mCode}}},          // expression kind 0
          {1, {{2, 5, 0, Expr().I(1).mCode}}}});        // expression kind 5
    // Each instruction holds one fault, and g_curIp selects it without loading again.
    for (int32_t ip = 0; ip < 3; ++ip) {
        SCOPED_TRACE(ip);
        ClearReports();
        g_curIp = ip;
        EXPECT_EQ(FetchCommandArgs(1), -1);
        EXPECT_NE(LastReport().find("#900030"), std::string::npos);
    }
    ClearReports();
    g_curIp = 0;
    // Only commands 0 and 1 exist, so neither number may be used to index the command table.
    EXPECT_EQ(FetchCommandArgs(121), -1);
    EXPECT_EQ(FetchCommandArgs(-1), -1);
}

}  // namespace
