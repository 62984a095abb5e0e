// The helpers of the data commands, tested directly: the random generator,
// CRC-32, the integer-text evaluator, the comma-separated reader and the
// code page 932 case and width tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "resources/checksums.h"
#include "vm/data_commands.h"

namespace {

TEST(RandomTest, Mt19937ReferenceOutputs)
{
    SeedRandom(5489u);
    EXPECT_EQ(NextRandom(), 3499211612u);
    EXPECT_EQ(NextRandom(), 581869302u);
    EXPECT_EQ(NextRandom(), 3890346734u);
    EXPECT_EQ(NextRandom(), 3586334585u);
    // The 10000th output of the standard generator seeded with 5489.
    SeedRandom(5489u);
    uint32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = NextRandom();
    EXPECT_EQ(v, 4123659995u);
}

TEST(RandomTest, RangeIncludesBothEndsAndNeverOverflows)
{
    SeedRandom(1u);
    bool seen3 = false, seen5 = false;
    for (int i = 0; i < 200; ++i) {
        int64_t r = RandomInRange(5, 3);
        ASSERT_GE(r, 3);
        ASSERT_LE(r, 5);
        seen3 |= r == 3;
        seen5 |= r == 5;
    }
    EXPECT_TRUE(seen3 && seen5);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(RandomInRange(7, 7), 7);
    // The whole 64-bit range (width wraps to 0) and ranges wider than int64.
    for (int i = 0; i < 20; ++i) {
        (void)RandomInRange(INT64_MIN, INT64_MAX);
        int64_t r = RandomInRange(-5, INT64_MAX);
        EXPECT_GE(r, -5);
    }
}

TEST(ChecksumTest, Crc32OfAbc)
{
    EXPECT_EQ(Crc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(static_cast<int64_t>(Crc32("abc", 3)), 891568578);
}

TEST(EvalIntTextTest, Table)
{
    struct Case {
        const char* mText;
        int64_t mValue;
    };
    const Case cases[] = {
        {"1+2*3", 7},  {"(1+2)*3", 9},   {"5/0", 5},      {"-4", -4},       {"3+", 3},
        {"1+2 3", 3},  {"2*x+3", 0},     {"7%0", 7},      {"-7/2", -3},     {"7%-2", 5},
        {" 1 +\t2", 3}, {"(2+3", 5},     {"", 0},         {"+5", 5},        {"2\n+3", 2},
        {"10-2-3", 5}, {"-(2*3)", -6},   {"9223372036854775807+1", INT64_MIN},
        {"0-9223372036854775807-1", INT64_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(EvalIntText(c.mText), c.mValue) << c.mText;
}

TEST(EvalIntTextTest, MinimumDividedByMinusOneWrapsAndLongTextsAreBounded)
{
    // INT64_MIN / -1 and % -1 never trap.
    EXPECT_EQ(EvalIntText("(0-9223372036854775807-1)/(0-1)"), INT64_MIN);
    EXPECT_EQ(EvalIntText("(0-9223372036854775807-1)%(0-1)"), 0);
    // A text beyond 1,023 bytes is read up to that length; a run of digits
    // beyond 127 is read as its first 127 digits.
    std::string longText(5000, '1');
    (void)EvalIntText(longText.c_str());
    std::string sum = "1";
    for (int i = 0; i < 3000; ++i) sum += "+1";
    EXPECT_EQ(EvalIntText(sum.c_str()), 512);   // 1 + 511 ones within 1,023 bytes
    std::string nested(1000, '(');
    EXPECT_EQ(EvalIntText((nested + "1").c_str()), 1);
    EXPECT_EQ(EvalIntText((std::string(3000, '(') + "1").c_str()), 0);   // the 1 lies beyond the copy
}

// Collects the fields of the load command.
std::vector<std::string> Split(const std::string& data, size_t maxField = 4095)
{
    std::vector<std::string> out;
    SplitCsvFields(reinterpret_cast<const uint8_t*>(data.data()), data.size(), maxField,
                   [](void* ctx, const char* b, size_t n) { static_cast<std::vector<std::string>*>(ctx)->emplace_back(b, n); },
                   &out);
    return out;
}
int64_t Count(const std::string& data)
{
    return CountCsvFields(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}
using Fields = std::vector<std::string>;

TEST(CsvTest, LoadAndCountOnTheSameInputs)
{
    struct Case {
        std::string mData;
        Fields mFields;
        int64_t mCount;
    };
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c"}, 2},
        {"a,,c\r\n", {"a", "", "c", ""}, 3},
        {"abc\r\n", {""}, 1},                                   // no separator: nothing, then the appended empty line
        {"abc", {}, 0},
        {"\r\n", {"", ""}, 0},                                  // an empty line stores one empty text
        {"  \t\r\n", {"", ""}, 0},
        {"\"x,y\",z\r\n", {"\"x,y\"", "z", ""}, 2},             // quoted comma, quotes kept
        {"a,\" x\r\n", {"a", "x", ""}, 2},                      // a quote and a blank before x are dropped
        {"a, b ,c\r\n", {"a", "b ", "c", ""}, 3},               // trailing blanks stay
        {"a,b\r\n", {"a", "b", ""}, 2},
        {"a,b\r\nc,d\r\n", {"a", "b", "c", "d", ""}, 4},
        {"a,b\r\nc,d", {"a", "b", "c", "d"}, 3},
        {"a,b\rc,d\nе,f", {"a", "b", "c", "d", "е", "f"}, 5},
        {"", {""}, 0},
        {"'a,b\r\nc',d\r\n", {"c'", "d", ""}, 3},                // a line end ends the line inside quotes; the single quote carries over
    };
    for (const Case& c : cases) {
        Fields got = Split(c.mData);
        EXPECT_EQ(got, c.mFields) << c.mData;
        EXPECT_EQ(Count(c.mData), c.mCount) << c.mData;
    }
}

TEST(CsvTest, TwoByteTrailBytesAreNeverSeparatorsOrQuotes)
{
    // 0x5C and 0x2C as trail bytes are never read by themselves; 0x81 0x2C is
    // not a valid character but its second byte still belongs to it.
    std::string data = "\x95\x5C,\x83\x5C\x81\x2C" "x\r\n";
    Fields got = Split(data);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "\x95\x5C");
    EXPECT_EQ(got[1], "\x83\x5C\x81\x2C" "x");
    EXPECT_EQ(Count(data), 2);
    // A lead byte at the very end does not read past the data.
    std::string tail = "a,\x83";
    EXPECT_EQ(Count(tail), 1);
}

TEST(CsvTest, LongFieldsAreCutAtACharacterBoundary)
{
    std::string field = std::string(4094, 'a') + "\x82\xA0" + "zz";
    Fields got = Split(field + ",b\r\n");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::string(4094, 'a'));   // the two-byte character would pass 4,095 bytes
    EXPECT_EQ(got[1], "b");
    got = Split(std::string(10000, 'x') + ",y\r\n", 4095);
    EXPECT_EQ(got[0].size(), 4095u);
}

TEST(SjisCaseTest, UpperLowerAndWidthTables)
{
    char buf[64];
    std::strcpy(buf, "ab\x82\x81z\x83\x61");   // a b, a two-byte character whose trail is 'a', z, another
    UpperCaseSjis(buf);
    EXPECT_STREQ(buf, "AB\x82\x81Z\x83\x61");
    // Full-width a (0x8281) becomes full-width A (0x8260); Greek and Cyrillic too.
    CaseMapSjis("a\x82\x81\x83\xBF\x84\x70\x84\x80", buf, sizeof buf, true);
    EXPECT_STREQ(buf, "A\x82\x60\x83\x9F\x84\x40\x84\x4F");
    CaseMapSjis("A\x82\x60\x83\x9F\x84\x40\x84\x4F", buf, sizeof buf, false);
    EXPECT_STREQ(buf, "a\x82\x81\x83\xBF\x84\x70\x84\x80");
    // Half width to full width: A, space, half-width katakana a (0xB1), backslash.
    ToFullWidthSjis("A \xB1\\", buf, sizeof buf);
    EXPECT_STREQ(buf, "\x82\x60\x81\x40\x83\x41\x81\x5F");
    ToHalfWidthSjis("\x82\x60\x81\x40\x83\x41\x81\x5F\x88\x9F", buf, sizeof buf);
    EXPECT_STREQ(buf, "A \xB1\\\x88\x9F");
    // A result that would pass the buffer is cut between characters.
    char small[4];
    EXPECT_EQ(ToFullWidthSjis("ABC", small, sizeof small), 2u);
    EXPECT_STREQ(small, "\x82\x60");
}

TEST(ClipboardTest, HeadlessRoundTripOfATwoByteText)
{
    const char text[] = "\x93\xFA\x96\x7B\x8C\xEA abc";   // "日本語 abc"
    ASSERT_TRUE(PlatSetClipboardText(text, sizeof text - 1));
    std::string got;
    ASSERT_TRUE(PlatGetClipboardText(&got));
    EXPECT_EQ(got, text);
    // The text ends at its first zero, as the plain-text format does.
    ASSERT_TRUE(PlatSetClipboardText("ab\0cd", 5));
    ASSERT_TRUE(PlatGetClipboardText(&got));
    EXPECT_EQ(got, "ab");
}

}  // namespace
