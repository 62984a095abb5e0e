// The assembler: statements to instructions, structured blocks to jump
// targets, and errors reported with their file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/assembler.h"
#include "include/script_file.h"

namespace {

bool Assemble(const std::string& text, AsmProgram& program, std::vector<AsmDiagnostic>& diags,
              const std::string& extra = "")
{
    std::vector<AsmSourceFile> files = {{"main.kvs", text}};
    if (!extra.empty()) files.push_back({"sub/other.kvs", extra});
    return AssembleScripts(files, program, diags);
}

std::string Joined(const std::vector<AsmDiagnostic>& diags)
{
    std::string s;
    for (const AsmDiagnostic& d : diags) s += d.Format() + "\n";
    return s;
}

TEST(Assembler, BlocksGetTheirTargets)
{
    const char* src =
        "int n = 0\n"
        "*SYSTEM_START\n"
        "if n == 1\n"          // 0: 44
        "  n = 2\n"            // 1: 53
        "elif n == 2\n"        // 2: 45, 3: 11
        "  n = 3\n"            // 4: 53
        "else\n"               // 5: 45, 6: 11
        "  n = 4\n"            // 7: 53
        "endif\n"              // 8: 48
        "loop 3\n"             // 9: 55
        "  n += 1\n"           // 10: 53
        "endloop\n"            // 11: 58
        "loop\n"               // 12: 55 (endless)
        "  loop_break\n"       // 13: 56
        "endloop\n"            // 14: 58
        "end_program\n";       // 15: 13
    AsmProgram p;
    std::vector<AsmDiagnostic> d;
    ASSERT_TRUE(Assemble(src, p, d)) << Joined(d);
    const std::vector<KvInstr>& c = p.mScripts[0];
    ASSERT_EQ(c.size(), 16u);
    const uint8_t commands[] = {44, 53, 45, 11, 53, 45, 11, 53, 48, 55, 53, 58, 55, 56, 58, 13};
    for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].mCommand, commands[i]) << i;
    ASSERT_EQ(c[0].mParams.size(), 3u);
    EXPECT_TRUE(c[0].mParams[1].mIsTarget);
    EXPECT_EQ(c[0].mParams[1].mTarget, 3u);   // next branch: the elif
    EXPECT_EQ(c[0].mParams[2].mTarget, 8u);   // closing instruction
    ASSERT_EQ(c[3].mParams.size(), 2u);
    EXPECT_EQ(c[3].mParams[1].mTarget, 6u);   // next branch: the else
    EXPECT_TRUE(c[6].mParams.empty());
    EXPECT_EQ(c[9].mParams[1].mTarget, 11u);
    EXPECT_EQ(c[12].mParams[1].mTarget, 14u);
    EXPECT_EQ(c[12].mParams[0].mCode, (std::vector<uint8_t>{'B', 1, 0, 0xFF}));   // count -1
    // Lines follow the source; the block exits take the line of their branch.
    EXPECT_EQ(c[0].mLine, 3);
    EXPECT_EQ(c[2].mLine, 5);
    EXPECT_EQ(c[8].mLine, 9);
    // The compound assignment carries its operator on the target.
    EXPECT_EQ(c[10].mParams[0].mOp, 1);
}

TEST(Assembler, CallsCountTheirArgumentsInTheExtraWord)
{
    const char* src =
        "*SYSTEM_START\n"
        "gosub SUB, i3 = 1, r2 = 1.5, s1 = \"x\"\n"
        "end_program\n"
        "*SUB\n"
        "return i1 = 5, s2 = \"y\"\n";
    AsmProgram p;
    std::vector<AsmDiagnostic> d;
    ASSERT_TRUE(Assemble(src, p, d)) << Joined(d);
    const KvInstr& call = p.mScripts[0][0];
    EXPECT_EQ(call.mCommand, 43);
    EXPECT_EQ(ExtraIntCount(call.mExtra), 3);
    EXPECT_EQ(ExtraRealCount(call.mExtra), 2);
    EXPECT_EQ(ExtraStrCount(call.mExtra), 1);
    EXPECT_EQ(call.mParams[0].mId, 0);        // the label first
    EXPECT_EQ(call.mParams[2].mId, 18);       // r2
    EXPECT_EQ(call.mParams[2].mExprKind, 2);  // real code
    const KvInstr& ret = p.mScripts[0][2];
    EXPECT_EQ(ret.mCommand, 79);
    EXPECT_EQ(ExtraIntCount(ret.mExtra), 1);
    EXPECT_EQ(ExtraStrCount(ret.mExtra), 2);
    EXPECT_EQ(ret.mParams[1].mId, 33);        // s2 of the return
}

