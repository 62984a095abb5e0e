// The assembler's forms for blocks, calls and tasks beyond if and loop:
// block exits, closes by number, results of a return, task labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/assembler.h"
#include "include/script_file.h"

namespace {

struct Result {
    bool mOk;
    std::string mDiags;
    AsmProgram mProgram;
};

Result Assemble(const std::string& text)
{
    Result r;
    std::vector<AsmDiagnostic> diags;
    r.mOk = AssembleScripts({{"main.kvs", "*SYSTEM_START\n" + text}}, r.mProgram, diags);
    for (const AsmDiagnostic& d : diags) r.mDiags += d.Format() + "\n";
    return r;
}

TEST(FlowSyntax, BlockExitAndClosesByNumber)
{
    Result r = Assemble("if 1\n  block_exit\n  block_break levels = 2\nendif\n48\n58\n");
    ASSERT_TRUE(r.mOk) << r.mDiags;
    const auto& c = r.mProgram.mScripts[0];
    const uint8_t commands[] = {44, 45, 46, 48, 48, 58};
    ASSERT_EQ(c.size(), 6u);
    for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].mCommand, commands[i]) << i;
    // By name the closers still point to endif / endloop.
    for (const char* s : {"block_close\n", "loop_end\n", "if_open 1\n"}) {
        Result bad = Assemble(s);
        EXPECT_FALSE(bad.mOk) << s;
    }
}

TEST(FlowSyntax, ReturnResultsAndCallArgumentsSetTheExtraWord)
{
    Result r = Assemble("gosub SUB, i2 = 1, r3 = 0.5, s1 = \"x\"\n*SUB\nreturn i1 = 4, r2 = 1.5, s3 = \"y\"\n");
    ASSERT_TRUE(r.mOk) << r.mDiags;
    const auto& c = r.mProgram.mScripts[0];
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(ExtraIntCount(c[0].mExtra), 2);
    EXPECT_EQ(ExtraRealCount(c[0].mExtra), 3);
    EXPECT_EQ(ExtraStrCount(c[0].mExtra), 1);
    EXPECT_EQ(c[1].mCommand, kCmdReturn);
    EXPECT_EQ(ExtraIntCount(c[1].mExtra), 1);
    EXPECT_EQ(ExtraRealCount(c[1].mExtra), 2);
    EXPECT_EQ(ExtraStrCount(c[1].mExtra), 3);
}

TEST(FlowSyntax, TaskStartLabelsMustExist)
{
    Result ok = Assemble("task_start path = \"w\", label = \"W\", i1 = 3\n*W\n");
    EXPECT_TRUE(ok.mOk) << ok.mDiags;
    Result bad = Assemble("task_start path = \"w\", label = \"NOWHERE\"\n");
    EXPECT_FALSE(bad.mOk);
    EXPECT_NE(bad.mDiags.find("main.kvs:2: no label \"NOWHERE\""), std::string::npos) << bad.mDiags;
    // A label computed at run time is not checked.
    Result dynamic = Assemble("string n = \"W\"\ntask_start path = \"w\", label = n\n");
    EXPECT_TRUE(dynamic.mOk) << dynamic.mDiags;
}

}  // namespace
