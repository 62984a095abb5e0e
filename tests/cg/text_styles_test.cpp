// The font list as the text styles see it, the default face of each slot,
// the slot defaults and the accessors.
#include "cg/text_fixture.h"

namespace {

// The tests fill the font list and read it back through the current text style slot. A list set
// with PlatSetTestFontList shows only after EnumerateFonts has run again, and that run also picks
// the slots' default faces anew. The accessors for name, index and pitch answer for the slot that
// SetTextStyleSlot chose last, so the slot number is state shared by nearly all the calls here.
// The last two tests turn to the slot defaults and to the lookup tables for glyphs.
class TextStyleTest : public TextTest {};

// Goes by way of the current slot, because GetSlotFontName takes no slot number. It leaves slot 0
// current whatever was chosen before, so a caller working in another slot must choose that slot
// again.
std::string SlotFace(int32_t slot)
{
    SetTextStyleSlot(slot);
    std::string name = PlatSjisToUtf8(GetSlotFontName());
    SetTextStyleSlot(0);
    return name;
}

TEST_F(TextStyleTest, InstalledFontsGiveEverySlotTheGothicAlias)
{
    ASSERT_GT(GetFontCount(), 10);
    for (int32_t slot = 0; slot < kTextStyleSlots; ++slot) EXPECT_EQ(SlotFace(slot), "ＭＳ ゴシック") << slot;
    EXPECT_EQ(g_nTextStyleSlot, 0);
    EXPECT_EQ(GetSlotFontPitch(), kPitchFixed);
    EXPECT_EQ(IsFontNonJapanese(GetSlotFontIndex()), 0);
    // A plain ASCII name has the same bytes in Shift-JIS, so it needs no Sjis() call.
    ASSERT_EQ(SelectFontByName("DejaVu Sans"), 1);
    EXPECT_EQ(IsFontNonJapanese(GetSlotFontIndex()), 1);
    EXPECT_EQ(GetSlotFontPitch(), kPitchProportional);
}

TEST_F(TextStyleTest, DefaultFaceIsTheFirstOfTheListThatIsInstalled)
{
    struct Case {
        std::vector<PlatTestFontEntry> mList;
        const char* mFace;   // every slot's face
    };
    // The order of preference decides, not the order of the list: in the first case "ＭＳ 明朝" is
    // entry 1 and still loses to entry 2, and in the second entry 0 loses to entry 1. In the
    // third, "ms gothic" in ASCII letters does not count as the Japanese name.
    const Case cases[] = {
        // Without "ＭＳ ゴシック" and "標準ゴシック": "ＭＳ Ｐゴシック" before "ＭＳ 明朝".
        {{{"Arial", "欧文", 2, "DejaVu Sans"},
          {"ＭＳ 明朝", "日本語", 1, "IPAMincho"},
          {"ＭＳ Ｐゴシック", "日本語", 2, "IPAPGothic"}},
         "ＭＳ Ｐゴシック"},
        {{{"標準明朝", "日本語", 1, "IPAMincho"}, {"標準ゴシック", "日本語", 1, "IPAGothic"}}, "標準ゴシック"},
        // None of them: every slot keeps entry 0.
        {{{"Zeta", "欧文", 2, "DejaVu Sans"}, {"ms gothic", "日本語", 1, "IPAGothic"}}, "Zeta"},
    };
    for (const Case& k : cases) {
        PlatSetTestFontList(k.mList);
        EnumerateFonts();
        ASSERT_EQ(GetFontCount(), static_cast<int32_t>(k.mList.size()));
        for (int32_t slot = 0; slot < kTextStyleSlots; ++slot) EXPECT_EQ(SlotFace(slot), k.mFace) << slot;
    }
}

TEST_F(TextStyleTest, EntriesTakeScriptAndPitchFromTheEnumeration)
{
    // Only "日本語" counts as Japanese, so A2 with its full-width "ＪＡＰＡＮ" is non-Japanese. Pitch 0 is
    // stored as proportional just like 2, and 0x33, a 3 with higher bits set, ends up as
    // kPitchOther.
    PlatSetTestFontList({{"A0", "日本語", 0, "DejaVu Sans"},
                         {"A1", "欧文", 1, "DejaVu Sans"},
                         {"A2", "ＪＡＰＡＮ", 2, "DejaVu Sans"},
                         {"A3", "日本語", 3 | 0x30, "DejaVu Sans"}});
    EnumerateFonts();
    ASSERT_EQ(GetFontCount(), 4);
    const uint8_t pitch[] = {kPitchProportional, kPitchFixed, kPitchProportional, kPitchOther};
    const int32_t nonJapanese[] = {0, 1, 1, 0};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(GetFontName(i)), "A" + std::to_string(i));
        EXPECT_EQ(g_fontList.mPitch[i], pitch[i]) << i;
        EXPECT_EQ(IsFontNonJapanese(i), nonJapanese[i]) << i;
    }
    // An index just past the end or below zero gives an empty string, not a null pointer.
    EXPECT_STREQ(GetFontName(4), "");
    EXPECT_STREQ(GetFontName(-1), "");
}

