// The text-style command (26) and the text-query command (27) run from
// assembled scripts.
#include "cg/cg_fixture.h"
#include "cg/text_fixture.h"
#include "support/layer_tree.h"
#include "vm/script_game.h"

namespace {

// Runs script lines against the message text and the style slots. The scripts leave their answers
// in script variables, which the tests read back after one frame together with the slot globals.
class TextCommandTest : public ScriptGame {
protected:
    static void SetUpTestSuite() { PrepareCgSuite(); }
    void SetUp() override
    {
        ScriptGame::SetUp();
        // The font list is chosen before the fonts are enumerated, because the font numbers and
        // counts used by the tests come from that enumeration.
        PlatUseInstalledFontList();
        CreateMessageText();
        EnumerateFonts();
    }
    void TearDown() override
    {
        // The slots are globals that outlast a test, so they are released and slot 0 is selected
        // again before the base fixture is torn down.
        ReleaseTextStyleSlots();
        SetTextStyleSlot(0);
        ScriptGame::TearDown();
    }
    // Runs the lines at MAIN in task "t" for one frame; out[] is id 1000,
    // name id 1001.
    void Run(const std::string& lines)
    {
        // The lines must end with a newline, since the closing wait is appended directly to them.
        // That wait keeps the task from running on past the tested lines, and the one at
        // SYSTEM_START keeps that label from falling into MAIN.
        Load({{"main.kvs", "int out[40] = 0\nstring name = \"\"\n*SYSTEM_START\n    wait frames = 100000\n*MAIN\n" +
                               lines + "    wait frames = 100000\n"}});
        // With this format a report reads as number, command, parameter, value and then the
        // limits, for example "#101000 text_style|slot|8|0|7".
        InstallNumberTexts({101000, 101010, 101240}, " %s|%s|%lld|%lld|%lld");
        // A fatal assertion ends just this helper, not the test that called it.
        ASSERT_NE(Start("t", "MAIN", 1), nullptr);
        Frame();
    }
    static int64_t Out(int32_t i) { return Int(1000, i); }
    // The 40 characters of kLine (CP932), one string each.
    static std::vector<std::string> LineChars()
    {
        const std::string sjis = Sjis(kLine);
        std::vector<std::string> chars;
        for (size_t i = 0; i < sjis.size();) {
            // A lead byte takes its trail byte with it, so a kanji is cut as two bytes and a Latin
            // letter as one. Cutting byte by byte would hand half characters to the drawing code.
            const size_t n = IsSjisLead(static_cast<uint8_t>(sjis[i])) ? 2 : 1;
            chars.push_back(sjis.substr(i, n));
            i += n;
        }
        return chars;
    }
    // Lines that give slot 0 "ＭＳ Ｐゴシック" at 24 pixels with the further
    // style, then store each character's advance in out[i].
    static std::string QueryLine(const std::vector<std::string>& chars, const std::string& style)
    {
        // The further style is appended after a comma, so callers pass at least one setting.
        std::string lines = "    text_style face = \"ＭＳ Ｐゴシック\", size = 24, cell_height = 24, colour1 = 0xFFFFFF, " +
                            style + "\n";
        // One query is made per character because the advance query measures the first character
        // of its text. The character goes back to UTF-8 here, as the rest of the script source is
        // UTF-8. The out array has 40 entries, which limits how many characters may be passed.
        for (size_t i = 0; i < chars.size(); ++i)
            lines += "    text_query q_advance = 1, text = \"" + PlatSjisToUtf8(chars[i].c_str()) + "\", out = out[" +
                     std::to_string(i) + "]\n";
        return lines;
    }
    static constexpr const char* kLine = "Kavren:吾輩は猫である。名前はまだ無い。ABCxyz!?どこで生れたかとん";
};

// Compound operators start from the stored value and limit the result, while plain assignment
// stores the number as given.
TEST_F(TextCommandTest, StyleOperatorsCombineWithTheStoredValue)
{
    Run(R"(
    text_style size = 20
    text_style size *= 100
    text_query q_size = 1, out = out[0]
    text_style size = 20
    text_style size -= 30
    text_query q_size = 1, out = out[1]
    text_style size = 1000
    text_query q_size = 1, out = out[2]
    text_style size = 20
    text_style size /= 0
    text_query q_size = 1, out = out[3]
    text_style size += 300
    text_query q_size = 1, out = out[4]
    text_style size = 20
    text_style size /= 3
    text_query q_size = 1, out = out[5]
    text_style colour1 = 0x10
    text_style colour1 -= 0x20, cell_height = 7, bold = 1, ink_only = 1
    text_query q_colour1 = 1, out = out[6]
    text_query q_cell_height = 1, out = out[7]
    text_query q_bold = 1, out = out[8]
    text_query q_ink_only = 1, out = out[9]
    text_style gradient = 200, orientation = 3, antialias = 5
    text_query q_gradient = 1, out = out[10]
    text_query q_orientation = 1, out = out[11]
    text_query q_antialias = 1, out = out[12]
    text_style gradient += 1
    text_query q_gradient = 1, out = out[13]
)");
    // The base of slot 0 is the message text's byte, read with its sign:
    // -56 + 1 stays below the maximum.
    EXPECT_EQ(LastReport(), "");
    // Traced: 20 * 100 = 2000 is cut to 256, 20 - 30 is raised to 0, and a plain 1000 stays.
    // Dividing by 0 leaves 20, 20 + 300 is cut to 256, and 20 / 3 drops its fraction to 6. The
    // colour 0x10 - 0x20 stops at 0. Gradient 200 read as a signed byte is 200 - 256 = -56.
    const int64_t want[] = {256, 0, 1000, 20, 256, 6, 0, 7, 1, 1, -56, 3, 5, -55};
    for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(Out(i), want[i]) << i;
    // Slot 0 holds the same values.
    EXPECT_EQ(g_anSlotSize[0], 6);
    EXPECT_EQ(g_anSlotCellHeight[0], 7);
    // The slot keeps the byte unsigned, so its 201 and the message text's -55 are the same bits.
    EXPECT_EQ(g_abSlotGradient[0], 201);
    EXPECT_EQ(g_abSlotAntiAlias[0], 5);
    EXPECT_EQ(g_pMessageText->mGradient, -55);
}

// Queries read the message text, which follows slot 0. Settings made for slot 3 must therefore
// appear in that slot's globals and not in the query answers.
TEST_F(TextCommandTest, OtherSlotsLeaveTheMessageTextAlone)
{
    Run(R"(
    text_style slot = 3, colour1 = 0x100, size = 30
    text_style slot = 3, colour1 += 16, colour2 += 1
    text_query q_colour1 = 1, out = out[0]
    text_query q_colour2 = 1, out = out[1]
    text_query q_size = 1, out = out[2]
    text_style colour2 += 16
    text_query q_colour2 = 1, out = out[3]
)");
    EXPECT_EQ(LastReport(), "");
    // 0x100 + 16; the sum builds on slot 3's own colour, not on the message text's 0xFFFFFF.
    EXPECT_EQ(g_anSlotColour1[3], 0x110);
    EXPECT_EQ(g_anSlotColour2[3], 0xFFFFFF);   // raised to the maximum
    EXPECT_EQ(g_anSlotSize[3], 30);
    EXPECT_EQ(Out(0), 0xFFFFFF);
    EXPECT_EQ(Out(1), -1);                     // the message text's colour 2 starts at -1
    EXPECT_EQ(Out(2), 20);
    EXPECT_EQ(Out(3), 15);                     // slot 0 adds to the message text's -1
    EXPECT_EQ(g_anSlotColour2[0], 15);
    // Naming a slot in a command applies to that command alone and doesn't select it for later
    // ones.
    EXPECT_EQ(g_nTextStyleSlot, 0);
}

// Scripts number fonts from 1 while the slots hold table entries from 0, so a font number is
// lowered by one before it reaches the slot.
TEST_F(TextCommandTest, FontsByNumberAndByName)
{
    Run(R"(
    text_query q_face = 1, out = name
    text_query q_font_count = 1, out = out[0]
    text_query q_non_japanese = 1, out = out[1]
    text_style slot = 2, face = "DejaVu Sans"
    text_style face = "No Such Face"
    text_query q_size = 1, out = out[2]
    text_style font = 1
    text_query q_non_japanese = 1, font = 1, out = out[3]
    text_query q_face = 2, q_non_japanese = 1, out = out[4]
)");
    EXPECT_EQ(LastReport(), "");
    EXPECT_EQ(PlatSjisToUtf8(Str(1001).c_str()), "ＭＳ ゴシック");
    EXPECT_EQ(Out(0), GetFontCount());
    EXPECT_EQ(Out(1), 0);
    // The slot holds an entry number, so the name is looked up again instead of comparing with a
    // fixed number that would depend on the installed fonts.
    EXPECT_STREQ(GetFontName(g_anSlotFont[2]), "DejaVu Sans");
    // An unknown face raises no report and the script goes on to the next lines.
    EXPECT_EQ(Out(2), 20);
    EXPECT_EQ(g_anSlotFont[0], 0);   // "No Such Face" changed nothing; font 1 is entry 0
    EXPECT_EQ(Out(3), IsFontNonJapanese(0));
    EXPECT_EQ(Out(4), IsFontNonJapanese(0));   // q_face = 2 goes on to the next test
}

// A query with several tests gives one answer, chosen by a fixed order of tests and not by the
// order in the script line. Each line here pairs tests to show which one wins.
TEST_F(TextCommandTest, QueryAnswersTheFirstTestThatApplies)
{
    Run(R"(
    text_style colour1 = 0x123456, size = 22, bold = 1
    text_query q_size = 1, q_colour1 = 1, out = out[0]
    text_query q_zero = 1, q_bold = 1, out = out[1]
    text_query q_font_count = 2, q_zero = 1, q_size = 0, out = out[2]
    text_query q_font_count = 2, out = out[3]
    text_query q_advance = 1, q_cell_height = 1, out = out[4]
    text_query q_zero = 1, q_font_count = 1, out = out[5]
    text_query font = 0, q_size = 1, out = out[6]
    text_query out = out[7]
    text_query q_advance = 1, out = out[8]
    text_query q_height = 1, text = "", out = out[9]
)");
    EXPECT_EQ(LastReport(), "");
    // Colour comes before size, although size is written first.
    EXPECT_EQ(Out(0), 0x123456);
    EXPECT_EQ(Out(1), 1);
    EXPECT_EQ(Out(2), 22);   // q_size given (whatever its value) comes first
    // The font count answers to the value 1; with 2 and no other test the result is 0.
    EXPECT_EQ(Out(3), 0);
    // The cell height wins over the advance, which would give 0 here for want of a text.
    EXPECT_EQ(Out(4), 20);
    EXPECT_EQ(Out(5), GetFontCount());
    EXPECT_EQ(Out(6), 22);   // the font number is checked only where an entry is read
    EXPECT_EQ(Out(7), 0);
    EXPECT_EQ(Out(8), 0);    // nothing to measure
    EXPECT_EQ(Out(9), 0);
}

// In the fixed-pitch face the advance follows from the size: half for a one-byte character, full
// for a two-byte one. A proportional face needs measured ink, which the lambda below works out
// independently of the query command.
TEST_F(TextCommandTest, AdvanceAndHeightOfTheFirstCharacter)
{
    // Proportional: the ink of the four-times rendering, seen through the
    // platform's own drawing of the same character.
    auto proportional = [](const char* utf8, int32_t size) {
        PlatLogFont lf{};
        // Rendering at four times the size gives the ink edge to a quarter of a pixel before it is
        // divided down.
        lf.mHeight = 4 * size;
        lf.mWeight = 400;
        std::string face = Sjis("ＭＳ Ｐゴシック");
        std::strcpy(lf.mFaceName, face.c_str());
        PlatBitmapInfo info{};
        info.mWidth = 256;
        // A negative height makes the bitmap top-down, so row y starts at byte y * 32 (256 one-bit
        // pixels are 32 bytes).
        info.mHeight = -256;
        info.mPlanes = 1;
        info.mBitCount = 1;
        void* bits = nullptr;
        PlatHgdi bm = PlatCreateDIBSection(0, &info, 1, &bits);
        PlatHgdi font = PlatCreateFontIndirect(&lf);
        PlatHdc dc = PlatCreateCompatibleDC(0);
        PlatHgdi oldBm = PlatSelectObject(dc, bm);
        PlatHgdi oldFont = PlatSelectObject(dc, font);
        // All bits set is the white background; the text clears bits, so a 0 bit counts as ink in
        // the scan below.
        std::memset(bits, 0xFF, 256 * 32);
        std::string ch = Sjis(utf8);
        PlatTextOut(dc, 0, 0, ch.c_str(), static_cast<int32_t>(ch.size()));
        int32_t right = 0;
        const uint8_t* b = static_cast<const uint8_t*>(bits);
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x)
                if (!(b[y * 32 + x / 8] & (0x80 >> (x % 8)))) right = std::max(right, x);
        // The old objects are selected back first, because a GDI object must not be deleted while
        // a device context still holds it.
        PlatSelectObject(dc, oldFont);
        PlatSelectObject(dc, oldBm);
        PlatDeleteDC(dc);
        PlatDeleteObject(font);
        PlatDeleteObject(bm);
        // The rightmost ink column is scaled back and given 4 pixels of room, but no more than the
        // full size. At size 24 a right edge of 40 gives 10 + 4 = 14, and one of 92 gives 27, cut
        // to 24.
        return std::min(size, right / 4 + 4);
    };
    Run(R"(
    text_style size = 24, cell_height = 30
    text_query q_advance = 1, text = "A", out = out[0]
    text_query q_advance = 1, text = "あい", out = out[1]
    text_query q_height = 1, text = "A", out = out[2]
    text_query q_height = 1, q_advance = 1, text = "あ", out = out[3]
    text_style face = "ＭＳ Ｐゴシック"
    text_query q_advance = 1, text = "A", out = out[4]
    text_query q_advance = 1, text = "あ", out = out[5]
    text_query q_advance = 1, text = "i", out = out[6]
    text_style antialias = 0
    text_query q_advance = 1, text = "A", out = out[7]
)");
    EXPECT_EQ(LastReport(), "");
    EXPECT_EQ(Out(0), 12);
    // The text has two characters, but the answer covers the first one.
    EXPECT_EQ(Out(1), 24);
    EXPECT_EQ(Out(2), 30);
    // With both tests given the advance is answered; the height would be 30.
    EXPECT_EQ(Out(3), 24);
    EXPECT_EQ(Out(4), proportional("A", 24));
    EXPECT_EQ(Out(5), proportional("あ", 24));
    EXPECT_EQ(Out(6), proportional("i", 24));
    EXPECT_LT(Out(6), Out(4));
    // Without antialiasing the exact width isn't compared, just a lower bound.
    EXPECT_GT(Out(7), 10);
}

