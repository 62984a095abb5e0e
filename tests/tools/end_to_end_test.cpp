// A tiny game written in the source form, assembled, and read back by the
// engine's own loaders: the tables they fill must be the game's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "include/engine_state.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/expr.h"
#include "vm/project_files.h"

namespace {

const char* kMain =
    "int counter = 3\n"
    "int grid[2, 3] = 7\n"
    "real half = 0.5\n"
    "string hello = \"abc\"\n"
    "local int mine = 9\n"
    "*SYSTEM_START\n"
    "wait frames = 2 + 3 * 4\n"
    "counter = counter * 2 - 1\n"
    "goto FINISH\n"
    "*FINISH\n"
    "end_program\n";
const char* kOther =
    "*ELSEWHERE\n"
    "text \"テキスト\"\n"
    "return\n";

uint8_t* MallocCopy(const std::vector<uint8_t>& bytes)
{
    uint8_t* p = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProjectTables();
        ResetMessageTable();
        ResetReportState();
        g_bQuitRequested = 0;
        InstallExprOpcodes(1);
        InitScrambleTables();
        std::vector<AsmDiagnostic> diags;
        ASSERT_TRUE(AssembleScripts({{"main.kvs", kMain}, {"other.kvs", kOther}}, mProgram, diags))
            << (diags.empty() ? "" : diags[0].Format());
        for (auto& [name, bytes] : BuildKvbinFiles(mProgram)) mFiles[name] = bytes;
    }
    void TearDown() override
    {
        ResetProjectTables();
        ResetMessageTable();
        ResetReportState();
        g_bQuitRequested = 0;
    }
    int32_t Parse(int32_t (*parser)(uint8_t*, size_t), const char* name)
    {
        const std::vector<uint8_t>& f = mFiles.at(name);
        return parser(MallocCopy(f), f.size());
    }

    AsmProgram mProgram;
    std::map<std::string, std::vector<uint8_t>> mFiles;
};

TEST_F(EndToEnd, LoadersReadTheAssembledGame)
{
    ASSERT_EQ(Parse(ParseMessageTable, "kve.kbn"), 0);
    ASSERT_EQ(Parse(ParseCommandTable, "kvc.kbn"), 0);
    ASSERT_EQ(Parse(ParseVariableCount, "kvt.kbn"), 0);
    ASSERT_EQ(Parse(ParseScriptFileList, "kvt_list.kbn"), 0);
    ASSERT_EQ(AllocScriptFiles(), 0);
    ASSERT_EQ(Parse(ParseVariableDefinitions, "kvv.kbn"), 0);
    ASSERT_EQ(InitVariables(-1), 0);
    ASSERT_EQ(Parse(ParseLabels, "kvl.kbn"), 0);
    EXPECT_EQ(g_bQuitRequested, 0);

    // Messages: the game's own text of a number that is not built in.
    EXPECT_STREQ(LookupMessageText(108180), "\x83\x89\x83\x78\x83\x8B[%s]\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81\x42");

    // Command definitions.
    EXPECT_STREQ(g_ppCmdNames[104], "wait");
    EXPECT_STREQ(g_pppCmdParamNames[104][1], "ms");
    EXPECT_EQ(g_anCmdParamCount[43], 49);
    EXPECT_EQ(g_ppCmdParamKinds[43][17], 2);
    EXPECT_EQ(g_ppCmdParamChecks[28][0], 2);
    EXPECT_NE(g_errnoTexts[2], nullptr);
    EXPECT_EQ(g_keyMap[65], 65);

    // Variables: ids up to the highest defined; globals initialised, the
    // file's local not yet.
    EXPECT_EQ(g_nVariables, 1005);
    EXPECT_EQ(GetVarInt(1000, 0), 3);
    EXPECT_EQ(GetVarInt(1001, 5), 7);
    EXPECT_EQ(GetVarInt(1001, 6), 0);   // beyond the 2 x 3 elements
    EXPECT_EQ(GetVarReal(1002, 0), 0.5);
    ASSERT_NE(GetVarString(1003, 0), nullptr);
    EXPECT_STREQ(GetVarString(1003, 0), "abc");
    EXPECT_EQ(GetVarInt(1004, 0), 0);

    // Script files and labels.
    ASSERT_EQ(g_nScriptFiles, 2);
    EXPECT_STREQ(g_ppScriptFileNames[1], "other.kvs");
    int32_t start = FindLabel("SYSTEM_START", 12);
    ASSERT_GE(start, 0);
    EXPECT_EQ(g_pLabels[start].mIp, 0);
    EXPECT_EQ(g_pLabels[start].mFile, 0);
    int32_t elsewhere = FindLabel("ELSEWHERE", 9);
    ASSERT_GE(elsewhere, 0);
    EXPECT_EQ(g_pLabels[elsewhere].mFile, 1);
    EXPECT_EQ(FindLabel("MISSING", 7), -1);

    // The bytecode: unscrambled by the loader, the jump pre-resolved, the
    // local variable created, expressions evaluated by the engine.
    const std::vector<uint8_t>& f = mFiles.at("kvt00000.kbn");
    ASSERT_EQ(LoadScriptFileFromImage(0, MallocCopy(f), f.size()), 1);
    ScriptFile* sf = g_ppScriptFiles[0];
    ASSERT_NE(sf, nullptr);
    ASSERT_EQ(sf->mCount, 4);
    EXPECT_EQ(GetVarInt(1004, 0), 9);
    EXPECT_EQ(sf->mParamCounts[0], 1);
    ParamRecord wait = ReadParamRecord(sf->mFirstParams[0]);
    EXPECT_EQ(wait.mId, 0);
    EXPECT_EQ(EvalExprInt(sf->mExpr + wait.mOffset, wait.mLen), 14);
    ParamRecord jump = ReadParamRecord(sf->mFirstParams[2]);
    EXPECT_EQ(jump.mLen, kResolvedJumpBase + static_cast<uint32_t>(FindLabel("FINISH", 6)));
    ParamRecord value = ReadParamRecord(sf->mFirstParams[1] + kParamRecordSize);
    EXPECT_EQ(EvalExprInt(sf->mExpr + value.mOffset, value.mLen), 5);
    int32_t line = static_cast<int32_t>(sf->mLines[4] | (sf->mLines[5] << 8));
    EXPECT_EQ(line, 8);
    EXPECT_EQ(g_bQuitRequested, 0);
}

}  // namespace
