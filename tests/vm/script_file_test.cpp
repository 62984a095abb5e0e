/*
 * Loads compiled scripts from memory and checks the tables built from them, the labels resolved
 * ahead of time, the refusal of damaged files and the making of file-local variables. The fixture
 * first loads the file list, the labels and the variable count and binds the command handlers,
 * because loading a script draws on them. LoadScriptFileFromImage returns 1 for success and 0 for
 * failure, unlike the project loaders, where 0 is success.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "include/safe_math.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "vm/expr.h"
#include "vm/project_files.h"
#include "vm/report_capture.h"
#include "vm/script_builders.h"

namespace {

// Scrambling is an XOR with a repeating 4-byte key, so a second pass restores the data. Seven
// bytes leave a tail shorter than the key.
TEST(ScrambleTest, SevenByteSectionRoundTrip)
{
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    ScrambleSection(data, 7, key);
    // Each byte takes the key byte of its own position within the section.
    EXPECT_EQ(data[4], 5 ^ 0x12);
    // Position 6 takes key byte 6 & 3 = 2, which is 0x56.
    EXPECT_EQ(data[6], 7 ^ 0x56);
    ScrambleSection(data, 7, key);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(data[i], i + 1);
}

class ScriptFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProjectTables();
        InstallTestMessages();
        ClearReports();
        // Saved before the first ASSERT: TearDown runs even when SetUp fails, and it writes this
        // copy back.
        std::memcpy(mSavedKey, g_abScriptKey, 4);
        const uint8_t key[4] = {0xA5, 0x3C, 0x0F, 0x96};
        std::memcpy(g_abScriptKey, key, 4);
        Bytes list = BuildListFile({{0, "main.kvs"}, {1, "sub.kvs"}});
        ASSERT_EQ(ParseScriptFileList(ToMalloc(list), list.size()), 0);
        Bytes labels = BuildLabelFile({{"FIRST", 0, 0}, {"TARGET", 2, 1}, {"OTHER", 4, 1}});
        ASSERT_EQ(ParseLabels(ToMalloc(labels), labels.size()), 0);
        // Makes room for the ids from 1000 up that the tests use.
        Bytes kvt = BuildVariableCountFile(1010);
        ASSERT_EQ(ParseVariableCount(ToMalloc(kvt), kvt.size()), 0);
        BindCommandHandlers();
    }
    void TearDown() override
    {
        std::memcpy(g_abScriptKey, mSavedKey, 4);
        ResetProjectTables();
        ResetMessageTable();
        ClearReports();
    }
    uint8_t mSavedKey[4];
};

TEST_F(ScriptFileTest, SectionsAreUnscrambledAndTablesBuilt)
{
    Bytes f = BuildScriptFile({{16, {}, 0x1234, 10},
                               {1, {{0, kExprInt, 0, Expr().I(5).mCode}, {1, kExprInt, 2, Expr().I8(3).mCode}}, 7, 11},
                               {200, {}, 0, 12}});
    ASSERT_EQ(LoadScriptFileFromImage(0, ToMalloc(f), f.size()), 1);
    const ScriptFile* s = g_ppScriptFiles[0];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mCount, 3);
    EXPECT_EQ(s->mExtra[0], 0x1234);
    EXPECT_EQ(s->mParamCounts[1], 2);
    EXPECT_EQ(s->mHandlers[0].mEntry, PauseGate);
    EXPECT_EQ(s->mHandlers[0].mHandler, CmdUnknown);
    EXPECT_EQ(s->mHandlers[1].mHandler, g_commandHandlers[1]);
    // A command number without a slot runs the unknown-command handler.
    EXPECT_EQ(s->mHandlers[2].mHandler, CmdUnknown);
    // mFirstParams[1] points at the first record of instruction 1, and one record size further is
    // its second parameter.
    ParamRecord p = ReadParamRecord(s->mFirstParams[1] + kParamRecordSize);
    EXPECT_EQ(p.mId, 1);
    EXPECT_EQ(p.mOp, 2);
    // The offset counts from the start of the expression section. Getting 3 shows that both the
    // record and the code were unscrambled.
    EXPECT_EQ(EvalExprInt(s->mExpr + p.mOffset, p.mLen), 3);
    // Line numbers take 4 bytes each, so the third instruction's is at byte 8.
    EXPECT_EQ(ReadLe32(s->mLines + 8), 12u);
    // Loading again keeps the file already loaded.
    Bytes other = BuildScriptFile({});
    // The second image is not used, yet the result is 1 because the file is available.
    EXPECT_EQ(LoadScriptFileFromImage(0, ToMalloc(other), other.size()), 1);
    EXPECT_EQ(g_ppScriptFiles[0], s);
}

TEST_F(ScriptFileTest, ConstantLabelsArePreResolved)
{
    Bytes f = BuildScriptFile({
        {kCmdJump, {{0, kExprIntText, 0, Expr().S("TARGET").mCode}}},
        {kCmdJump, {{0, kExprIntText, 0, Expr().S("TAR").S("GET").Op('+').mCode}}},
        {kCmdJump, {{0, kExprIntText, 0, Expr().S("T").H(1000).Op('+').mCode}}},   // built from a variable
        {kCmdJump, {{0, kExprIntText, 0, Expr().S("NOWHERE").mCode}}},
        {kCmdCall, {{0, kExprIntText, 0, Expr().S("OTHER").mCode}, {1, kExprInt, 0, Expr().I(1).mCode}}},
        {kCmdCall, {{0, kExprIntText, 0, Expr().S("FIRST").mCode}}},
        {kCmdCall, {{0, kExprIntText, 0, Expr().S("NOWHERE").mCode}}},
    });
    ASSERT_EQ(LoadScriptFileFromImage(0, ToMalloc(f), f.size()), 1);
    const ScriptFile* s = g_ppScriptFiles[0];
    int32_t target = FindLabel("TARGET", 6);
    int32_t other = FindLabel("OTHER", 5);
    int32_t first = FindLabel("FIRST", 5);
    ASSERT_GE(target, 0);
    // For a resolved jump, the length field holds kResolvedJumpBase plus the label's index; a
    // value below the base is still an ordinary code length.
    EXPECT_EQ(ReadParamRecord(s->mFirstParams[0]).mLen, kResolvedJumpBase + uint32_t(target));
    EXPECT_EQ(ReadParamRecord(s->mFirstParams[1]).mLen, kResolvedJumpBase + uint32_t(target));
    EXPECT_LT(ReadParamRecord(s->mFirstParams[2]).mLen, kResolvedJumpBase);
    // An unknown label is no load error: the parameter keeps its expression.
    EXPECT_LT(ReadParamRecord(s->mFirstParams[3]).mLen, kResolvedJumpBase);
    EXPECT_EQ(ParamCallLabel(s->mFirstParams[4]), other);
    EXPECT_EQ(ReadParamRecord(s->mFirstParams[4] + kParamRecordSize).mExprKind, kExprInt);   // only id 0
    EXPECT_EQ(ParamCallLabel(s->mFirstParams[5]), first);
    // A call whose label is unknown reads as 0 here.
    EXPECT_EQ(ParamCallLabel(s->mFirstParams[6]), 0);
    // The variable opcodes are on again afterwards.
    Expr e = Expr().H(1000);
    EvalExprInt(e.mCode.data(), uint32_t(e.mCode.size()));
    // 0 means the expression ran without an error, so reading a variable works again.
    EXPECT_EQ(g_exprLastResult, 0);
}

TEST_F(ScriptFileTest, MalformedFilesAreRefusedAndNotRemembered)
{
    Bytes good = BuildScriptFile({{1, {{0, kExprInt, 0, Expr().I(5).mCode}}}});
    // Header shorter than 32 bytes.
    EXPECT_EQ(LoadScriptFileFromImage(0, ToMalloc(good), 20), 0);
    EXPECT_EQ(g_ppScriptFiles[0], nullptr);
    // Sections beyond the file.
    EXPECT_EQ(LoadScriptFileFromImage(0, ToMalloc(good), good.size() - 1), 0);
    EXPECT_EQ(g_ppScriptFiles[0], nullptr);
    // A parameter's code outside the expression section.
    Bytes bad = good;
    // The parameter section follows the 32-byte header and the 4 bytes of the single instruction.
    uint8_t* params = bad.data() + 32 + 4;
    // Bytes 8 to 11 of the record are the code's offset. They are unscrambled, set to 1000 and
    // scrambled again, so the loader sees a well-scrambled record whose only fault is that offset.
    for (int i = 0; i < 4; ++i) params[8 + i] ^= g_abScriptKey[(8 + i) & 3];
    WriteLe32(params + 8, 1000);
    for (int i = 0; i < 4; ++i) params[8 + i] ^= g_abScriptKey[(8 + i) & 3];
    EXPECT_EQ(LoadScriptFileFromImage(0, ToMalloc(bad), bad.size()), 0);
    EXPECT_EQ(g_ppScriptFiles[0], nullptr);
    // An instruction count beyond its section.
    Bytes many = good;
    // The count is at byte 8 of the header, which is not scrambled. 1000 instructions would need
    // 4000 bytes of code, and the section has 4.
    WriteLe32(many.data() + 8, 1000);
    EXPECT_EQ(LoadScriptFileFromImage(0, ToMalloc(many), many.size()), 0);
    // A file index outside the list.
    EXPECT_EQ(LoadScriptFileFromImage(5, ToMalloc(good), good.size()), 0);
    // Then the good file loads.
    EXPECT_EQ(LoadScriptFileFromImage(0, ToMalloc(good), good.size()), 1);
}

TEST_F(ScriptFileTest, LocalVariablesAreMadeOnFirstLoad)
{
    // Variable 1005 has scope 2 and belongs to file 1, while 1006 has scope 1 and is made by
    // InitVariables(-1).
    Bytes defs = BuildVarDefFile({{2, 1, 1005, 1, {}, 33}, {1, 0, 1006, 1, {}, 44}});
    ASSERT_EQ(ParseVariableDefinitions(ToMalloc(defs), defs.size()), 0);
    ASSERT_EQ(InitVariables(-1), 0);
    EXPECT_EQ(GetVarInt(1006, 0), 44);
    EXPECT_EQ(VarRecord(1005)->mType, 0);
    Bytes f = BuildScriptFile({{0, {}}});
    // Loading file 1 makes its local variables as well, without a separate call to
    // InitVariables(1).
    ASSERT_EQ(LoadScriptFileFromImage(1, ToMalloc(f), f.size()), 1);
    EXPECT_EQ(GetVarInt(1005, 0), 33);
}

}  // namespace
