/*
 * Checks how error texts are found, formatted and reported. The first half calls the helpers
 * directly, mostly with tables of inputs and expected strings: the bounded formatter, the file
 * name splitter, the editor command lines and the script location prefix. The second half runs on
 * the shell fixture, where a report looks its text up by number, formats it into g_szErrorText,
 * may raise the quit request and shows a dialog for the first report only. Those tests read the
 * globals and the headless log afterwards, so the order of the reports within a test matters.
 */
#include <algorithm>
#include <cstring>
#include <sstream>

#include "shell/library_notices.h"
#include "shell/messages.h"
#include "shell/shell_texts.h"
#include "shell_fixture.h"

namespace {

// One row of the formatter's table. mArgs may hold fewer or more values than mFormat has
// conversions, since the mismatch is what many rows are about.
struct FormatCase {
    const char* mName;
    const char* mFormat;
    std::vector<MsgArg> mArgs;
    const char* mExpected;
};

// Runs the formatter on a buffer 16 bytes longer than the capacity it is told, filled with '#', so
// that a write past the end shows up as a changed byte. The returned count must equal the length
// of the text, without its terminator.
std::string Format(const char* fmt, const std::vector<MsgArg>& args, size_t capacity = 256)
{
    std::vector<char> buf(capacity + 16, '#');
    size_t n = FormatMessageText(buf.data(), capacity, fmt, args.data(), args.size());
    // Nothing is written past the capacity.
    for (size_t i = capacity; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << fmt;
    EXPECT_EQ(n, std::strlen(buf.data()));
    return std::string(buf.data());
}

}  // namespace

// A conversion takes the next argument if there is one and otherwise prints nothing. The type of
// the argument decides how it is read, so a text given to %d or a number given to %s is still
// printed properly.
TEST(FormatMessageText, ConsumesOnlyTheArgumentsGiven)
{
    // In "%s%s%s%n%x" with the one argument "a", the first %s prints it and the other conversions
    // vanish. "%*d" with 4 and 7 takes 4 as the width and prints 7 in four columns. 0x100000005
    // under %d keeps its low 32 bits, giving 5. "%y" is copied as it stands and takes no argument,
    // so the 1 is left for the %d after it.
    const FormatCase cases[] = {
        {"plain", "abc", {}, "abc"},
        {"int", "%d items", {MsgArg(5)}, "5 items"},
        {"hostile with one argument", "%s%s%s%n%x", {MsgArg("a")}, "a"},
        {"hostile with none", "%s%s%s%n%x", {}, ""},
        {"n never writes", "x%ny", {MsgArg(1)}, "xy"},
        {"I64d", "%I64d", {MsgArg(int64_t{1234567890123})}, "1234567890123"},
        {"lld", "%lld", {MsgArg(int64_t{-9000000000})}, "-9000000000"},
        {"d is 32 bits", "%d", {MsgArg(int64_t{0x100000005})}, "5"},
        {"u of negative", "%u", {MsgArg(-1)}, "4294967295"},
        {"hex", "%08X", {MsgArg(0xBEEF)}, "0000BEEF"},
        {"width and precision", "[%5.2f]", {MsgArg(3.14159)}, "[ 3.14]"},
        {"star without argument", "[%*d]", {}, "[]"},
        {"star width", "[%*d]", {MsgArg(4), MsgArg(7)}, "[   7]"},
        {"percent", "100%%", {}, "100%"},
        {"char", "%c%c", {MsgArg(int32_t{'"'}), MsgArg(int32_t{'A'})}, "\"A"},
        {"text to %d", "%d", {MsgArg("abc")}, "abc"},
        {"int to %s", "%s", {MsgArg(42)}, "42"},
        {"precision of text", "%.2s", {MsgArg("abcdef")}, "ab"},
        {"lone percent at the end", "abc%", {}, "abc%"},
        {"unknown conversion shown", "%y%d", {MsgArg(1)}, "%y1"},
        {"CP932 trail 0x25 is no conversion", "\x81\x25", {MsgArg(9)}, "\x81\x25"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(Format(c.mFormat, c.mArgs), c.mExpected) << c.mName;
    }
}

TEST(FormatMessageText, HugeWidthsAndLongTextsStayInsideTheBuffer)
{
    // A capacity of 64 leaves 63 characters and the terminator, whatever width the format asks
    // for.
    std::string big = Format("%999999999d", {MsgArg(1)}, 64);
    EXPECT_EQ(big.size(), 63u);
    std::string longText(5000, 'x');
    EXPECT_EQ(Format("%s%s", {MsgArg(longText.c_str()), MsgArg(longText.c_str())}, 100).size(), 99u);
    // A cut never splits a two-byte character: 10 characters of 2 bytes into 8 bytes give 3.
    std::string kana;
    // Capacity 8 leaves 7 bytes for text. Three characters fill 6, and the seventh byte could hold
    // only the first half of the fourth, so it is left unused.
    for (int i = 0; i < 10; ++i) kana += "\x82\xA0";
    EXPECT_EQ(Format("%s", {MsgArg(kana.c_str())}, 8), kana.substr(0, 6));
}

// The result is 1 when a name follows the last separator, and 0 with an empty name when the path
// is empty or ends in a separator. Both slashes count as separators.
TEST(PathFileName, Table)
{
    struct Case {
        const char* mPath;
        int32_t mResult;
        const char* mName;
    } cases[] = {
        {"c:\\tools\\x.exe", 1, "x.exe"},
        {"c:/tools/x.exe", 1, "x.exe"},
        {"c:\\tools\\", 0, ""},
        {"x.exe", 1, "x.exe"},
        {"", 0, ""},
        // 0x95 0x5C is one character: its second byte is no separator.
        {"c:\\a\\\x95\x5C.exe", 1, "\x95\x5C.exe"},
        {"\x95\x5C", 1, "\x95\x5C"},
    };
    for (const Case& c : cases) {
        // Starts out filled, so that the rows expecting an empty name prove that the function
        // clears the output.
        char out[64] = "junk";
        EXPECT_EQ(PathFileName(out, sizeof(out), c.mPath), c.mResult) << c.mPath;
        EXPECT_STREQ(out, c.mName) << c.mPath;
    }
}

// The program's name picks the form in which its editor takes a file and a line number, and upper
// or lower case makes no difference. An unknown or empty name gets the path alone, without the
// line. Each result begins with a space, and quotes appear only in the forms that list them.
TEST(EditorParameters, Table)
{
    const char* path = "c:\\game\\sys.txt";
    struct Case {
        const char* mProgram;
        const char* mExpected;
    } cases[] = {
        {"TeraPad.exe", " /jl=12 c:\\game\\sys.txt"},
        {"terapad.EXE", " /jl=12 c:\\game\\sys.txt"},
        {"EmEditor.exe", " \"c:\\game\\sys.txt\" /l 12"},
        {"GinnieFE.exe", " \"c:\\game\\sys.txt\" /r12"},
        {"JmEdit2.exe", " \"c:\\game\\sys.txt\"/12"},
        {"K2Editor.exe", " c:\\game\\sys.txt /j12"},
        {"MIW.exe", " \"c:\\game\\sys.txt+12\""},
        {"oseditor2.exe", " /j12 c:\\game\\sys.txt"},
        {"otbedit.exe", " c:\\game\\sys.txt /r12"},
        {"QXW32.exe", " -J12 \"c:\\game\\sys.txt\""},
        {"hidemaru.exe", " /j12 \"c:\\game\\sys.txt\""},
        {"whinny.exe", " \"c:\\game\\sys.txt/12\""},
        {"sakura.exe", " \"c:\\game\\sys.txt\" -Y=12"},
        {"notepad.exe", " c:\\game\\sys.txt"},
        {"", " c:\\game\\sys.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildEditorParameters(c.mProgram, path, 12), c.mExpected) << c.mProgram;
}

TEST(ScriptLocationPrefix, FillsFileAndLineAndKeepsPercentLiteral)
{
    char buf[512];
    FormatScriptLocationPrefix(buf, sizeof(buf), "sys.txt", 12);
    char expected[512];
    // Built from the same constant as the tested text, so that rewording the prefix does not break
    // the test.
    std::snprintf(expected, sizeof(expected), kScriptLocationPrefix, "sys.txt", 12);
    EXPECT_STREQ(buf, expected);

    // Used as a format afterwards, a "%s" in a file name stays text and takes no argument.
    FormatScriptLocationPrefix(buf, sizeof(buf), "a%sb.txt", 3);
    char filled[512];
    const MsgArg arg[] = {MsgArg("X")};
    // The percent sign of the file name must be stored escaped for this second pass to turn it
    // back into a single one. Unescaped, the %s would take the argument and the name would come
    // out as "aXb.txt".
    FormatMessageText(filled, sizeof(filled), buf, arg, 1);
    std::snprintf(expected, sizeof(expected), kScriptLocationPrefix, "a%sb.txt", 3);
    EXPECT_STREQ(filled, expected);
}

using Reports = ShellTest;

TEST_F(Reports, LookupPrefersBuiltInTextsAndFallsBackToTheInternalError)
{
    EXPECT_STREQ(LookupMessageText(104120), kMsg104120);
    EXPECT_STREQ(LookupMessageText(123456), kInternalErrorText);
    EXPECT_STREQ(LookupMessageText(101000), kInternalErrorText);  // empty table before the project files

    ASSERT_TRUE(AddMessageTableEntry(104120, "other text"));
    ASSERT_TRUE(AddMessageTableEntry(101000, "first"));
    // A second entry with the same number is accepted, but lookup keeps returning the first.
    ASSERT_TRUE(AddMessageTableEntry(101000, "second"));
    EXPECT_STREQ(LookupMessageText(104120), kMsg104120);
    EXPECT_STREQ(LookupMessageText(101000), "first");
    EXPECT_STREQ(LookupMessageText(123456), kInternalErrorText);
    EXPECT_NE(std::strstr(LookupMessageText(100000), kLicenseHeading), nullptr);

    // Starts at 3 because three entries were added above. The loop fills the table to its last
    // place, and the next entry is refused.
    for (int i = 3; i < kMessageTableSize; ++i) EXPECT_TRUE(AddMessageTableEntry(200000 + i, "t"));
    EXPECT_FALSE(AddMessageTableEntry(300000, "one too many"));
}

TEST_F(Reports, OnlyTheFirstReportShowsTheDialogAndStopBytesApply)
{
    ReportError(104060, 0, "a.png");
    char expected[256];
    std::snprintf(expected, sizeof(expected), kMsg104060, "a.png");
    EXPECT_STREQ(g_szErrorText, expected);
    EXPECT_EQ(g_bQuitRequested.load(), 0);  // stop byte 0 leaves the request
    EXPECT_EQ(LogCount("ErrorDialog("), 1);
    EXPECT_TRUE(LogHas("edit=absent"));  // not in debug mode

    // The report text is replaced by each of these later reports' own formatting even though no
    // further dialog appears, so g_szErrorText must be checked before the next report.
    ReportErrorText(100010, 1);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_STREQ(g_szErrorText, kMsg100010);
    ReportScriptError(104010, 1, "b.png");
    ReportError(104150, 0, "c");  // a non-fatal report after a fatal one leaves the request raised
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(LogCount("ErrorDialog("), 1);
}

TEST_F(Reports, LibraryNoticesAreShownWholeWithTheirLicenceTexts)
{
    const std::string notices = LookupMessageText(100000);
    // Searching backwards from position 0 can match only at the start, so this says that the text
    // begins with the heading.
    EXPECT_EQ(notices.rfind(kLicenseHeading, 0), 0u);
    EXPECT_EQ(notices.find('%'), std::string::npos);   // no conversion: it serves as a format
    // The libraries the runtime uses, each with what its licence asks to be reproduced.
    for (const char* part : {"zlib", "This notice may not be removed or altered from any source distribution.",
                             "libpng", "PNG Reference Library License version 2",
                             "This Copyright notice may not be removed or altered from any source or altered source",
                             "Snappy", "Copyright 2011, Google Inc.",
                             "Redistributions in binary form must reproduce the above copyright notice",
                             "EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.",
                             "Ogg Vorbis", "Xiph.org Foundation", "libtheora",
                             "libjpeg-turbo", "based in part on the work of the Independent JPEG Group",
                             "Neither the name of the libjpeg-turbo Project",
                             "libwebp", "Copyright (C) 2010, Google Inc.",
                             "Portions of this software are copyright (C) 2022 The FreeType Project",
                             "based in part on the work of the FreeType Team",
                             "SDL2", "Sam Lantinga",
                             "GStreamer", "GNU Lesser General Public License",
                             "GTK 3", "The GTK Team", "GLib", "Fontconfig", "Keith Packard",
                             "libX11", "The above copyright notice and this permission notice (including the next",
                             "libXrandr", "Compaq Computer Corporation", "HarfBuzz", "cairo", "Mozilla Public License",
                             "Pango", "ATK", "gdk-pixbuf"})
        EXPECT_NE(notices.find(part), std::string::npos) << part;
    EXPECT_GT(notices.size(), kErrorTextSize);   // longer than the report buffers
    // The text does not fit the report buffers, so the dialog has to receive it by a way that does
    // not cut it to their size.
    ReportErrorText(100000, 1);
    EXPECT_TRUE(LogHas("Snappy"));   // the dialog shows the notices to the last one
    EXPECT_TRUE(LogHas("/usr/share/common-licenses/LGPL"));
}

TEST_F(Reports, EveryLinkedLibraryHasItsNotice)
{
    // The pkg-config modules that the build links into the runtime and its
    // companion libraries, with the modules they require (tests/shell/deps.cmake).
    std::vector<std::string> linked;
    std::istringstream words(KAVREN_LINKED_PKG_MODULES);
    for (std::string w; words >> w;) linked.push_back(w);
    // An empty list would let the loop over the linked modules pass without checking anything. The
    // sure names below likewise catch a list that came through only in part.
    ASSERT_FALSE(linked.empty());
    for (const char* sure : {"gtk+-3.0", "glib-2.0", "fontconfig", "x11", "xrandr", "snappy", "zlib"}) {
        EXPECT_NE(std::find(linked.begin(), linked.end(), sure), linked.end()) << sure;
    }
    const std::vector<std::string> covered = LibraryNoticeModules();
    // The two lists are compared in both directions: adding a library without a notice fails, and
    // so does keeping a notice after its library is dropped.
    for (const std::string& m : linked) {
        EXPECT_NE(std::find(covered.begin(), covered.end(), m), covered.end()) << m << " is linked but has no notice";
    }
    for (const std::string& m : covered) {
        EXPECT_NE(std::find(linked.begin(), linked.end(), m), linked.end()) << m << " has a notice but is not linked";
    }
}

TEST_F(Reports, UnlocatedReportHasNoPrefixAndTheTwinsPassNoArguments)
{
    // No task has run: the located report carries no prefix and no script.
    ReportScriptErrorText(104060, 1);
    char expected[256];
    // The message has a %s but the report passes no argument, so the conversion prints nothing,
    // which equals filling in an empty string here.
    std::snprintf(expected, sizeof(expected), kMsg104060, "");
    EXPECT_STREQ(g_szErrorText, expected);
    EXPECT_EQ(g_pszErrorScript, nullptr);
    EXPECT_EQ(g_nErrorLine, 1);
}

TEST_F(Reports, HostileTableTextIsHarmless)
{
    // Table texts are used as formats, so their conversions must not reach for arguments that were
    // never passed. With "only" the first %s prints it and the rest print nothing; with no
    // argument the whole text comes out empty.
    ASSERT_TRUE(AddMessageTableEntry(101000, "%s%s%s%n%x%I64d%lld"));
    ReportError(101000, 1, "only");
    EXPECT_STREQ(g_szErrorText, "only");
    ReportErrorText(101000, 1);
    EXPECT_STREQ(g_szErrorText, "");
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(Reports, FirstDialogShowsLineFeedsAsLineBreaksWithTheCaption)
{
    ReportError(104060, 1, "a.png");
    EXPECT_TRUE(LogHas("caption=\"KAVREN Debug Info.\""));
    EXPECT_EQ(ExpandLineFeeds("a\nb\n"), "a\r\nb\r\n");
    // 3000 line feeds would grow to 6000 characters, but the result stops at 2046. That is 1023
    // whole pairs, so the cut does not leave a carriage return without its line feed.
    EXPECT_EQ(ExpandLineFeeds(std::string(3000, '\n').c_str()).size(), 2046u);
}

TEST_F(Reports, MessageBoxIsSystemModalAndFormatsSafely)
{
    // Three conversions meet two arguments: "x" and 3 are used up, and the last %s adds nothing.
    ShowMessageBox(kCaptionError, "%s %d%s", "x", 3);
    EXPECT_TRUE(LogHas("flags=0x1000"));
    EXPECT_TRUE(LogHas("text=\"x 3\""));
}