struct FailureCase {
    const char* mLine;
    // MORE and COUNT in it are replaced at run time, because the number of fonts is known only
    // once they have been enumerated.
    const char* mReport;   // the start of the report
};

// The base fixture already derives from the test class, so the parameter comes in through the
// interface class; TestWithParam would add a second test base.
class TextCommandFailure : public TextCommandTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TextCommandFailure, ReportsStopAndEndTheTurn)
{
    const FailureCase& k = GetParam();
    // out[0] receives the font count so that a case can write out[0] + 1 for the first number past
    // the end. The last line is a marker: if out[1] becomes 1, the script ran on after the
    // failure.
    Run("    text_query q_font_count = 1, out = out[0]\n" + std::string(k.mLine) + "\n    out[1] = 1\n");
    std::string report = LastReport();
    std::string want = k.mReport;
    size_t more = want.find("MORE");
    if (more != std::string::npos) want.replace(more, 4, std::to_string(GetFontCount() + 1));
    size_t count = want.find("COUNT");
    if (count != std::string::npos) want.replace(count, 5, std::to_string(GetFontCount()));
    // The wanted text is searched for as a part of the report, so any fields after it don't
    // matter.
    EXPECT_NE(report.find(want), std::string::npos) << report;
    EXPECT_EQ(g_bQuitRequested, 1);
    EXPECT_EQ(Out(1), 0);   // the task's turn ended
    EXPECT_EQ(g_nTextStyleSlot, 0);
    // The failing style lines also ask for size 30, so 20 shows that a refused command applies
    // none of its settings.
    EXPECT_EQ(g_anSlotSize[0], 20);
}

