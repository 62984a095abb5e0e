// The variable, string, array, message-text, math, clipboard and
// comma-separated-file commands, run in small games built by the tools.
#include <cmath>
#include <cstring>
#include <string>

#include "platform/clipboard.h"
#include "platform/headless.h"
#include "shell/shell_texts.h"
#include "vm/data_commands.h"
#include "vm/data_game.h"
#include "windows/file_list.h"

namespace {

// The literals here are UTF-8, while script variables hold Shift-JIS bytes, so expected texts must
// be converted before they are compared.
std::string Sj(const char* utf8) { return PlatUtf8ToSjis(utf8); }

// Positions and lengths count characters, not bytes. Global variables get ids from 1000 in the
// order they are declared, so s is 1000, t is 1001 and u is 1002; the other tests of this file
// read their results in the same way.
TEST_F(DataGame, StringCutConvertAndCaseWithTwoByteCharacters)
{
    ASSERT_TRUE(RunGame("string s = \"aあbいc\"\n"
                        "string t = \"abcａｂ\"\n"
                        "string u[8] = \"\"\n",
                        "    string_op var1 = s, var2 = u[0], substr = 1, start = 2, length = 2\n"
                        "    string_op var1 = s, var2 = u[1], delete = 1, start = 2, length = 3\n"
                        "    string_op var1 = s, var2 = u[2], to_full = 1\n"
                        "    string_op var1 = u[2], var2 = u[3], to_half = 1\n"
                        "    string_op var1 = t, var2 = u[4], upper = 1\n"
                        "    string_op var1 = t, var2 = u[5], upper_wide = 1\n"
                        "    string_op var1 = u[5], var2 = u[6], lower_wide = 1\n"
                        "    string_op var1 = s, var2 = u[7], substr = 1, start = 0, length = 5\n"))
        << Report();
    EXPECT_EQ(Report(), "");
    // Characters 2 and 3 of the five. Counting bytes would have cut "あ" alone, as it takes two.
    EXPECT_EQ(Str(1002, 0), Sj("あb"));
    EXPECT_EQ(Str(1002, 1), Sj("ac"));
    EXPECT_EQ(Str(1002, 2), Sj("ａあｂいｃ"));
    // Converting the full-width result back returns the original text, the kana passing through
    // both ways unharmed.
    EXPECT_EQ(Str(1002, 3), Sj("aあbいc"));
    // Plain upper leaves the full-width letters alone; upper_wide on the next line changes both
    // kinds.
    EXPECT_EQ(Str(1002, 4), Sj("ABCａｂ"));
    EXPECT_EQ(Str(1002, 5), Sj("ABCＡＢ"));
    EXPECT_EQ(Str(1002, 6), Sj("abcａｂ"));
    EXPECT_EQ(Str(1002, 7), Sj("aあbいc"));   // start 1 or less starts at the first; the whole text
    EXPECT_EQ(Str(1000), Sj("aあbいc"));       // the source is unchanged
}

TEST_F(DataGame, CutPastTheEndReportsItsMessage)
{
    struct Case {
        const char* mOp;
        int32_t mNumber;
    };
    // The text has five characters. A start of 6 lies beyond it, while start 2 with length 5 would
    // need character 6 and start 5 with length 2 likewise; bad starts and bad lengths have
    // separate messages.
    const Case cases[] = {
        {"substr = 1, start = 6, length = 1", 120010},
        {"substr = 1, start = 2, length = 5", 120020},
        {"delete = 1, start = 6, length = 1", 120110},
        {"delete = 1, start = 5, length = 2", 120120},
    };
    for (const Case& c : cases) {
        // A stopped game cannot take the next script, so every round after the fixture's own setup
        // begins with a fresh one.
        TearDown();
        SetUp();
        ASSERT_TRUE(Start("string s = \"aあbいc\"\nstring t = \"keep\"\n",
                          std::string("    string_op var1 = s, var2 = t, ") + c.mOp + "\n"));
        Run();
        EXPECT_TRUE(Reported(c.mNumber)) << c.mOp << ": " << Report();
        // The target keeps its old text: the range is checked before anything is written.
        EXPECT_EQ(Str(1001), "keep");
    }
}

// The types of the two variables decide the direction: text to number when var1 is a string,
// number to text when var2 is.
TEST_F(DataGame, NumberAndTextConversion)
{
    ASSERT_TRUE(RunGame("string a = \"12.5\"\nstring b = \"0x1F\"\nstring c = \"\"\nstring d = \"-42\"\n"
                        "real r = 0\nint i = 0\nint j = 7\nstring e = \"\"\nreal k = 2.25\nstring f = \"\"\n"
                        "int z = 5\nint w = 0\n",
                        "    string_op var1 = a, var2 = r, convert = 1\n"
                        "    string_op var1 = b, var2 = i, convert = 1\n"
                        "    string_op var1 = d, var2 = j, convert = 1\n"
                        "    string_op var1 = j, var2 = e, convert = 1\n"
                        "    string_op var1 = k, var2 = f, convert = 1\n"
                        "    string_op var1 = c, var2 = z, convert = 1\n"
                        "    string_op var1 = a, var2 = w, convert = 1\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_DOUBLE_EQ(Real(1004), 12.5);
    // The 0x prefix is understood: 1 * 16 + 15 = 31.
    EXPECT_EQ(Int(1005), 31);
    EXPECT_EQ(Int(1006), -42);
    EXPECT_EQ(Str(1007), "-42");
    // Reals are written with six decimals, whatever the value needs.
    EXPECT_EQ(Str(1009), "2.250000");
    // An empty text converts to 0 without a report, replacing the 5 that z started with.
    EXPECT_EQ(Int(1010), 0);
    EXPECT_EQ(Int(1011), 12);   // a real text into an integer variable truncates
}

TEST_F(DataGame, ConversionRefusals)
{
    struct Case {
        const char* mBody;
        int32_t mNumber;
    };
    // 108210 is for text that is no number. 108200 is for a pair that is not one text and one
    // number: two numbers, two texts or no target at all. 108220 is for a case change on something
    // other than text.
    const Case cases[] = {
        {"    string_op var1 = bad, var2 = i, convert = 1\n", 108210},
        {"    string_op var1 = i, var2 = r, convert = 1\n", 108200},
        {"    string_op var1 = bad, var2 = bad, convert = 1\n", 108200},
        {"    string_op var1 = bad, convert = 1\n", 108200},
        {"    string_op var1 = i, var2 = bad, upper = 1\n", 108220},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ASSERT_TRUE(Start("string bad = \"12a\"\nint i = 3\nreal r = 0\n", c.mBody));
        Run();
        EXPECT_TRUE(Reported(c.mNumber)) << c.mBody << Report();
    }
}

// A string variable holds at most 4,095 bytes. An append that would go beyond is dropped whole,
// not cut to fit, and the script carries on.
TEST_F(DataGame, AppendChecksTheRoomBeforeJoining)
{
    std::string hundred(100, 'x');
    // Forty rounds of 100 bytes bring s to 4,000. Adding 200 would make 4,200 and is dropped,
    // while 95 fill t to exactly 4,095.
    ASSERT_TRUE(RunGame("string s = \"\"\nstring big = \"" + hundred + "\"\nstring t = \"\"\n",
                        "    loop 40\n        s += big\n    endloop\n"
                        "    t = s\n"
                        "    s += \"" + std::string(200, 'y') + "\"\n"
                        "    t += \"" + std::string(95, 'z') + "\"\n"
                        "    big = t\n"
                        "    big += \"w\"\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Str(1000), std::string(4000, 'x'));                          // unchanged, nothing reported
    EXPECT_EQ(Str(1002), std::string(4000, 'x') + std::string(95, 'z'));   // exactly 4,095 bytes
    EXPECT_EQ(Str(1001).size(), 4095u);                                    // one more byte does not fit
}

// Insert and remove keep the element count: insert pushes the last element out, and remove closes
// the gap and leaves a blank at the end. Only resize changes the count.
TEST_F(DataGame, ArrayInsertRemoveAndResize)
{
    ASSERT_TRUE(RunGame("int a[3] = 0\nint b[3] = 0\nint c[3] = 0\nstring s[3] = \"\"\nint g[2, 2] = 0\n",
                        "    a[0] = 1\n    a[1] = 2\n    a[2] = 3\n"
                        "    b[0] = 1\n    b[1] = 2\n    b[2] = 3\n"
                        "    c[0] = 1\n    c[1] = 2\n    c[2] = 3\n"
                        "    string_op var1 = a, insert = 0\n"
                        "    string_op var1 = b, remove = 0\n"
                        "    string_op var1 = c, insert = 2\n"
                        "    s[0] = \"x\"\n    s[1] = \"y\"\n    s[2] = \"z\"\n"
                        "    string_op var1 = s, insert = 1\n"
                        "    string_op var1 = s, resize = 6\n"
                        "    s[5] = \"last\"\n"
                        "    string_op var1 = s, resize -= 4\n"
                        "    string_op var1 = s, remove = 0\n"));
    EXPECT_EQ(Report(), "");
    // Inserting at 0 turns 1, 2, 3 into 0, 1, 2, and the 3 is lost.
    EXPECT_EQ(Int(1000, 0), 0);
    EXPECT_EQ(Int(1000, 1), 1);
    EXPECT_EQ(Int(1000, 2), 2);
    EXPECT_EQ(Int(1001, 0), 2);
    EXPECT_EQ(Int(1001, 1), 3);
    EXPECT_EQ(Int(1001, 2), 0);
    // An insert at the last index has nothing to shift, so it merely blanks the 3.
    EXPECT_EQ(Int(1002, 2), 0);
    EXPECT_EQ(Int(1002, 1), 2);
    const ScriptVariable* s = VarRecord(1003);
    ASSERT_NE(s, nullptr);
    // 6 - 4 = 2, since resize takes the compound operators relative to the present size. The
    // remove that follows leaves the count at 2.
    EXPECT_EQ(s->mCount, 2);
    EXPECT_EQ(s->mDims[0], 2u);
    EXPECT_EQ(Str(1003, 0), "");   // (x, "", y, ...) shrunk to (x, "") then the first removed
    EXPECT_EQ(Str(1003, 1), "");
}

TEST_F(DataGame, ArrayOperationsNeedOneDimension)
{
    // The call log is shared by the process, so it is emptied first; the boxes counted below then
    // come from this game alone.
    PlatClearCallLog();
    ASSERT_TRUE(Start("int g[2, 2] = 0\nint a[2] = 0\n",
                      "    string_op var1 = g, insert = 0\n"
                      "    string_op var1 = a, resize = 0\n"
                      "    a[1] = 9\n"));
    EXPECT_GT(Run(), 0);
    EXPECT_EQ(Report(), "");   // message boxes, no numbered report
    int boxes = 0;
    // rfind with position 0 can match only at the start of the line, and the resulting true or
    // false adds 1 or 0.
    for (const std::string& line : PlatGetCallLog()) boxes += line.rfind("MessageBox(", 0) == 0;
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(Int(1001, 1), 9);   // each box ended only the turn
}

// A variable can be defined again with another size. The old elements have to be released by their
// old count, so s goes from 4 to 10 and then down to 2 to try both directions.
TEST_F(DataGame, RedefinitionResizesAndFreesByTheOldCount)
{
    ASSERT_TRUE(RunGame("string s[4] = \"a\"\nint n[1, 1] = 0\nreal r = 0\nint big[1, 1] = 0\n",
                        "    def_string var = s[10], value = \"long text\"\n"
                        "    def_string var = s[2], value = \"b\"\n"
                        "    def_int var = n[10, 20], value = 7\n"
                        "    def_real var = r, value = 1.5\n"));
    EXPECT_EQ(Report(), "");
    const ScriptVariable* s = VarRecord(1000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mCount, 2);
    EXPECT_EQ(Str(1000, 1), "b");
    const ScriptVariable* n = VarRecord(1001);
    EXPECT_EQ(n->mDimCount, 2);
    // 10 * 20 elements lie in one run, so index 199 is the last, and it has received the value
    // too.
    EXPECT_EQ(n->mCount, 200);
    EXPECT_EQ(Int(1001, 199), 7);
    EXPECT_DOUBLE_EQ(Real(1002), 1.5);
    TearDown();
    SetUp();
    // Two dimensions of 2,000,001 and 2 ask for 4,000,002 elements, which is refused before the
    // old array is given up.
    ASSERT_TRUE(Start("int big[1, 1] = 0\n", "    def_int var = big[2000001, 2], value = 1\n"));
    Run();
    EXPECT_TRUE(Reported(101100)) << Report();
    EXPECT_EQ(VarRecord(1000)->mCount, 1);   // the old elements stay
}

// Each query writes its answer to its own element of out. These all start at -1, so a query that
// wrote nothing would show.
TEST_F(DataGame, VariableInformation)
{
    ASSERT_TRUE(RunGame("int a[5] = 3\nstring s[3] = \"b\"\nint out[12] = -1\nstring t = \"あx\"\n",
                        "    a[3] = 9\n    s[0] = \"zeta\"\n    s[1] = \"alpha\"\n    s[2] = \"beta\"\n"
                        "    var_info var = a, out = out[0], q_type = 1\n"
                        "    var_info var = a, out = out[1], q_dim1 = 1\n"
                        "    var_info var = a, out = out[2], q_find = 1, find_int = 9\n"
                        "    var_info var = a, out = out[3], q_find = 1, find_int = 4\n"
                        "    var_info var = s, out = out[4], q_min_text = 1\n"
                        "    var_info var = t, out = out[5], q_length = 1\n"
                        "    var_info var = t, out = out[6], q_char_width = 1\n"
                        "    var_info var = t, out = out[7], q_char_code = 1\n"
                        "    var_info var = s[1], out = out[8], q_char_code = 1\n"
                        "    var_info var = s, out = out[9], q_find = 1, find_text = \"beta\"\n"
                        "    var_info var = s, out = out[10], q_min_text = 1, start = 2\n"
                        "    var_info var = a, out = out[11], q_dims = 1\n"));
    EXPECT_EQ(Report(), "");
    // A search without a hit returns the element count, hence 5 for the absent 4. Positions count
    // from the start of the array even when start = 2 skips "alpha", so "beta" is 2. A character
    // code puts the lead byte high: "あ" is 0x82A0.
    const int64_t expected[12] = {1, 5, 3, 5, 1, 2, 2, 0x82A0, 'a', 2, 2, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Int(1002, i), expected[i]) << i;
}

// All pieces go into one shared text buffer, accompanied by a class code for each character.
// text_end closes the block, and the task then waits with the text still in place.
TEST_F(DataGame, MessageTextFillLimitAndBlockEnd)
{
    ASSERT_TRUE(Start("string v = \"a\tb\"\n",
                      "    text \"abあ\"\n"
                      "    text_value 1.5\n"
                      "    text_value v\n"
                      "    text_value 42\n"
                      "    text_end 7, 9\n"));
    EXPECT_EQ(Run(1), -1);
    EXPECT_EQ(Report(), "");
    // The real is written with six decimals, and the tab inside v arrives as a space.
    EXPECT_EQ(std::string(g_pMessageText->mText), Sj("abあ") + "1.500000a b42");
    // The groups follow the pieces: 1 for a one-byte character, 2 for a two-byte one, and E for
    // the end of the block. "abあ" is four bytes but three codes.
    EXPECT_EQ(std::string(g_pMessageText->mCodes), "112" "11111111" "111" "11" "E");
    // The block end only marks the buffer for clearing, so the finished text can still be read in
    // this turn.
    EXPECT_EQ(g_pMessageText->mClearPending, 1);
    ObjectNode* system = FindObject(g_pTaskRoot, "SYSTEM", FindLeaf);
    ASSERT_NE(system, nullptr);
    const TaskRecord* task = static_cast<const TaskRecord*>(system->mPayload);
    EXPECT_EQ(task->mTextMark[0], 7);
    EXPECT_EQ(task->mTextMark[1], 9);
    EXPECT_EQ(task->mTextWait, 1);
    // The next turn of the task empties the buffer before it goes on.
    EXPECT_GT(Run(2), 0);
    EXPECT_EQ(g_pMessageText->mTextLength, 0);
    EXPECT_STREQ(g_pMessageText->mText, "");
}

TEST_F(DataGame, MessageTextLimitOfALiteralPiece)
{
    // 8,180 bytes, then a piece of 10 bytes (8,190) fits; one more byte does not.
    std::string body;
    // 81 * 100 + 80 = 8,180 bytes, built from many short literals.
    for (int i = 0; i < 81; ++i) body += "    text \"" + std::string(100, 'x') + "\"\n";
    body += "    text \"" + std::string(80, 'y') + "\"\n";
    body += "    text \"0123456789\"\n";
    body += "    text \"z\"\n";
    ASSERT_TRUE(Start("", body));
    Run();
    EXPECT_TRUE(Reported(102000)) << Report();
    // The refused "z" leaves no trace; text and codes match in length here because every character
    // is one byte.
    EXPECT_EQ(g_pMessageText->mTextLength, 8190);
    EXPECT_EQ(g_pMessageText->mCodeCount, 8190);
    // Clearing without the clear-pending flag leaves the buffer.
    ClearMessageText();
    EXPECT_EQ(g_pMessageText->mTextLength, 8190);
    g_pMessageText->mClearPending = 1;
    ClearMessageText();
    EXPECT_EQ(g_pMessageText->mTextLength, 0);
}

// Each line goes into one element, ending in a carriage return whatever line break the file used.
// The first name is written in capitals to show that letter case does not matter for finding the
// file.
TEST_F(DataGame, TextFileIntoAnArray)
{
    GameFile("lines.txt", "a\r\nb");
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "l" + std::to_string(i) + "\n";
    GameFile("twelve.txt", twelve);
    GameFile("long.txt", std::string(5000, 'q') + "\r\nshort");
    ASSERT_TRUE(RunGame("string s[10] = \"old\"\nstring t[10] = \"old\"\nstring u[4] = \"old\"\n",
                        "    text_file_load file = \"LINES.txt\", out = s\n"
                        "    text_file_load file = \"twelve.txt\", out = t\n"
                        "    text_file_load file = \"long.txt\", out = u\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Str(1000, 0), "a\r");
    EXPECT_EQ(Str(1000, 1), "b\r");
    // The two elements after the last line are emptied and the rest keep their old value, so a
    // script can tell where the file ended.
    EXPECT_EQ(Str(1000, 2), "");
    EXPECT_EQ(Str(1000, 3), "");
    EXPECT_EQ(Str(1000, 4), "old");
    // The file has 12 lines and the array 10 elements; loading stops at the last element.
    EXPECT_EQ(Str(1001, 9), "l9\r");
    // 4,094 characters and the carriage return add up to the 4,095 bytes a string can hold. The
    // rest of the long line is skipped, so "short" still lands in the next element.
    EXPECT_EQ(Str(1002, 0), std::string(4094, 'q') + "\r");   // a long line is cut, never overflows
    EXPECT_EQ(Str(1002, 1), "short\r");
    TearDown();
    SetUp();
    ASSERT_TRUE(Start("string s[2] = \"\"\n", "    text_file_load file = \"missing.txt\", out = s\n"));
    Run();
    EXPECT_NE(Report().find("missing.txt"), std::string::npos) << Report();   // 104060 with the name
}

TEST_F(DataGame, CsvLoadAndCountFromAFile)
{
    // Code page 932 text whose trail bytes are 0x5C ("表", "ソ").
    GameFile("data.csv", "a,\"x,y\",\x95\x5C\r\n\x83\x5C,,c\r\n");
    ASSERT_TRUE(RunGame("string f[10] = \"-\"\nint n = 0\n",
                        "    csv_load file = \"DATA.CSV\", out = f\n"
                        "    csv_count file = \"data.csv\", count = 1, out = n\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Str(1000, 0), "a");
    // A comma between quotes does not split the field, and the quotes themselves are kept.
    EXPECT_EQ(Str(1000, 1), "\"x,y\"");
    EXPECT_EQ(Str(1000, 2), "\x95\x5C");
    EXPECT_EQ(Str(1000, 3), "\x83\x5C");
    EXPECT_EQ(Str(1000, 4), "");
    EXPECT_EQ(Str(1000, 5), "c");
    EXPECT_EQ(Str(1000, 6), "");    // the appended line break closes an empty last line
    EXPECT_EQ(Str(1000, 7), "-");
    // Three fields in each of the two lines. The empty field that csv_load stored at index 6 is
    // not counted.
    EXPECT_EQ(Int(1001), 6);
}

TEST_F(DataGame, ClipboardRoundTripOfATwoByteText)
{
    std::string longText(1100, 'k');
    // The doubled backslash leaves \t for the script's own compiler, so the text is a tab followed
    // by "ab".
    ASSERT_TRUE(RunGame("string s = \"\"\nstring t = \"\"\n",
                        "    clipboard_put put = 1, text = \"日本語\\tab\"\n"
                        "    clipboard_get get = 1, out = s\n"
                        "    clipboard_put put = 1, text = \"" + longText + "\"\n"
                        "    clipboard_get get = 1, out = t\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Str(1000), Sj("日本語ab"));   // the tab is dropped
    // The clipboard passes on at most 1,024 bytes of the 1,100.
    EXPECT_EQ(Str(1001), std::string(1024, 'k'));
}

TEST_F(DataGame, ClipboardThatRefusesTheTextStopsWithTheMemoryMessage)
{
    // The setting belongs to the platform layer and outlives the game. It is switched back before
    // the assertion, which would otherwise leave it on for later tests when it fails.
    PlatSetClipboardRefuses(true);
    const bool ran = RunGame("int after = 0\n", "    clipboard_put put = 1, text = \"x\"\n    after = 1\n");
    PlatSetClipboardRefuses(false);
    ASSERT_TRUE(ran);
    EXPECT_EQ(Report(), kMsg100010);   // a built-in text
    EXPECT_EQ(Int(1000), 0);          // the command ended the turn
}

// The result is stored according to the type of out, so the same command serves both arrays.
TEST_F(DataGame, MathKinds)
{
    ASSERT_TRUE(RunGame("real r[8] = 0\nint i[8] = 0\nreal x = -1.5\n",
                        "    math out = r[0], value1 = 0.5, sin = 1\n"
                        "    math out = r[1], value1 = 2.0, value2 = 10.0, pow = 1\n"
                        "    math out = i[0], value1 = -7, abs = 1\n"
                        "    math out = r[2], value1 = x, abs = 1\n"
                        "    math out = i[1], value1 = 5, value2 = 3, random = 1\n"
                        "    math out = i[2], text = \"abc\", crc32 = 1\n"
                        "    math out = i[3], text = \"(1+2)*3\", eval = 1\n"
                        "    math out = i[4], value1 = 2.9, value = 1\n"
                        "    math out = r[3], value1 = 1.0, value2 = 1.0, atan2 = 1\n"
                        "    math out = r[4], value1 = 100.0, log10 = 1\n"
                        "    math out = i[5], value1 = 7, value2 = 7, random = 1\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_DOUBLE_EQ(Real(1000, 0), std::sin(0.5));
    EXPECT_DOUBLE_EQ(Real(1000, 1), 1024.0);
    EXPECT_EQ(Int(1001, 0), 7);
    EXPECT_DOUBLE_EQ(Real(1000, 2), 1.5);
    // The limits were given as 5 and 3; random accepts them in either order and includes both
    // ends, which is why 7 and 7 can only give 7.
    EXPECT_GE(Int(1001, 1), 3);
    EXPECT_LE(Int(1001, 1), 5);
    // The standard CRC-32 of "abc", 0x352441C2 in hex.
    EXPECT_EQ(Int(1001, 2), 891568578);
    EXPECT_EQ(Int(1001, 3), 9);
    // 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(Int(1001, 4), 2);
    EXPECT_DOUBLE_EQ(Real(1000, 3), std::atan2(1.0, 1.0));
    EXPECT_DOUBLE_EQ(Real(1000, 4), 2.0);
    EXPECT_EQ(Int(1001, 5), 7);
}

// A real stored into an integer saturates at the ends of the 64-bit range,
// and NaN stores 0: math results, real parameters taken as integers, and an
// assignment.
TEST_F(DataGame, RealsStoredIntoIntegersSaturate)
{
    // Far beyond 2^63, which is about 9.2e18, so it cannot fit an integer with either sign. It is
    // written out in digits because it is pasted into script text.
    const std::string kHuge = "10000000000000000000000000000000.0";   // 1e31
    const struct {
        std::string mLine;   // stores into i[k]
        int64_t mWant;
    } kCases[] = {
        {"math out = i[k], value1 = 0, log = 1", INT64_MIN},
        {"math out = i[k], value1 = 0, log10 = 1", INT64_MIN},
        {"math out = i[k], value1 = -1.0, log = 1", 0},
        {"math out = i[k], value1 = -4.0, value2 = 0.5, pow = 1", 0},   // the square root of -4
        {"math out = i[k], value1 = 2.0, asin = 1", 0},
        {"math out = i[k], value1 = 1000.0, exp = 1", INT64_MAX},
        {"math out = i[k], value1 = 10.0, value2 = 400.0, pow = 1", INT64_MAX},
        {"math out = i[k], value1 = -10.0, value2 = 401.0, pow = 1", INT64_MIN},
        {"math out = i[k], value1 = " + kHuge + ", value = 1", INT64_MAX},
        {"math out = i[k], value1 = -" + kHuge + ", value = 1", INT64_MIN},
        {"math out = i[k], value1 = -2.75, value = 1", -2},
        {"math out = i[k], value1 = 9223372036854775807.0, value = 1", INT64_MAX},
        {"math out = i[k], value1 = rn, value2 = rn, random = 1", 0},
        {"math out = i[k], value1 = " + kHuge + ", value2 = " + kHuge + ", random = 1", INT64_MAX},
        {"math out = i[k], value1 = -" + kHuge + ", value2 = -" + kHuge + ", random = 1", INT64_MIN},
        {"i[k] = rn", 0},
        {"i[k] = " + kHuge + " * 2.0", INT64_MAX},
    };
    // A script has no literal for NaN, so the logarithm of a negative number supplies one for the
    // cases that use rn.
    std::string body = "    math out = rn, value1 = -1.0, log = 1\n";   // rn := NaN
    int32_t k = 0;
    for (const auto& c : kCases) {
        std::string line = c.mLine;
        // Gives each case its own element in table order; the loop at the end counts k the same
        // way to pair results with cases.
        line.replace(line.find("i[k]"), 4, "i[" + std::to_string(k++) + "]");
        body += "    " + line + "\n";
    }
    // Every element starts at 5, a value no case expects, so a store that did not happen cannot
    // pass for a right result.
    ASSERT_TRUE(RunGame("int i[20] = 5\nreal rn = 0\n", body));
    EXPECT_EQ(Report(), "");
    // Only the store into an integer turns NaN into 0; a real variable keeps it.
    EXPECT_TRUE(std::isnan(Real(1001)));
    k = 0;
    for (const auto& c : kCases) EXPECT_EQ(Int(1000, k++), c.mWant) << c.mLine;
}

// The second script line names its command and parameter by number instead of by word, and its
// value arrives in switch 121.
TEST_F(DataGame, SwitchesAndDepthScale)
{
    ASSERT_TRUE(RunGame("int a[8] = 0\nreal b[35] = 0\n",
                        "    switches sw1 = 0, sw119 = 5\n"
                        "    14 123 = 0\n"
                        "    a[7] = 1\n    b[13] = 50.0\n    b[18] = 10.0\n    b[16] = 200.0\n"
                        "    b[14] = 20.0\n    b[19] = 4.0\n    b[17] = 50.0\n"
                        "    depth_scale ints = a, reals = b\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(g_engineSwitches[1], 0);
    EXPECT_EQ(g_engineSwitches[119], 5);
    EXPECT_EQ(g_engineSwitches[121], 0);
    // A switch that was not named keeps its value of 1.
    EXPECT_EQ(g_engineSwitches[2], 1);
    EXPECT_DOUBLE_EQ(Real(1001, 31), 50.0 - 10.0 * 200.0 / 100.0);
    EXPECT_DOUBLE_EQ(Real(1001, 32), 20.0 - 4.0 * 50.0 / 100.0);
    EXPECT_DOUBLE_EQ(Real(1001, 33), 200.0);
    EXPECT_DOUBLE_EQ(Real(1001, 34), 50.0);
    // The switches are global, so they go back to 1 before another test reads them.
    for (int k = 1; k < kEngineSwitchCount; ++k) g_engineSwitches[k] = 1;
}

TEST_F(DataGame, WritableSystemVariablesStayInsideWhatTheyName)
{
    ASSERT_TRUE(RunGame("int a[3] = 0\nstring s = \"\"\nreal r = 0\n",
                        "    sys_file_count = 5\n"
                        "    sys_ref_int[&a[1]] = 4\n"
                        "    sys_ref_int[&a[1]] += 3\n"
                        "    sys_ref_string[&s] = \"via ref\"\n"
                        "    sys_ref_real[&r] = 2.5\n"
                        "    sys_arg_int[0] = 9\n"
                        "    sys_message_text = \"hello\"\n"
                        "    sys_layer_path = \"" + std::string(300, 'p') + "\"\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(g_nFileListCount, 0);   // never more names than the list holds
    // The reference names one element: the 4 is stored through it and 3 is added through it, which
    // also shows that a compound operator reads the old value by the same route.
    EXPECT_EQ(Int(1000, 1), 7);
    EXPECT_EQ(Str(1001), "via ref");
    EXPECT_DOUBLE_EQ(Real(1002), 2.5);
    EXPECT_STREQ(g_pMessageText->mText, "hello");
    // The path buffer takes 255 characters and the closing zero, so the 300 are cut.
    EXPECT_EQ(std::string(g_szLayerPath), std::string(255, 'p'));
    // The path is global as well and is emptied so that no later game starts with it.
    g_szLayerPath[0] = '\0';
    struct Case {
        const char* mBody;
        int32_t mNumber;
    };
    // The upper 32 bits of a reference choose the variable, so 0x00000032 there means id 50, which
    // is not one of the script's own. The last case writes to a system variable that can only be
    // read.
    const Case cases[] = {
        {"    sys_ref_int[0x7FFFFFFF00000000] = 1\n", 108010},   // beyond the variable table
        {"    sys_ref_int[&s] = 1\n", 108230},                   // another type
        {"    sys_ref_int[0x0000003200000000] = 1\n", 108230},   // a system variable
        {"    sys_frame_count = 1\n", 101150},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ASSERT_TRUE(Start("int a[3] = 0\nstring s = \"\"\n", c.mBody));
        Run();
        EXPECT_TRUE(Reported(c.mNumber)) << c.mBody << Report();
    }
}

}  // namespace

namespace {

TEST_F(DataGame, ClassCodesNeverOutgrowTheirBuffer)
{
    // Block ends of several tasks add codes without text: the codes may run
    // ahead of the text, and an append that would pass their buffer is refused.
    ASSERT_TRUE(Start("", "    text \"abcdef\"\n"));
    // With the flag off, the coming turn does not empty the buffer, and the state set by hand
    // survives until the text command runs.
    g_pMessageText->mClearPending = 0;
    // The six letters would fit the text, 8,100 + 6 = 8,106, but not the codes, 8,188 + 6 = 8,194.
    // Checking the text length alone would let the codes run over.
    g_pMessageText->mTextLength = 8100;
    g_pMessageText->mCodeCount = 8188;
    std::memset(g_pMessageText->mCodes, '1', 8188);
    Run();
    EXPECT_TRUE(Reported(102000)) << Report();
    // Both counts stay as they were: the two limits are checked before either buffer is written.
    EXPECT_EQ(g_pMessageText->mCodeCount, 8188);
    EXPECT_EQ(g_pMessageText->mTextLength, 8100);
}

TEST_F(DataGame, DefinitionWithAZeroDimensionIsRefused)
{
    ASSERT_TRUE(Start("int n[2] = 4\n", "    def_int var = n[0], value = 1\n"));
    Run();
    EXPECT_TRUE(Reported(101110)) << Report();
    // The refusal comes before the old array is released, so both its size and its values survive.
    EXPECT_EQ(VarRecord(1000)->mCount, 2);
    EXPECT_EQ(Int(1000, 1), 4);
}

}  // namespace

namespace {

// Reinitialising puts back the values given in the definitions, for the groups selected and
// separately for each type. Every variable is changed first, so one that was put back can be told
// from one that was left alone.
TEST_F(DataGame, ReinitialisationBySelectedGroups)
{
    ASSERT_TRUE(RunGame("int a = 5 group 1\nint b = 6 group 2\nstring s = \"x\" group 1\nint c = 7 group 9\n"
                        "real r = 1.5 group 1\nlocal int l = 4\n",
                        "    a = 1\n    b = 2\n    s = \"y\"\n    c = 3\n    r = 9.0\n    l = 8\n"
                        "    string_op reinit = 1, int_group1 = 1, string_group1 = 1\n"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Int(1000), 5);          // group 1 of the integers selected
    EXPECT_EQ(Int(1001), 2);          // group 2 not selected
    EXPECT_EQ(Str(1002), "x");
    EXPECT_EQ(Int(1003), 7);          // groups other than 1 to 4 always
    EXPECT_DOUBLE_EQ(Real(1004), 9.0);   // real group 1 not selected
    EXPECT_EQ(Int(1005), 8);          // a file's own variables are not global definitions
}

}  // namespace