TEST_F(TextStyleTest, FillPassStoresNoMoreThanTheFirstPassCounted)
{
    PlatSetTestFontList({{"One", "欧文", 2, "DejaVu Sans"}, {"Two", "欧文", 2, "DejaVu Sans"}});
    EnumerateFonts();
    ASSERT_EQ(GetFontCount(), 2);
    // A third entry met by a later pass finds no room.
    PlatEnumLogFontEx extra{};
    std::strcpy(extra.mLogFont.mFaceName, "Three");
    FontEnumPass fill = {true, 2, 2};
    // The pass already holds its two entries, so the callback returns 0, which ends a Windows font
    // enumeration. The count stays at 2 and the last stored name is untouched.
    EXPECT_EQ(EnumFontProc(&extra, nullptr, kPlatTrueTypeFontType, reinterpret_cast<int64_t>(&fill)), 0);
    EXPECT_EQ(fill.mCount, 2);
    EXPECT_STREQ(GetFontName(1), "Two");
    // A counting pass has no such limit: it goes from 0 to 1 and returns 1 to be called for the
    // next font.
    FontEnumPass count = {false, 0, 0};
    EXPECT_EQ(EnumFontProc(&extra, nullptr, kPlatTrueTypeFontType, reinterpret_cast<int64_t>(&count)), 1);
    EXPECT_EQ(count.mCount, 1);
}

TEST_F(TextStyleTest, SelectingFontsByIndexAndByName)
{
    // The two names differ only in the case of one letter, so a comparison that ignored case would
    // stop at entry 0.
    PlatSetTestFontList({{"Mono", "欧文", 1, "DejaVu Sans Mono"}, {"mono", "欧文", 2, "DejaVu Sans"}});
    EnumerateFonts();
    SetTextStyleSlot(4);
    EXPECT_EQ(SelectFontByName("mono"), 1);      // names compare exactly
    EXPECT_EQ(GetSlotFontIndex(), 1);
    EXPECT_EQ(SelectFontByName("MONO"), 0);
    EXPECT_EQ(SelectFontByName(""), 0);
    // The failed searches for "MONO" and the empty name left the earlier choice, entry 1, in
    // place.
    EXPECT_EQ(GetSlotFontIndex(), 1);
    EXPECT_EQ(SelectFontByIndex(2), 0);
    EXPECT_EQ(SelectFontByIndex(-1), 0);
    EXPECT_EQ(SelectFontByIndex(0), 1);
    EXPECT_STREQ(GetSlotFontName(), "Mono");
    SetTextStyleSlot(0);
    // Neither name is one of the default faces, so slot 0 still has entry 0 from the enumeration;
    // slot 4 has 0 from SelectFontByIndex(0).
    EXPECT_EQ(GetSlotFontIndex(), 0);
    EXPECT_EQ(g_anSlotFont[4], 0);
}