// Slots run from 0 to 7 and fonts from 1 to the count, with each end tested one step outside. The
// slot report names both limits, the font reports the one that was broken.
const FailureCase kFailures[] = {
    {"    text_style slot = 8, size = 30", "#101000 text_style|slot|8|0|7"},
    {"    text_style slot = -1, size = 30", "#101000 text_style|slot|-1|0|7"},
    {"    text_style slot = 2, font = 0, size = 30", "#101010 text_style|font|0|1"},
    {"    text_style font = out[0] + 1, size = 30", "#101240 text_style|font|MORE|COUNT"},
    {"    text_query q_face = 1, font = 0, out = out[2]", "#101010 text_query|font|0|1"},
    {"    text_query q_non_japanese = 1, font = out[0] + 1, out = out[2]", "#101240 text_query|font|MORE|COUNT"},
};
INSTANTIATE_TEST_SUITE_P(Cases, TextCommandFailure, ::testing::ValuesIn(kFailures));

// A line of 40 characters in a proportional face, measured by the query
// command and drawn character by character into a layer of the layer tree:
// each character starts where the one before it advanced to, and every
// character's cell holds ink.
TEST_F(TextCommandTest, LineAdvancesAsTheQueryMeasuresAndInksEveryCell)
{
    SavedLayerTree saved;
    // Drawing needs a layer of known size: the pixel index below uses 1280 as the row length.
    ObjectNode* w0 = UseOwnLayerTree(&saved, 1280, 720);
    const std::vector<std::string> chars = LineChars();
    ASSERT_EQ(chars.size(), 40u);
    std::string lines = QueryLine(chars, "colour2 = 0x80C0FF, gradient = 1");
    Run(lines);
    ASSERT_EQ(LastReport(), "");

    LayerRecord* record = static_cast<LayerRecord*>(w0->mPayload);
    int64_t x = 10;
    const int64_t y = 600;
    for (size_t i = 0; i < chars.size(); ++i) {
        // The style comes from the slot 0 globals that the script has just filled, so the direct
        // call and the query measure with the same settings.
        const int32_t advance =
            DrawTextChar(chars[i].c_str(), g_anSlotColour1[0], g_anSlotColour2[0], g_abSlotGradient[0],
                         g_abSlotOrientation[0], g_anSlotSize[0], g_anSlotCellHeight[0], g_anSlotBold[0],
                         g_abSlotAntiAlias[0], 0, x, y, g_abSlotInkOnly[0], w0);
        EXPECT_EQ(advance, Out(static_cast<int32_t>(i))) << i;
        int32_t ink = 0;
        // The cell is checked right after its character is drawn, while the following ones are not
        // there yet. A pixel counts as ink from half opacity up, which leaves out faint
        // antialiased edges.
        for (int64_t py = y; py < y + 24; ++py)
            for (int64_t px = x; px < x + 24; ++px) ink += (record->mPixels[py * 1280 + px] >> 24) >= 128;
        EXPECT_GT(ink, 3) << i << " " << PlatSjisToUtf8(chars[i].c_str());
        // The pen moves by the returned advance, so an error in one character would shift all
        // those after it.
        x += advance;
    }
    EXPECT_LT(x, 10 + 40 * 24);   // the Latin letters advance less than a full cell
    EXPECT_EQ(record->mHasAlpha, 1);
    RestoreLayerTree(saved);
}