TEST(Assembler, LabelsVariablesAndFiles)
{
    const char* main =
        "int g[2, 3] = 7 group 2\n"
        "local real lr = 2\n"
        "*SYSTEM_START\n"
        "loop 2\n"
        "*IN_LOOP\n"
        "  goto OTHER\n"
        "endloop\n";
    const char* other =
        "local string ls = \"abc\"\n"
        "*OTHER\n"
        "g[1, 2] = 3\n"
        "ls += \"d\"\n"
        "end_program\n";
    AsmProgram p;
    std::vector<AsmDiagnostic> d;
    ASSERT_TRUE(Assemble(main, p, d, other)) << Joined(d);
    ASSERT_EQ(p.mFileList.size(), 2u);
    EXPECT_EQ(p.mFileList[1].mName, "sub\\other.kvs");
    ASSERT_EQ(p.mLabels.size(), 3u);
    EXPECT_EQ(p.mLabels[1].mName, "IN_LOOP");
    EXPECT_EQ(p.mLabels[1].mInstr, 1);
    EXPECT_EQ(p.mLabels[1].mLoopDepth, 1);
    EXPECT_EQ(p.mLabels[2].mFile, 1);
    // The game's variables follow the system variables, from id 1000.
    const KvVarDef& g = p.mVars[p.mVars.size() - 3];
    EXPECT_EQ(g.mId, 1000);
    EXPECT_EQ(g.mGroup, 2);
    EXPECT_EQ(g.mDims, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(g.mInt, 7);
    const KvVarDef& lr = p.mVars[p.mVars.size() - 2];
    EXPECT_EQ(lr.mScope, kVarScopeLocal);
    EXPECT_EQ(lr.mFile, 0);
    EXPECT_EQ(lr.mReal, 2.0);
    const KvVarDef& ls = p.mVars.back();
    EXPECT_EQ(ls.mFile, 1);
    EXPECT_EQ(ls.mType, kVarTypeString);
    EXPECT_EQ(p.mMaxVarId, 1002);
}

struct ErrorCase {
    const char* mSource;
    int32_t mLine;
    const char* mMessage;
};

TEST(Assembler, ErrorsNameFileAndLine)
{
    const ErrorCase cases[] = {
        {"*SYSTEM_START\nfoo 1\n", 2, "unknown command \"foo\""},
        // A misspelt command with named parameters is no assignment to a variable.
        {"*SYSTEM_START\nlayr name = \"sky\", image = \"pic\"\n", 2,
         "unknown command \"layr\" (the nearest command is \"layer\")"},
        {"*SYSTEM_START\nwiat frames = 1\n", 2, "unknown command \"wiat\" (the nearest command is \"wait\")"},
        {"*SYSTEM_START\nend_programm\n", 2, "(the nearest command is \"end_program\")"},
        {"*SYSTEM_START\nwait frames = \n", 2, "expression expected"},
        {"*SYSTEM_START\nwait nothing = 1\n", 2, "no parameter \"nothing\""},
        {"*SYSTEM_START\nlayer name = \"a\", img = \"b\"\n", 2,
         "command \"layer\" has no parameter \"img\" (the nearest parameter is \"image\")"},
        {"*SYSTEM_START\nif 1\nwait 1\n", 2, "\"if\" without \"endif\""},
        {"*SYSTEM_START\nendloop\n", 2, "\"endloop\" without \"loop\""},
        {"*SYSTEM_START\nelse\n", 2, "\"else\" without \"if\""},
        {"*SYSTEM_START\nif 1\nelse\nelif 2\nendif\n", 4, "\"elif\" after \"else\""},
        {"*SYSTEM_START\ngoto NOWHERE\n", 2, "no label \"NOWHERE\""},
        {"*A\n*A\n", 2, "the label \"A\" is defined twice (first at main.kvs:1)"},
        {"*START\n", 1, "no label \"SYSTEM_START\""},
        {"int x = 1\nint x = 2\n*SYSTEM_START\n", 2, "defined twice"},
        {"int x = 1\nlocal int x = 2\n*SYSTEM_START\n", 2, "defined twice"},
        {"local int sys_debug = 2\n*SYSTEM_START\n", 1, "defined twice"},
        {"int x = 1.5\n*SYSTEM_START\n", 1, "integer"},
        {"string s = 5\n*SYSTEM_START\n", 1, "text"},
        {"int a[0]\n*SYSTEM_START\n", 1, "dimension"},
        {"*SYSTEM_START\nundefined_var = 1\n", 2, "unknown variable"},
        {"int n\n*SYSTEM_START\nn = \"text\"\n", 3, "takes a number"},
        {"string s\n*SYSTEM_START\ns -= \"x\"\n", 3, "only = and +="},
        {"*SYSTEM_START\ntask_end path = 5\n", 2, "takes a text"},
        {"*SYSTEM_START\nwait frames = 1, frames = 2\n", 2, "given twice"},
        {"*SYSTEM_START\n200\n", 2, "0 to 120"},
        {"*SYSTEM_START\n44 1\n", 2, "use if"},
        {"*SYSTEM_START\ntext \"a\" + \"b\"\n", 2, "text literal"},
        {"*SYSTEM_START\nwait 5 + \n", 2, "expression expected"},
        // Numbers with many digits are read whole, never wrapped to a small one.
        {"*SYSTEM_START\n4294967297 name = \"a\"\n", 2, "command numbers run from 0 to 120"},
        {"*SYSTEM_START\nwait 4294967296 = 1\n", 2, "has no parameter id 4294967296"},
        {"*SYSTEM_START\nwait 2147483648 = 1\n", 2, "has no parameter id 2147483648"},
        {"int g = 1 group 4294967296\n*SYSTEM_START\n", 1, "a variable group lies in 0 to 255"},
    };
    for (const ErrorCase& c : cases) {
        AsmProgram p;
        std::vector<AsmDiagnostic> d;
        EXPECT_FALSE(Assemble(c.mSource, p, d)) << c.mSource;
        ASSERT_FALSE(d.empty()) << c.mSource;
        EXPECT_EQ(d[0].mFile, "main.kvs") << c.mSource;
        EXPECT_EQ(d[0].mLine, c.mLine) << c.mSource << "\n" << Joined(d);
        EXPECT_NE(d[0].mMessage.find(c.mMessage), std::string::npos) << c.mSource << "\n" << Joined(d);
    }
}

// A misspelling gets a hint that names what was most likely meant: the
// nearest command, parameter, variable or label (a name that the mistake
// begins comes first), a compound operator parted from its "=", a comma lost
// after a gosub's label, a "local" variable of another file, and a cg_edit
// operation whose value was meant as its amount (a warning: it still builds).
// Each mistake is reported once, with nothing after it.
TEST(Assembler, MisspellingsGetTheirHints)
{
    const std::string decls = "int visits[3]\nlocal int page = 1\n";
    // The second file (sub/other.kvs) keeps a variable of its own.
    const std::string other = "int shared\nlocal int score = 3\n";
    struct Case {
        const char* mStatement;   // the line after "*SYSTEM_START" (and what follows it)
        bool mBuilds;
        const char* mSays;        // the whole message of the first diagnostic
    } cases[] = {
        {"gosub DRAW_PAGE s1 = \"Mara\", i1 = 2", false,
         "a comma is missing between the label \"DRAW_PAGE\" and the argument \"s1 = \"Mara\"\" "
         "(write gosub DRAW_PAGE, s1 = \"Mara\")"},
        {"gosub DRAW_PAGE i1=2", false,
         "a comma is missing between the label \"DRAW_PAGE\" and the argument \"i1=2\" (write gosub DRAW_PAGE, i1=2)"},
        {"gosub DRAW_PAGE\ti1 = 2", false,
         "a comma is missing between the label \"DRAW_PAGE\" and the argument \"i1 = 2\" (write gosub DRAW_PAGE, i1 = 2)"},
        {"gosub label = \"DRAW_PAGE\"", false,
         "a comma is missing between the label \"label\" and its argument (a label computed while the game runs is "
         "called with call label = ...)"},
        {"if score > 0\n    wait frames = 1\nendif", false,
         "unknown variable \"score\": it is a \"local\" variable of sub/other.kvs (line 2), which only that file sees"},
        {"loop score\n    wait frames = 1\nendloop", false,
         "unknown variable \"score\": it is a \"local\" variable of sub/other.kvs (line 2), which only that file sees"},
        {"if 1\n    wait frames = 1\nelif score\n    wait frames = 2\nelse\nendif", false,
         "unknown variable \"score\": it is a \"local\" variable of sub/other.kvs (line 2), which only that file sees"},
        // A condition that fails for another reason leaves no false "endif" either.
        {"if zzqx == 1\nendif", false, "unknown variable \"zzqx\""},
        {"page + = 1", false, "malformed assignment: \"+ =\" is written \"+=\" without a blank (page += 1)"},
        {"visits[0] -  = 2", false,
         "malformed assignment: \"- =\" is written \"-=\" without a blank (visits[0] -= 2)"},
        {"layr name = \"sky\", image = \"pic\"", false,
         "unknown command \"layr\" (the nearest command is \"layer\")"},
        {"text_en", false, "unknown command \"text_en\" (the nearest command is \"text_end\")"},
        // A word far longer than any command's name is no mistyped one.
        {"layerlayerlayerlayerlayerlayerlayerlayerlayerlayerlayerlayerlayerl", false,
         "unknown command \"layerlayerlayerlayerlayerlayerlayerlayerlayerlayerlayerlayerlayerl\""},
        {"sound path = \"bgm\", file = \"bgm\", fade = 800", false,
         "command \"sound\" has no parameter \"fade\" (the nearest parameter is \"fade_ms\")"},
        {"layer name = \"a\", img = \"b\"", false,
         "command \"layer\" has no parameter \"img\" (the nearest parameter is \"image\")"},
        {"vists[0] += 1", false, "unknown variable \"vists\" (the nearest variable is \"visits\")"},
        // A name far from every known one gets no hint.
        {"wait frames = zzqx", false, "unknown variable \"zzqx\""},
        {"goto QQQQ", false, "no label \"QQQQ\""},
        {"wait frames = pag", false, "unknown variable \"pag\" (the nearest variable is \"page\")"},
        {"visits[1] = sys_mouse_z", false, "unknown variable \"sys_mouse_z\" (the nearest variable is \"sys_mouse_x\")"},
        {"goto SYSTEM_STRAT", false, "no label \"SYSTEM_STRAT\" (the nearest label is \"SYSTEM_START\")"},
        {"gosub DRAW_PAG, i1 = 1", false, "no label \"DRAW_PAG\" (the nearest label is \"DRAW_PAGE\")"},
        {"cg_edit cg1 = \"a\", blur = 6", true,
         "\"blur = 6\" only selects the operation: its value is not used, and the operation's amount is the "
         "parameter \"value\" (write blur = 1, value = 6)"},
        {"cg_edit cg1 = \"a\", negate = 0", true,
         "\"negate = 0\" only selects the operation: its value is not used, and the operation's amount is the "
         "parameter \"value\" (write negate = 1, value = 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mStatement);
        AsmProgram p;
        std::vector<AsmDiagnostic> d;
        EXPECT_EQ(Assemble(decls + "*SYSTEM_START\n" + c.mStatement + "\n*DRAW_PAGE\n", p, d, other), c.mBuilds);
        ASSERT_EQ(d.size(), 1u) << Joined(d);
        EXPECT_EQ(d[0].mFile, "main.kvs");
        EXPECT_EQ(d[0].mLine, std::string(c.mStatement).find("elif") == std::string::npos ? 4 : 6);
        EXPECT_EQ(d[0].mWarning, c.mBuilds);
        EXPECT_EQ(d[0].mMessage, c.mSays);
    }
    // The selecting value 1, an amount in "value", the resampling modes and
    // rotate (whose own value counts), and a value computed at run time get
    // no warning.
    for (const char* quiet : {"cg_edit cg1 = \"a\", blur = 1", "cg_edit cg1 = \"a\", blur = 6, value = 3",
                              "cg_edit cg1 = \"a\", rotate = 2, value = 45",
                              "cg_edit cg1 = \"a\", resample30 = 2, target_w = 8, target_h = 8",
                              "cg_edit cg1 = \"a\", blur = page", "gosub SYSTEM_START, i1 = 2, s1 = \"Mara\"",
                              "visits[0] = shared"}) {
        AsmProgram p;
        std::vector<AsmDiagnostic> d;
        EXPECT_TRUE(Assemble(decls + "*SYSTEM_START\n" + quiet + "\n", p, d, other)) << quiet;
        EXPECT_TRUE(d.empty()) << quiet << "\n" << Joined(d);
    }
}

// A block left open inside another is reported once, at its own line, when
// the outer block's closer (or branch) comes; the closer then still closes
// its block, so nothing after it is reported again. A closer that stands
// deeper than the innermost block's opener is a stray one.
TEST(Assembler, BlocksLeftOpenAreReportedOnceAtTheirLines)
{
    struct Case {
        const char* mSource;
        const char* mDiags;
    };
    const Case cases[] = {
        {"loop\n  if 1\n    wait 1\n  // endif lost\nendloop\nloop 2\n  wait 1\nendloop\n",
         "main.kvs:3: \"if\" without \"endif\"\n"},
        {"if 1\n  loop\n    wait 1\nendif\n", "main.kvs:3: \"loop\" without \"endloop\"\n"},
        {"if 1\n  loop\n    wait 1\nelse\n  wait 2\nendif\n", "main.kvs:3: \"loop\" without \"endloop\"\n"},
        {"if 0\nelif 1\n  loop\nelif 2\nendif\n", "main.kvs:4: \"loop\" without \"endloop\"\n"},
        {"loop\n  if 1\n    loop\n      if 2\nendloop\n",
         "main.kvs:3: \"if\" without \"endif\"\nmain.kvs:4: \"loop\" without \"endloop\"\n"
         "main.kvs:5: \"if\" without \"endif\"\n"},
        // Without a block of its kind open the closer itself is wrong.
        {"if 1\nendloop\nendif\n", "main.kvs:3: \"endloop\" without \"loop\"\n"},
        {"loop\n  if 1\n    endloop\n  endif\nendloop\n", "main.kvs:4: \"endloop\" without \"loop\"\n"},
        {"loop\n  if 1\nendloop\nendif\n",
         "main.kvs:3: \"if\" without \"endif\"\nmain.kvs:5: \"endif\" without \"if\"\n"},
    };
    for (const Case& c : cases) {
        AsmProgram p;
        std::vector<AsmDiagnostic> d;
        EXPECT_FALSE(Assemble(std::string("*SYSTEM_START\n") + c.mSource, p, d)) << c.mSource;
        EXPECT_EQ(Joined(d), c.mDiags) << c.mSource;
    }
}

TEST(Assembler, ErrorInSecondFileNamesThatFile)
{
    AsmProgram p;
    std::vector<AsmDiagnostic> d;
    EXPECT_FALSE(Assemble("*SYSTEM_START\n", p, d, "\n\nwait frames = (1\n"));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Format().substr(0, 16), "sub/other.kvs:3:");
}

TEST(Assembler, ProjectSettings)
{
    KvProjectSettings s;
    std::vector<AsmDiagnostic> d;
    ASSERT_TRUE(ParseProjectSettings("title = \"テスト\"\nwidth = 800\nheight = 600\nimage_order = bmp, png\n"
                                     "sound = 2\ngame_thread = 1\nkvt_value = -3\n",
                                     "project.kvp", s, d));
    EXPECT_EQ(s.mTitle, "\x83\x65\x83\x58\x83\x67");
    EXPECT_EQ(s.mWidth, 800);
    EXPECT_EQ(s.mImageOrder[0], 2);
    EXPECT_EQ(s.mImageOrder[1], 1);
    EXPECT_EQ(s.mImageOrder[2], 0);
    EXPECT_EQ(s.mSoundMode, 2);
    EXPECT_EQ(s.mVarValue, -3);

    const char* bad[] = {"sound = 3\n", "color = 1\n", "width = 100\nheight = 100\n", "title = " /* 129 bytes */
                         "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\n",
                         "image_order = png, tga\n", "width 5\n", "title = unquoted\n", "title = \"half\n",
                         "width = 4294968096\nheight = 4294967896\n", "visible = 4294967297\n"};
    for (const char* b : bad) {
        KvProjectSettings t;
        std::vector<AsmDiagnostic> e;
        EXPECT_FALSE(ParseProjectSettings(b, "project.kvp", t, e)) << b;
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e[0].mFile, "project.kvp");
    }
    KvProjectSettings t;
    std::vector<AsmDiagnostic> e;
    EXPECT_FALSE(ParseProjectSettings("\ntitle = My Game\n", "project.kvp", t, e));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].Format(), "project.kvp:2: title: a quoted text is expected (title = \"...\")");
}

}  // namespace