TEST_F(TextStyleTest, SlotNumbersOutsideTheEightChangeNothing)
{
    // 1 << 32 has 32 zero low bits. Cut to 32 bits before the range check it would pass as slot 0,
    // and the return value of -1 is what tells the two apart.
    for (int64_t bad : {int64_t{8}, int64_t{-1}, int64_t{1} << 32}) {
        EXPECT_EQ(SetTextStyleSlot(bad), -1);
        EXPECT_EQ(g_nTextStyleSlot, 0);
    }
    EXPECT_EQ(SetTextStyleSlot(7), 0);
    EXPECT_EQ(g_nTextStyleSlot, 7);
}

TEST_F(TextStyleTest, SlotsStartWithTheirDefaults)
{
    // Two values are spoilt first, so that slot 6 can pass only if InitTextStyleSlots really
    // writes them.
    g_anSlotSize[6] = 99;
    g_abSlotGradient[6] = 7;
    InitTextStyleSlots();
    for (int32_t s = 0; s < kTextStyleSlots; ++s) {
        EXPECT_EQ(g_anSlotSize[s], 20);
        EXPECT_EQ(g_anSlotCellHeight[s], 20);
        EXPECT_EQ(g_anSlotBold[s], 0);
        EXPECT_EQ(g_anSlotColour1[s], 0xFFFFFF);
        EXPECT_EQ(g_anSlotColour2[s], 0xFFFFFF);
        EXPECT_EQ(g_abSlotGradient[s], 1);
        EXPECT_EQ(g_abSlotOrientation[s], 0);
        EXPECT_EQ(g_abSlotAntiAlias[s], 1);
        EXPECT_EQ(g_abSlotInkOnly[s], 0);
        const GlyphCache& c = g_glyphCaches[s];
        ASSERT_TRUE(c.mLogFont && c.mBitmapInfo);
        EXPECT_EQ(c.mLogFont->mWeight, 400);
        EXPECT_EQ(c.mLogFont->mCharSet, 1);
        EXPECT_EQ(PlatSjisToUtf8(c.mLogFont->mFaceName), "ＭＳ ゴシック");
        EXPECT_EQ(c.mBitmapInfo->mSize, 40u);
        EXPECT_EQ(c.mBitmapInfo->mBitCount, 1);
        EXPECT_EQ(c.mBitmapInfo->mColours[1].mRed, 255);
        EXPECT_EQ(c.mKeySize, -1);
        EXPECT_EQ(c.mFont, 0u);
    }
    // The message text's own colour 2 starts at -1 (colour 1), slot 0's at white.
    EXPECT_EQ(g_pMessageText->mColour2, -1);
}

TEST_F(TextStyleTest, GlyphTables)
{
    // A clear bit counts as ink. The high byte of an entry counts the clear bits of the upper
    // four, the low byte those of the lower four: 0x7E is 0111 1110, one in each half, hence 257,
    // and 0xF0 has its four in the lower half only.
    EXPECT_EQ(g_anGlyphInkCount[0xFF], 0);
    EXPECT_EQ(g_anGlyphInkCount[0x00], 4 * 256 + 4);
    EXPECT_EQ(g_anGlyphInkCount[0x7E], 1 * 256 + 1);
    EXPECT_EQ(g_anGlyphInkCount[0xF0], 4);
    EXPECT_EQ(g_abCoverageAlpha[0], 0);
    // 252 is 14 times 18; the same step would give 270 for 15, more than a byte holds, and the
    // table stays at 255 from there on.
    EXPECT_EQ(g_abCoverageAlpha[14], 252);
    EXPECT_EQ(g_abCoverageAlpha[15], 255);
    EXPECT_EQ(g_abCoverageAlpha[16], 255);
    // These sides fit (size / 8 + 2) * 32 in whole numbers: 7 gives 64, 8 gives 96, 20 gives 128
    // and 256 gives 1088.
    const int32_t sides[][2] = {{0, 64}, {1, 64}, {7, 64}, {8, 96}, {20, 128}, {24, 160}, {256, 1088}};
    for (const auto& s : sides) EXPECT_EQ(g_anGlyphSide[s[0]], s[1]) << s[0];
}

}  // namespace
