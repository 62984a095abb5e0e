/*
 * Feeds small project files, built in memory, to the loaders and checks the global tables they
 * fill, the codes they return and the reports they leave. All that state is global, so LoaderTest
 * empties it before and after each test. A load that succeeds returns 0. Variables need three
 * steps in order: ParseVariableCount sizes the table, ParseVariableDefinitions takes the records,
 * and InitVariables makes the variables from them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "include/game_window.h"
#include "include/safe_math.h"
#include "include/project_config.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "shell/messages.h"
#include "vm/expr.h"
#include "vm/project_files.h"
#include "vm/report_capture.h"
#include "vm/script_builders.h"

namespace {

// The fixed fields take 78 bytes, the last two being the title length, and the title follows. A
// negative titleField writes the true length; any other value, such as 60000 for "xyz", makes the
// field disagree with the bytes behind it.
Bytes ConfigFile(int32_t w, int32_t h, const std::string& title, uint32_t loop = 0, int32_t titleField = -1)
{
    Bytes f;
    PutText(f, "KVCF", false);
    PutU32(f, 1);
    PutU64(f, 0);
    PutU32(f, uint32_t(w));
    PutU32(f, uint32_t(h));
    PutU32(f, 1);                                             // visible
    for (uint8_t c : {3, 1, 2, 0, 0, 0, 0, 0}) PutU8(f, c);   // image order
    for (uint8_t c : {2, 1, 0, 0}) PutU8(f, c);               // sound order
    PutU32(f, loop);
    PutU32(f, 1);   // debug
    PutU32(f, 2);   // sound
    PutU32(f, 1);   // resizable
    PutU32(f, 0);   // framed
    PutU32(f, 0);
    PutU32(f, 1);   // loose first unpacked
    PutU32(f, 0);
    PutU32(f, 0);
    PutU16(f, uint16_t(titleField < 0 ? title.size() : size_t(titleField)));
    PutText(f, title, false);
    return f;
}

// The main window is a member and g_apWindows[0] only points at it, so TearDown must clear that
// slot before the fixture is destroyed.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProjectTables();
        // Each installed text starts with "#" and its number, which lets a test recognise a report
        // by its first seven characters.
        InstallTestMessages();
        ClearReports();
        mMain = GameWindow();
        g_apWindows[0] = &mMain;
        g_nFrameTexWidth = g_nFrameTexHeight = 0;
        g_nDefaultGameWidth = 1920;
        g_nDefaultGameHeight = 1080;
    }
    void TearDown() override
    {
        g_apWindows[0] = nullptr;
        ResetProjectTables();
        ResetMessageTable();
        ClearReports();
    }
    GameWindow mMain;
};

// mReport is the expected start of the report text; the texture sizes are compared only when
// mResult is 0.
struct ConfigCase {
    int32_t mW, mH;
    std::string mTitle;
    uint32_t mLoop;
    int32_t mResult;
    const char* mReport;
    int32_t mTexW, mTexH;
};

TEST_F(LoaderTest, ProjectConfigTable)
{
    // Texture sides are rounded up to a power of two within 256 to 4096: 480 gives 512, 128 gives
    // 256, and 8192 stays at 4096. A size of 0 x 0 takes the 1920 x 1080 defaults first. Refused
    // rows sit beside accepted ones: height 15 against 16, title length 129 against 128, loop 2
    // against 1.
    const ConfigCase cases[] = {
        {0, 0, "T", 0, 0, "", 2048, 2048},
        {800, 600, "T", 1, 0, "", 1024, 1024},
        {128, 16, "T", 0, 0, "", 256, 256},
        {2049, 8192, "T", 0, 0, "", 4096, 4096},
        {100, 600, "T", 0, 1, "#901020", 0, 0},
        {9000, 600, "T", 0, 1, "#901020", 0, 0},
        {640, 15, "T", 0, 1, "#901020", 0, 0},
        {640, 480, std::string(128, 'a'), 0, 0, "", 1024, 512},
        {640, 480, std::string(129, 'a'), 0, 1, "#901000", 0, 0},
        {640, 480, "T", 2, 1, "#901020", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mW << "x" << c.mH << " title " << c.mTitle.size() << " loop " << c.mLoop);
        ClearReports();
        // Zeroed for each row, so that the sizes compared below can't be left over from the row
        // before.
        g_nFrameTexWidth = g_nFrameTexHeight = 0;
        Bytes f = ConfigFile(c.mW, c.mH, c.mTitle, c.mLoop);
        // This loader gets the vector's own memory, not a malloc'd copy like the others, so it
        // must not free the image.
        EXPECT_EQ(ParseProjectConfig(f.data(), f.size()), c.mResult);
        EXPECT_EQ(LastReport().substr(0, std::strlen(c.mReport)), c.mReport);
        if (c.mResult == 0) {
            EXPECT_EQ(g_nFrameTexWidth, c.mTexW);
            EXPECT_EQ(g_nFrameTexHeight, c.mTexH);
            EXPECT_EQ(std::string(g_szTitle), c.mTitle);
            EXPECT_EQ(mMain.mGameWidth, c.mW ? c.mW : 1920);
            EXPECT_EQ(g_abImageExtOrder[0], 3);
            EXPECT_EQ(g_abSoundExtOrder[0], 2);
            EXPECT_EQ(g_nSoundMode, 2);
            EXPECT_EQ(g_bDebugMode, 1);
        }
    }
}

TEST_F(LoaderTest, ProjectConfigTitleEdges)
{
    Bytes f = ConfigFile(640, 480, "");
    ASSERT_EQ(ParseProjectConfig(f.data(), f.size()), 0);
    EXPECT_STREQ(g_szTitle, " ");
    // The title ends at its first zero; a length field beyond the file is cut to it.
    f = ConfigFile(640, 480, std::string("ab\0cd", 5));
    ASSERT_EQ(ParseProjectConfig(f.data(), f.size()), 0);
    EXPECT_STREQ(g_szTitle, "ab");
    f = ConfigFile(640, 480, "xyz", 0, 60000);
    ASSERT_EQ(ParseProjectConfig(f.data(), f.size()), 0);
    EXPECT_STREQ(g_szTitle, "xyz");
    // The window size is stored even when a later check refuses the file.
    f = ConfigFile(800, 600, std::string(200, 'a'));
    EXPECT_EQ(ParseProjectConfig(f.data(), f.size()), 1);
    EXPECT_EQ(mMain.mGameWidth, 800);
    // A file shorter than the fixed fields is unreadable.
    EXPECT_EQ(ParseProjectConfig(f.data(), 50), -1);
}

TEST_F(LoaderTest, VariableCount)
{
    // A count of 0 still makes a table of one variable. The file's value can also be read as
    // system variable 124.
    Bytes f = BuildVariableCountFile(0, 555, 77);
    ASSERT_EQ(ParseVariableCount(ToMalloc(f), f.size()), 0);
    EXPECT_EQ(g_nVariables, 1);
    EXPECT_EQ(g_nVariableFileValue, 77);
    EXPECT_EQ(ReadSysVarInt(124, 0), 77);
    f = BuildVariableCountFile(10, 554);
    EXPECT_EQ(ParseVariableCount(ToMalloc(f), f.size()), -1);
    EXPECT_EQ(LastReport().substr(0, 7), "#105000");
    f = BuildVariableCountFile(-5);
    EXPECT_EQ(ParseVariableCount(ToMalloc(f), f.size()), -1);
    EXPECT_EQ(ParseVariableCount(ToMalloc(f), 12), -1);
    // Ids are 16-bit: a larger count is cut to the ids that can be named.
    f = BuildVariableCountFile(0x7FFFFFF0);
    ASSERT_EQ(ParseVariableCount(ToMalloc(f), f.size()), 0);
    EXPECT_EQ(g_nVariables, 65536);
}

TEST_F(LoaderTest, ScriptFileList)
{
    // Names go to the slot their record's index gives, but values stay in record order: the first
    // record names slot 1, yet its value 100 lands in slot 0.
    Bytes f = BuildListFile({{1, "b.kvs"}, {0, "a.kvs"}});
    ASSERT_EQ(ParseScriptFileList(ToMalloc(f), f.size()), 0);
    EXPECT_EQ(g_nScriptFiles, 2);
    EXPECT_STREQ(g_ppScriptFileNames[0], "a.kvs");
    EXPECT_STREQ(g_ppScriptFileNames[1], "b.kvs");
    EXPECT_EQ(g_anScriptFileValue[0], 100);   // by record position
    EXPECT_EQ(g_anScriptFileValue[1], 101);
    // Two records allow only the indexes 0 and 1.
    f = BuildListFile({{2, "c.kvs"}, {0, "a.kvs"}});
    EXPECT_EQ(ParseScriptFileList(ToMalloc(f), f.size()), -1);
    EXPECT_EQ(LastReport().substr(0, 7), "#901030");
    f = BuildListFile({{-1, "c.kvs"}});
    EXPECT_EQ(ParseScriptFileList(ToMalloc(f), f.size()), -1);
    f = BuildListFile({{0, "a.kvs"}}, 50);   // count beyond the file
    EXPECT_EQ(ParseScriptFileList(ToMalloc(f), f.size()), -1);
    f = BuildListFile({});
    EXPECT_EQ(ParseScriptFileList(ToMalloc(f), f.size()), 0);
    EXPECT_EQ(g_nScriptFiles, 0);
}

TEST_F(LoaderTest, MessageTableIsCutTo256)
{
    Bytes f;
    PutText(f, "KVE0", false);
    PutU32(f, 1);
    PutU32(f, 300);
    PutU32(f, 0);
    // With 256 entries kept, 500255 is the last number found. The table has to start afresh, or
    // the texts from SetUp would use up some of those entries.
    for (int i = 0; i < 300; ++i) {
        PutU32(f, uint32_t(500000 + i));
        PutText(f, "m" + std::to_string(i));
    }
    ASSERT_EQ(ParseMessageTable(ToMalloc(f), f.size()), 0);
    EXPECT_EQ(g_messageTable.mCount, 256);
    EXPECT_STREQ(LookupMessageText(500255), "m255");
    Bytes cut(f.begin(), f.begin() + 40);
    EXPECT_EQ(ParseMessageTable(ToMalloc(cut), cut.size()), -1);
}

TEST_F(LoaderTest, CommandTableCutTo121AndKeyMap)
{
    std::vector<CmdSpec> cmds;
    // Commands 0 to 120 are kept, but the loader still has to step over the other nine and their
    // parameters, or it would read the errno texts and the key map from the wrong place.
    for (int c = 0; c < 130; ++c) cmds.push_back({"c" + std::to_string(c), {{"x", 0, 1}, {"y", 1, 0}}});
    Bytes f = BuildCommandFile(cmds, 3);
    ASSERT_EQ(ParseCommandTable(ToMalloc(f), f.size()), 0);
    EXPECT_STREQ(g_ppCmdNames[120], "c120");
    EXPECT_EQ(g_anCmdParamCount[120], 2);
    EXPECT_STREQ(g_pppCmdParamNames[5][1], "y");
    EXPECT_EQ(g_ppCmdParamKinds[5][1], 1);
    EXPECT_EQ(g_ppCmdParamChecks[5][0], 1);
    EXPECT_STREQ(g_errnoTexts[36], "errno 36");
    EXPECT_EQ(g_keyMap[0], 3);
    // The builder writes base plus index in one byte: 3 + 255 = 258, which wraps to 2.
    EXPECT_EQ(g_keyMap[255], 2);
    // Without the key map the file is refused.
    Bytes cut(f.begin(), f.end() - 1);
    EXPECT_EQ(ParseCommandTable(ToMalloc(cut), cut.size()), -1);
    // The refused file also leaves nothing of the earlier successful load in the name table.
    EXPECT_EQ(g_ppCmdNames[0], nullptr);
}

TEST_F(LoaderTest, CommandBinding)
{
    BindCommandHandlers();
    // A number with no handler of its own gets CmdUnknown, not a null pointer. Two numbers may
    // share a handler, as 0 and 84 do.
    EXPECT_EQ(g_commandHandlers[16], CmdUnknown);
    EXPECT_EQ(g_commandHandlers[120], CmdUnknown);
    EXPECT_NE(g_commandHandlers[13], CmdUnknown);
    EXPECT_NE(g_commandHandlers[42], CmdUnknown);
    EXPECT_EQ(g_commandHandlers[0], g_commandHandlers[84]);
}

TEST_F(LoaderTest, VariableDefinitions)
{
    Bytes kvt = BuildVariableCountFile(1100);
    ASSERT_EQ(ParseVariableCount(ToMalloc(kvt), kvt.size()), 0);
    Bytes defs = BuildVarDefFile({
        {1, 0, 1000, 1, {}, 5},
        {3, 0, 1001, 2, {2, 3}, 0, 1.5},
        {1, 0, 1002, 3, {4}, 0, 0, Expr().S("ab").S("cd").Op('+').mCode},
        {2, 7, 1003, 1, {}, 9},          // local to file 7
    });
    ASSERT_EQ(ParseVariableDefinitions(ToMalloc(defs), defs.size()), 0);
    // -1 makes the variables that are not tied to one file, here scopes 1 and 3. Variable 1003
    // keeps type 0 until InitVariables runs for its file, 7.
    ASSERT_EQ(InitVariables(-1), 0);
    EXPECT_EQ(GetVarInt(1000, 0), 5);
    // Dimensions 2 and 3 give 6 elements, and the start value reaches the last one, index 5.
    EXPECT_EQ(VarRecord(1001)->mCount, 6);
    EXPECT_DOUBLE_EQ(GetVarReal(1001, 5), 1.5);
    EXPECT_STREQ(GetVarString(1002, 3), "abcd");
    EXPECT_EQ(VarRecord(1003)->mType, 0);
    ASSERT_EQ(InitVariables(7), 0);
    EXPECT_EQ(GetVarInt(1003, 0), 9);
    // An id beyond the table stops the walk.
    Bytes bad = BuildVarDefFile({{1, 0, 1200, 1, {}, 5}});
    // Parsing accepts the record; its id is first held against the table of 1100 when the
    // variables are made.
    ASSERT_EQ(ParseVariableDefinitions(ToMalloc(bad), bad.size()), 0);
    EXPECT_EQ(InitVariables(-1), -1);
    EXPECT_EQ(LastReport().substr(0, 7), "#900070");
    // Records that do not fit the file or have no known type are refused.
    Bytes cut(defs.begin(), defs.end() - 2);
    EXPECT_EQ(ParseVariableDefinitions(ToMalloc(cut), cut.size()), -1);
    // The builder writes type 4 in the string form with empty code, so the record is complete and
    // only its type is wrong.
    Bytes odd = BuildVarDefFile({{1, 0, 1000, 4, {}, 5}});
    EXPECT_EQ(ParseVariableDefinitions(ToMalloc(odd), odd.size()), -1);
    // Nine dimensions of 1 make a single element, so it is the number of dimensions that is
    // refused.
    Bytes nine = BuildVarDefFile({{1, 0, 1000, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 5}});
    EXPECT_EQ(ParseVariableDefinitions(ToMalloc(nine), nine.size()), -1);
    // Too many elements are refused with a message.
    Bytes huge = BuildVarDefFile({{1, 0, 1000, 1, {5000, 5000}, 5}});
    ASSERT_EQ(ParseVariableDefinitions(ToMalloc(huge), huge.size()), 0);
    EXPECT_EQ(InitVariables(-1), -1);
}

TEST_F(LoaderTest, LabelsAndFindLabel)
{
    // Two names forced to one hash, and names in different buckets.
    Bytes f = BuildLabelFile({{"START", 3, 0}, {"alpha", 5, 1}, {"twinA", 7, 0, 0, 0, 0x7F000001},
                              {"twinB", 8, 0, 2, 1, 0x7F000001}, {"zeta", 9, 0}});
    ASSERT_EQ(ParseLabels(ToMalloc(f), f.size()), 0);
    ASSERT_EQ(g_nLabels, 5);
    // The index refers to the table sorted by hash, not to the order given above.
    int32_t a = FindLabel("alpha", 5);
    ASSERT_GE(a, 0);
    EXPECT_EQ(g_pLabels[a].mIp, 5);
    EXPECT_EQ(g_pLabels[a].mFile, 1);
    EXPECT_EQ(FindLabel("missing", 7), -1);
    EXPECT_EQ(FindLabel("alph", 4), -1);
    // Equal stored hashes: the name decides (these hashes are not the names' own,
    // so the lookup by name finds neither).
    EXPECT_EQ(FindLabel("twinA", 5), -1);
    // A label whose bucket start is wrong is still found later in the table.
    Bytes g = BuildLabelFile({{"x1", 1, 0}, {"x2", 2, 0}, {"x3", 3, 0}});
    // The bucket starts follow a 12-byte header, 4 bytes each. Bucket 0 already starts at 0, so
    // now all 256 do, and the search must walk forward to reach x3.
    for (int b = 1; b < 256; ++b) WriteLe32(g.data() + 12 + 4 * b, 0);
    ASSERT_EQ(ParseLabels(ToMalloc(g), g.size()), 0);
    EXPECT_GE(FindLabel("x3", 2), 0);
    // A bucket start at or beyond the count gives -1.
    Bytes h = BuildLabelFile({{"x1", 1, 0}});
    for (int b = 1; b < 256; ++b) WriteLe32(h.data() + 12 + 4 * b, 5);
    ASSERT_EQ(ParseLabels(ToMalloc(h), h.size()), 0);
    uint32_t hash = MurmurHash2("x1", 2, 0);
    // The bucket is the top byte of the hash. Bucket 0 kept its start of 0, so a name falling
    // there would be found at index 0; the others start at 5, beyond the single label.
    EXPECT_EQ(FindLabel("x1", 2), (hash >> 24) == 0 ? 0 : -1);
    // Counts beyond the file are refused.
    Bytes cut(f.begin(), f.end() - 1);
    EXPECT_EQ(ParseLabels(ToMalloc(cut), cut.size()), -1);
}

TEST_F(LoaderTest, EqualHashesAreTellApartByName)
{
    // The decoy stores the hash of "one" and, the sort being stable, comes before it. The search
    // must go on past an equal hash with another name to reach the label with mIp 2.
    uint32_t ha = MurmurHash2("one", 3, 0);
    Bytes f = BuildLabelFile({{"decoy", 1, 0, 0, 0, ha}, {"one", 2, 0}});
    ASSERT_EQ(ParseLabels(ToMalloc(f), f.size()), 0);
    int32_t i = FindLabel("one", 3);
    ASSERT_GE(i, 0);
    EXPECT_EQ(g_pLabels[i].mIp, 2);
}

}  // namespace