// The same line drawn by the CG-edit command's text option in one
// instruction: every character lands where the query's advances put it, and
// every cell holds ink.
TEST_F(TextCommandTest, CgEditDrawsTheLineAtTheQueriedAdvances)
{
    SavedLayerTree saved;
    UseOwnLayerTree(&saved, 1280, 720);
    const std::vector<std::string> chars = LineChars();
    ASSERT_EQ(chars.size(), 40u);
    std::string lines = QueryLine(chars, "ink_only = 1");
    lines += "    layer name = \"line/\", width = 1280, height = 64, order = 1\n";
    // The text is inserted as it stands, since both the constant and the script source are UTF-8;
    // the characters used for the queries were converted to CP932 and back.
    lines += std::string("    cg_edit cg1 = \"line/\", draw_text = 1, text = \"") + kLine + "\", x0 = 10, y0 = 20\n";
    Run(lines);
    ASSERT_EQ(LastReport(), "");

    // The layer is created by the script as "line/" and found below the root as a group under W0.
    ObjectNode* node = FindObject(g_pLayerRoot, "W0/line", FindGroup);
    ASSERT_NE(node, nullptr);
    const LayerRecord* record = static_cast<const LayerRecord*>(node->mPayload);
    ASSERT_NE(record->mPixels, nullptr);
    // The scans below step by 1280 pixels per row, which holds just when the buffer is exactly
    // this wide.
    ASSERT_EQ(record->mBufferWidth, 1280);
    int64_t x = 10;
    for (size_t i = 0; i < chars.size(); ++i) {
        const int64_t advance = Out(static_cast<int32_t>(i));
        int32_t inside = 0;
        // Rows 20 to 43 are y0 and the 24 pixels of cell height. The whole line is already drawn,
        // so the columns stop at the character's own advance to keep the next one's ink out of the
        // count.
        for (int64_t py = 20; py < 44; ++py)
            for (int64_t px = x; px < x + advance; ++px) inside += (record->mPixels[py * 1280 + px] >> 24) >= 128;
        EXPECT_GT(inside, 3) << i << " " << PlatSjisToUtf8(chars[i].c_str());
        x += advance;
    }
    // Nothing is drawn past the last advance.
    int32_t beyond = 0;
    // Two columns of slack are allowed after the final pen position. From there on a pixel with
    // any alpha at all counts, in all 64 rows.
    for (int64_t py = 0; py < 64; ++py)
        for (int64_t px = x + 2; px < 1280; ++px) beyond += record->mPixels[py * 1280 + px] >> 24 != 0;
    EXPECT_EQ(beyond, 0);
    RestoreLayerTree(saved);
}

}  // namespace
