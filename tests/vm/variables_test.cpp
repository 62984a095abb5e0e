/*
 * Exercises the script variable store, the per-operator element functions and the numbered system
 * variables through the engine's own calls. For each test the fixture writes a count file and a
 * definition file as bytes in memory, parses both and then initialises the variables, so the
 * declared start values can be read at once. Inputs of the system variables are set directly in
 * engine globals and then read back by id and index. The teardown resets the tables, messages,
 * reports and current task; a test that points another global at its own local has to take that
 * pointer back itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/object_node.h"
#include "include/script_variable.h"
#include "include/task_record.h"
#include "platform/clock.h"
#include "vm/expr.h"
#include "vm/project_files.h"
#include "vm/report_capture.h"
#include "vm/script_builders.h"
#include "vm/system_variables.h"
#include "windows/file_list.h"
#include "windows/play_clocks.h"

namespace {

class VariablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProjectTables();
        InstallTestMessages();
        ClearReports();
        Bytes kvt = BuildVariableCountFile(1010);
        ASSERT_EQ(ParseVariableCount(ToMalloc(kvt), kvt.size()), 0);
        // Types 1, 2 and 3 are integer, real and text, and the braces give the element count: 1000
        // has four integers of 10, 1001 three reals of 7.9, 1002 two texts. The low ids are system
        // variables, with 256 elements for 127, one for each byte value.
        Bytes defs = BuildVarDefFile({
            {1, 0, 1000, 1, {4}, 10},
            {1, 0, 1001, 2, {3}, 0, 7.9},
            {1, 0, 1002, 3, {2}, 0, 0, Expr().S("s").mCode},
            {1, 0, 12, 3, {9}, 0, 0, {}},
            {1, 0, 14, 3, {10}, 0, 0, {}},
            {1, 0, 127, 3, {256}, 0, 0, {}},
            {1, 0, 125, 3, {}, 0, 0, {}},
        });
        ASSERT_EQ(ParseVariableDefinitions(ToMalloc(defs), defs.size()), 0);
        // Has to follow both parses, since the tests expect the start values 10 and 7.9 without
        // writing them.
        ASSERT_EQ(InitVariables(-1), 0);
    }
    void TearDown() override
    {
        ResetProjectTables();
        ResetMessageTable();
        ClearReports();
        g_pCurTask = nullptr;
        g_pCurTaskNode = nullptr;
    }
};

TEST_F(VariablesTest, AccessorsOutOfRange)
{
    EXPECT_EQ(GetVarInt(1000, -1), 0);
    EXPECT_EQ(GetVarInt(1000, 4), 0);
    EXPECT_EQ(GetVarInt(1000, 3), 10);
    EXPECT_EQ(SetVarInt(1000, 4, 5), -1);
    EXPECT_EQ(SetVarInt(1000, -1, 5), -1);
    // The index is taken as a signed 32-bit number.
    EXPECT_EQ(GetVarInt(1000, (int64_t(1) << 32) + 2), 10);
    EXPECT_EQ(GetVarInt(5000, 0), 0);
    EXPECT_EQ(GetVarInt(-1, 0), 0);
    EXPECT_EQ(GetVarString(1002, 2), nullptr);
    EXPECT_EQ(GetVarString(1000, 0), nullptr);
    EXPECT_EQ(SetVarString(1002, 2, "x"), -1);
    // Nothing has been reported so far: a bad index or id shows only in the return value, and so
    // does reading a number variable as text.
    EXPECT_EQ(LastReport(), "");
    // A number into a string variable, a text into a number variable.
    EXPECT_EQ(SetVarInt(1002, 0, 1), -1);
    EXPECT_EQ(LastReport().substr(0, 7), "#101140");
    // Cleared so that the next check cannot pass on the report just read.
    ClearReports();
    EXPECT_EQ(SetVarString(1000, 0, "x"), -1);
    EXPECT_EQ(LastReport().substr(0, 7), "#101140");
    // An integer stored into a real variable is converted.
    EXPECT_EQ(SetVarInt(1001, 0, 3), 0);
    EXPECT_DOUBLE_EQ(GetVarReal(1001, 0), 3.0);
    // Texts grow their element.
    std::string big(5000, 'q');
    EXPECT_EQ(SetVarString(1002, 1, big.c_str()), 0);
    EXPECT_EQ(std::string(GetVarString(1002, 1)), big);
    // Three of the six bytes are taken, and the stored text still ends in a zero.
    EXPECT_EQ(SetVarStringBytesChecked(1002, 0, "abcdef", 3), 0);
    EXPECT_STREQ(GetVarString(1002, 0), "abc");
}

TEST_F(VariablesTest, ElementOperations)
{
    SetVarInt(1000, 0, 7);
    // Entry 4 divides and entry 5 takes the remainder. With a divisor of zero both leave the
    // element as it was.
    g_intElemOps[4](1000, 0, 0);
    EXPECT_EQ(GetVarInt(1000, 0), 7);
    g_intElemOps[5](1000, 0, 0);
    EXPECT_EQ(GetVarInt(1000, 0), 7);
    SetVarInt(1000, 0, INT64_MIN);
    // The true quotient, 2^63, does not fit in int64, so the element keeps its value; the
    // remainder by -1 is simply 0.
    g_intElemOps[4](1000, 0, -1);
    EXPECT_EQ(GetVarInt(1000, 0), INT64_MIN);
    g_intElemOps[5](1000, 0, -1);
    EXPECT_EQ(GetVarInt(1000, 0), 0);
    SetVarInt(1000, 0, -7);
    // The remainder takes the sign of the dividend: -7 is -3 * 2 - 1, which gives -1 and not 1.
    g_intElemOps[5](1000, 0, 2);
    EXPECT_EQ(GetVarInt(1000, 0), -1);
    SetVarInt(1000, 0, INT64_MAX);
    // Entry 1 adds and wraps around on overflow instead of stopping at the largest value.
    g_intElemOps[1](1000, 0, 1);
    EXPECT_EQ(GetVarInt(1000, 0), INT64_MIN);
    g_intElemOps[1](1000, 9, 1);   // out of range: nothing
    g_intElemOps[1](1001, 0, 1);   // a real variable: nothing
    EXPECT_DOUBLE_EQ(GetVarReal(1001, 0), 7.9);

    // The real remainder works on truncated operands: 7.9 and 2.5 become 7 and 2, leaving 1.0,
    // where fmod would give about 0.4.
    g_realElemOps[5](1001, 0, 2.5);
    EXPECT_DOUBLE_EQ(GetVarReal(1001, 0), 1.0);
    g_realElemOps[4](1001, 1, 0.0);
    EXPECT_DOUBLE_EQ(GetVarReal(1001, 1), 7.9);
    g_realElemOps[4](1001, 1, std::nan(""));
    EXPECT_DOUBLE_EQ(GetVarReal(1001, 1), 7.9);
    g_realElemOps[5](1001, 1, 0.5);   // truncated divisor 0
    EXPECT_DOUBLE_EQ(GetVarReal(1001, 1), 7.9);
    // Entry 8 is an exclusive or on the truncated value: 7.9 becomes 7, and 7 ^ 3 is 4.
    g_realElemOps[8](1001, 2, 3.0);
    EXPECT_DOUBLE_EQ(GetVarReal(1001, 2), double(7 ^ 3));
    // Far above the int64 limit of about 9.2e18. No result is checked after the next two calls;
    // they only have to return.
    SetVarReal(1001, 2, 1e300);
    g_realElemOps[5](1001, 2, 7.0);   // a value beyond int64 converts without a trap
    g_realElemOps[4](1001, 2, 2.0);
}

TEST_F(VariablesTest, SystemVariableSampler)
{
    // 127: the one-byte text of the element index.
    EXPECT_STREQ(GetVarString(127, 65), "A");
    const char* first = GetVarString(127, 66);
    EXPECT_EQ(GetVarString(127, 66), first);   // the same element buffer each time
    // 12: command-line arguments, cut to the text limit.
    g_nArgCount = 1;
    // With a count of 1, index 1 is still in range.
    g_apszArgs[1] = std::string(6000, 'a');
    EXPECT_EQ(std::strlen(GetVarString(12, 1)), size_t(kVarTextSize - 1));
    g_apszArgs[1].clear();
    g_nArgCount = 0;
    // 14: file list, out of range reports 107010.
    static char name0[] = "one.txt";
    static char* names[] = {name0};
    g_apszFileList = names;
    g_nFileListCount = 1;
    EXPECT_STREQ(GetVarString(14, 0), "one.txt");
    EXPECT_EQ(ReadSysVarInt(15, 0), 1);
    char buf[kVarTextSize];
    // Index 1 is one past the single file. The buffer starts uninitialised, so the empty text
    // below must have been written by the call.
    ReadSysVarString(14, buf, 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LastReport().substr(0, 7), "#107010");
    g_apszFileList = nullptr;
    g_nFileListCount = 0;
    // Fixed values and state.
    EXPECT_DOUBLE_EQ(ReadSysVarReal(10, 0), 3.141592653589793);
    EXPECT_EQ(ReadSysVarInt(49, 0), 999);
    EXPECT_EQ(ReadSysVarInt(108, 0), 555);
    g_llFrameCount = 1234;
    EXPECT_EQ(ReadSysVarInt(109, 0), 1234);
    g_llFrameCount = 0;
    // Time: month 1-12, day of week 0-6.
    int64_t month = ReadSysVarInt(0, 1);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_LE(ReadSysVarInt(0, 3), 6);
    EXPECT_EQ(ReadSysVarInt(0, 16), 0);
    // Play clocks: running and stopped.
    PlatUseVirtualClock(true, 10000);
    // A running clock reads now minus base, 10000 - 9000 = 1000; a stopped one reads stop minus
    // base, 600 - 100 = 500. Index 0 of variable 1 is the time itself, so index 1 reads clock 0
    // and index 3 reads clock 2.
    g_abPlayClockOn[0] = 1;
    g_adwPlayClockBase[0] = 9000;
    g_abPlayClockOn[2] = 0;
    g_adwPlayClockBase[2] = 100;
    g_allPlayClockStop[2] = 600;
    EXPECT_EQ(ReadSysVarInt(1, 0), 10000);
    EXPECT_EQ(ReadSysVarInt(1, 1), 1000);
    EXPECT_EQ(ReadSysVarInt(111, 0), 1000);
    EXPECT_EQ(ReadSysVarInt(1, 3), 500);
    g_abPlayClockOn[0] = 0;
    g_adwPlayClockBase[0] = 0;
    PlatUseVirtualClock(false);
    // Mouse positions of the main window under both ids.
    GameWindow main;
    main.mMouseX = 33;
    main.mMouseY = 44;
    g_apWindows[0] = &main;
    EXPECT_EQ(ReadSysVarInt(133, 0), 33);
    EXPECT_EQ(ReadSysVarInt(134, 0), 33);
    EXPECT_EQ(ReadSysVarInt(139, 0), 44);
    EXPECT_EQ(ReadSysVarInt(135, 0), 0);
    // The window is a local of this test, so the global must not keep its address.
    g_apWindows[0] = nullptr;
    // Key map and joystick key indexes.
    g_keyMap[5] = 77;
    EXPECT_EQ(ReadSysVarInt(420, 0), 77);
    // Joysticks lie 36 entries apart. Index 2 gives 384 + 2 * 36 + 1 = 457; for 547, index 33
    // splits into 33 / 32 = 1 and 33 % 32 = 1, giving 388 + 36 + 1 = 425.
    EXPECT_EQ(ReadSysVarInt(544, 2), 384 + 72 + 1);
    EXPECT_EQ(ReadSysVarInt(547, 33), 388 + 36 + 1);
}

TEST_F(VariablesTest, KeyIndexesStayInsideTheKeyStates)
{
    g_keyMap[0] = 200;
    // Variable 147 goes through the key map, while 144 uses its index directly.
    EXPECT_EQ(SysVarKeyIndex(147, 0), 200);
    EXPECT_EQ(SysVarKeyIndex(144, 1023), 1023);
    EXPECT_EQ(SysVarKeyIndex(144, 1024), -1);
    EXPECT_EQ(SysVarKeyIndex(144, -5), -1);
    EXPECT_EQ(SysVarKeyIndex(276, 17), 384 + 36 * 17);
    EXPECT_EQ(SysVarKeyIndex(276, 18), -1);            // 384 + 648 is beyond 1023
    // Scaling an index this large by 36 would overflow 64 bits; the answer must be -1, not a
    // wrapped index that looks valid.
    EXPECT_EQ(SysVarKeyIndex(279, INT64_MAX), -1);
    EXPECT_EQ(SysVarKeyIndex(280, 32 * 16 + 31), 388 + 36 * 16 + 31);
    // 388 + 36 * 17 + 31 is 1031, beyond 1023, although the row before it ends at 995.
    EXPECT_EQ(SysVarKeyIndex(280, 32 * 17 + 31), -1);
    EXPECT_EQ(SysVarKeyIndex(280, -1), -1);
    EXPECT_EQ(SysVarKeyIndex(277, -1), -1);
    EXPECT_EQ(SysVarKeyIndex(414, INT64_MAX), -1);
}

TEST_F(VariablesTest, CallArgumentsOfTheCurrentLevel)
{
    TaskRecord* t = CreateTaskRecord(nullptr);
    CallFrame* f = t->mFrames[0];
    f->mArgInt[2] = 55;
    // The count is the highest readable index: with 2, index 2 gives 55 and index 3 gives 0.
    f->mListCount[0] = 2;
    f->mGiven[0][2] = 1;
    f->mResReal[1] = 2.5;
    f->mListCount[4] = 1;
    f->mGiven[4][1] = 1;
    t->mArgInt[3] = 9;
    g_pCurTask = t;
    EXPECT_EQ(ReadSysVarInt(53, 2), 55);
    EXPECT_EQ(ReadSysVarInt(53, 3), 0);    // beyond the count
    EXPECT_EQ(ReadSysVarInt(53, 17), 0);   // beyond the list
    EXPECT_EQ(ReadSysVarInt(56, 2), 1);
    EXPECT_EQ(ReadSysVarInt(57, 1), 0);
    EXPECT_DOUBLE_EQ(ReadSysVarReal(61, 1), 2.5);
    EXPECT_EQ(ReadSysVarInt(63, 1), 1);
    EXPECT_EQ(ReadSysVarInt(65, 1), 1);
    EXPECT_EQ(ReadSysVarInt(67, 3), 9);
    EXPECT_EQ(ReadSysVarInt(48, 0), 0);
    // Variable 48 reads the counter of the innermost loop, here loop 0 at depth 1; at depth 0 it
    // reads 0.
    t->mLoopDepth = 1;
    t->mLoops[0]->mCounter = 4;
    EXPECT_EQ(ReadSysVarInt(48, 0), 4);
    // Dropped before the record is freed, so that the global never points at freed memory.
    g_pCurTask = nullptr;
    FreeTaskRecord(t);
}

}  // namespace
