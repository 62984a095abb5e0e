// Evaluations that fail inside a command: a failure without a message (a
// malformed hexadecimal text) gives the parameter its defined value and the
// command goes on; a failure that reports still stops the command.
#include <string>

#include "shell/shell_texts.h"
#include "vm/script_game.h"

namespace {

// Runs short script bodies whose expressions fail to evaluate and tells from the note log how far
// the script got. Run loads the script, starts a task at MAIN and gives it one frame; the tests
// then read the log, the last report, the quit flag or a variable. After a silent failure the log
// must still end in 99, while a reported failure must leave it empty and request a quit.
class EvalFailureTest : public ScriptGame {
protected:
    // One task at MAIN, run for one frame.
    void Run(const std::string& vars, const std::string& body)
    {
        // The closing note 99 shows that the body was passed, and the long wait keeps the task
        // from running off the end of the script. SYSTEM_START only waits, so it adds nothing to
        // the log.
        Load({{"main.kvs", vars + "*SYSTEM_START\n    wait frames = 100000\n*MAIN\n" + body +
                               "    note 99\n    wait frames = 100000\n"}});
        ASSERT_NE(Start("t", "MAIN"), nullptr);
        Frame();
    }
};

TEST_F(EvalFailureTest, FailureWithoutAMessageGivesTheDefinedValue)
{
    struct Case {
        const char* mWhat;
        const char* mVars;
        const char* mBody;
        const char* mLog;
    };
    // A failure discards the whole expression, not just the num call: num("0x") + 3 stores 0
    // rather than 3, and num("0x") == 0 counts as false, so the else branch logs 5. In the log a
    // colon joins the values of one note and a space separates entries.
    const Case kCases[] = {
        {"if: the block is skipped", "",
         "    if num(\"0xZ\") == 5\n        note 1\n    endif\n    note 2\n", "2 99"},
        {"if with an else branch", "",
         "    if num(\"0x\")\n        note 1\n    else\n        note 3\n    endif\n", "3 99"},
        {"elif condition", "",
         "    if 0\n        note 1\n    elif num(\"0x\") == 0\n        note 4\n    else\n        note 5\n    endif\n",
         "5 99"},
        {"loop start: count 0 skips the body", "",
         "    loop num(\"0x\")\n        note 1\n    endloop\n    depths\n", "B0L0C0 99"},
        {"plain command", "", "    note num(\"0x\"), 7\n", "0:7 99"},
        {"more than 16 digits", "", "    note num(\"0x11112222333344445\"), 7\n", "0:7 99"},
        {"assignment value", "int x = 5\n", "    x = num(\"0x\") + 3\n    note x\n", "0 99"},
        {"compound assignment value", "int x = 5\n", "    x += num(\"0x\")\n    note x\n", "5 99"},
        {"assignment target: nothing is stored", "int a[2] = 5\n",
         "    a[num(\"0x\")] = 9\n    note a[0], a[1]\n", "5:5 99"},
        {"definition value", "int n[1] = 4\n", "    def_int var = n[3], value = num(\"0x\")\n    note n[0], n[2]\n",
         "0:0 99"},
        {"definition name: nothing is defined", "int n[1] = 4\n",
         "    def_int var = n[num(\"0x\")], value = 1\n    note n[0]\n", "4 99"},
        {"call argument", "",
         "    gosub SUB, i1 = num(\"0x\"), i2 = 6\n    note 8\n    goto END\n*SUB\n    note sys_arg_int[1], sys_arg_int[2]\n"
         "    return\n*END\n",
         "0:6 8 99"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        // gtest calls these once per test, so each case repeats them to start from a fresh state;
        // the last SetUp is paired with gtest's own TearDown.
        TearDown();
        SetUp();
        Run(c.mVars, c.mBody);
        EXPECT_EQ(TakeLog(), c.mLog);
        EXPECT_EQ(LastReport(), "");
        EXPECT_EQ(g_bQuitRequested.load(), 0);
    }
}

TEST_F(EvalFailureTest, StringParameterTakesTheEmptyText)
{
    // The literal "a" is lost along with the failed call, and the old value is overwritten.
    Run("string s = \"old\"\n", "    s = \"a\" + str(num(\"0x\"))\n");
    EXPECT_EQ(Str(1000), "");
    EXPECT_EQ(TakeLog(), "99");
    EXPECT_EQ(LastReport(), "");
}

TEST_F(EvalFailureTest, AFailureThatReportsStillStops)
{
    std::string deep = "1";
    // Nesting on the right keeps each outer 1 waiting on the value stack until the innermost sum
    // is done. Two rounds give (1 + (1 + 1)); 1100 rounds overflow the stack.
    for (int32_t i = 0; i < 1100; ++i) deep = "(1 + " + deep + ")";
    struct Case {
        const char* mWhat;
        std::string mBody;
        const char* mReport;   // a part of the report's text
    };
    const Case kCases[] = {
        {"if", "    if num(\"12a\") == 5\n        note 1\n    endif\n    note 2\n", "#108210"},
        {"loop start", "    loop num(\"1-x\")\n        note 1\n    endloop\n", "#108210"},
        {"assignment", "    x = num(\"12a\")\n    note x\n", "#108210"},
        {"plain command", "    note num(\"7q\"), 7\n", "#108210"},
        {"value stack overflow", "    note " + deep + "\n", kMsg100010},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        TearDown();
        SetUp();
        Run("int x = 5\n", c.mBody);
        // Even the closing 99 is missing, so the task stopped at the failing command.
        EXPECT_EQ(TakeLog(), "");
        EXPECT_NE(LastReport().find(c.mReport), std::string::npos) << LastReport();
        EXPECT_EQ(g_bQuitRequested.load(), 1);
        // For the assignment case this shows that nothing was stored in x.
        EXPECT_EQ(Int(1000), 5);
    }
}

}  // namespace
