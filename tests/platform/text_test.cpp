#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

struct RoundTrip {
    const char* mSjis;
    const char* mUtf8;
};

TEST(PlatformText, RoundTripsBetweenCp932AndUtf8)
{
    const RoundTrip cases[] = {
        {"plain ascii\\path", "plain ascii\\path"},
        {"\x95\x5C", "\xE8\xA1\xA8"},                                  // 表: trail byte is "\"
        {"\x83\x47\x83\x89\x81\x5B", "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC"},  // エラー
        {"\xB1", "\xEF\xBD\xB1"},                                      // half-width ｱ
        {"\x81\x60", "\xEF\xBD\x9E"},                                  // ～ as code page 932 has it
        {"\x87\x40", "\xE2\x91\xA0"},                                  // ① (an NEC extension)
        {"a\x95\x5C" "b", "a\xE8\xA1\xA8" "b"},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(PlatSjisToUtf8(c.mSjis), c.mUtf8) << c.mUtf8;
        EXPECT_EQ(PlatUtf8ToSjis(c.mUtf8), c.mSjis) << c.mUtf8;
    }
    EXPECT_EQ(PlatSjisToUtf8(nullptr), "");
    EXPECT_EQ(PlatUtf8ToSjis(nullptr), "");
    EXPECT_EQ(PlatSjisToUtf8("abc\x95\x5C" "def", 3), "abc");
}

TEST(PlatformText, CharactersCp932CannotHoldBecomeQuestionMarks)
{
    const RoundTrip cases[] = {
        {"caf?", "caf\xC3\xA9"},                      // é
        {"x?y", "x\xF0\x9F\x98\x80y"},                // an emoji: one character, one "?"
        {"a?b", "a\xFF" "b"},                         // a byte that is not UTF-8
        {"?z", "\xE8\xA1z"},                          // a cut sequence before an ASCII letter
        {"\x95\x5C?", "\xE8\xA1\xA8\xC3\xA4"},        // 表ä
    };
    for (const RoundTrip& c : cases) EXPECT_EQ(PlatUtf8ToSjis(c.mUtf8), c.mSjis) << c.mUtf8;
}

TEST(PlatformText, BadCp932BecomesReplacementCharacter)
{
    const RoundTrip cases[] = {
        {"ab\x81", "ab\xEF\xBF\xBD"},         // truncated at the end
        {"\x81 x", "\xEF\xBF\xBD x"},         // a lead byte without a trail byte keeps what follows
        {"\xA0" "a", "\xEF\xBF\xBD" "a"},     // a byte with no character
    };
    for (const RoundTrip& c : cases) EXPECT_EQ(PlatSjisToUtf8(c.mSjis), c.mUtf8) << c.mSjis;
}

}  // namespace
