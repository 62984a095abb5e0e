// String and array operations (command 102) and the code page 932 case and
// width helpers they use.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/safe_math.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/data_commands.h"
#include "vm/expr.h"

namespace {

// Full-width forms of ASCII 0x20..0x7E (code page 932, best-fit forms of
// the Unicode full-width block).
constexpr uint16_t kFullAscii[95] = {
    0x8140, 0x8149, 0xFA57, 0x8194, 0x8190, 0x8193, 0x8195, 0xFA56, 0x8169, 0x816A, 0x8196, 0x817B,
    0x8143, 0x817C, 0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262,
    0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816D,
    0x815F, 0x816E, 0x814F, 0x8151, 0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293,
    0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160,
};
// Full-width forms of the half-width katakana 0xA1..0xDF.
constexpr uint16_t kFullKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383,
    0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365, 0x8367,
    0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A, 0x838B, 0x838C, 0x838D, 0x838F,
    0x8393, 0x814A, 0x814B,
};

// The full-width code of a single byte, or 0.
uint16_t FullOf(uint8_t b)
{
    // Both ranges are contiguous, so the byte less the range's start is the table index: 'A' is
    // 0x41, index 33, which gives 0x8260.
    if (b >= 0x20 && b <= 0x7E) return kFullAscii[b - 0x20];
    // A kana and a voicing mark after it are mapped separately, so 0xB6 0xDE becomes the two
    // characters 0x834A 0x814A, not one combined character.
    if (b >= 0xA1 && b <= 0xDF) return kFullKana[b - 0xA1];
    return 0;
}
// The single byte of a full-width code, or 0.
uint8_t HalfOf(uint16_t code)
{
    // Reverse search of the tables FullOf indexes, so a character converted by FullOf comes back
    // as the same byte.
    for (int32_t i = 0; i < 95; ++i)
        if (kFullAscii[i] == code) return static_cast<uint8_t>(0x20 + i);
    for (int32_t i = 0; i < 63; ++i)
        if (kFullKana[i] == code) return static_cast<uint8_t>(0xA1 + i);
    // The other code page 932 forms of the two quotes.
    if (code == 0xEEFC) return 0x22;
    if (code == 0xEEFB) return 0x27;
    // Voiced katakana such as 0x834B are in neither table, so they end here and the caller keeps
    // them as two-byte characters.
    return 0;
}

// Two-byte letters: the upper-case code of a lower-case one and back.
uint16_t UpperOf(uint16_t c)
{
    // Full-width upper case starts at 0x8260 and lower case at 0x8281, a constant distance of
    // 0x21.
    if (c >= 0x8281 && c <= 0x829A) return static_cast<uint16_t>(c - 0x21);      // full-width Latin
    if (c >= 0x83BF && c <= 0x83D6) return static_cast<uint16_t>(c - 0x20);      // Greek
    // The lower-case Cyrillic row skips 0x847F, because 0x7F is not a valid trail byte in code
    // page 932. Codes after the gap are one too high and are corrected: 0x8480 gives k = 16 - 1 =
    // 15 and so 0x844F, while 0x847E gives k = 14 and 0x844E.
    if (c >= 0x8470 && c <= 0x8491 && c != 0x847F) {                              // Cyrillic
        int32_t k = c - 0x8470 - (c > 0x847F ? 1 : 0);
        return static_cast<uint16_t>(0x8440 + k);
    }
    // Small Roman numerals have two sets of codes in code page 932, and both lead to the same
    // capitals. LowerOf returns the 0xFA40 set, so 0xEEEF raised and lowered again becomes 0xFA40.
    if (c >= 0xEEEF && c <= 0xEEF8) return static_cast<uint16_t>(0x8754 + (c - 0xEEEF));  // small Roman numerals
    if (c >= 0xFA40 && c <= 0xFA49) return static_cast<uint16_t>(0x8754 + (c - 0xFA40));
    return c;
}
uint16_t LowerOf(uint16_t c)
{
    if (c >= 0x8260 && c <= 0x8279) return static_cast<uint16_t>(c + 0x21);
    if (c >= 0x839F && c <= 0x83B6) return static_cast<uint16_t>(c + 0x20);
    if (c >= 0x8440 && c <= 0x8460) {
        int32_t k = c - 0x8440;
        // Steps over the gap at 0x847F: 0x844F has k = 15 and becomes 0x8480 instead of 0x847F.
        return static_cast<uint16_t>(0x8470 + k + (k >= 15 ? 1 : 0));
    }
    if (c >= 0x8754 && c <= 0x875D) return static_cast<uint16_t>(0xFA40 + (c - 0x8754));
    return c;
}

void LowerAsciiSjis(char* text) { LowerCaseSjis(text); }

// Characters of a text (a two-byte character counts once).
const char* SkipChars(const char* s, int64_t n, bool* ended)
{
    *ended = false;
    // The flag means the text ran out before n characters were passed. Landing exactly on the
    // terminator leaves it false: "abc" with n = 3 returns the end with ended false, and n = 4
    // sets it. Callers that need a character at the result must therefore test the byte there too.
    // Zero or a negative n returns s unchanged.
    for (int64_t i = 0; i < n; ++i) {
        if (!*s) {
            *ended = true;
            return s;
        }
        // A lead byte right before the terminator counts as one byte, otherwise the step would
        // jump over the terminator.
        s += (IsSjisLead(static_cast<uint8_t>(*s)) && s[1]) ? 2 : 1;
    }
    return s;
}

// Working buffers shared by all operations of the command: s_text holds a copy of the source,
// s_result the text about to be stored. Each operation overwrites them, so nothing may be kept
// here from one operation to the next.
char s_text[kExprTextSize];
char s_result[kExprTextSize];

// Operation 6: number and text conversion.
int32_t ConvertNumberText(int32_t id1, int64_t i1, int32_t id2, int64_t i2)
{
    // The types of the two variables choose the direction; exactly one of them must be a number
    // and the other a text. Missing variables, equal types and integer-to-real pairs are reported
    // and refused.
    const ScriptVariable* a = VarRecord(id1);
    const ScriptVariable* b = VarRecord(id2);
    uint8_t ta = a ? a->mType : 0, tb = b ? b->mType : 0;
    bool numA = ta == kVarInt || ta == kVarReal, numB = tb == kVarInt || tb == kVarReal;
    if ((numA && numB) || ta == tb || !ta || !tb) {
        ReportScriptErrorText(108200, 1);
        return -1;
    }
    if (ta == kVarInt) {
        std::snprintf(s_result, sizeof s_result, "%" PRId64, GetVarInt(id1, i1));
        SetVarString(id2, i2, s_result);
        return 0;
    }
    if (ta == kVarReal) {
        // This format writes six decimals, so 1.5 becomes "1.500000".
        std::snprintf(s_result, sizeof s_result, "%f", GetVarReal(id1, i1));
        SetVarString(id2, i2, s_result);
        return 0;
    }
    const char* t = GetVarString(id1, i1);
    if (!t) t = "";
    // Only a lower-case x marks a hexadecimal number. "0X1F" falls through to the decimal check,
    // where the X is reported.
    if (t[0] == '0' && t[1] == 'x') {
        uint64_t value = 0;
        int32_t digits = 0;
        // Reading stops at the first character that is no hex digit, so "0x1Fz" gives 31.
        for (const char* s = t + 2;; ++s) {
            int32_t d;
            if (*s >= '0' && *s <= '9') d = *s - '0';
            else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
            else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
            else break;
            value = value * 16 + static_cast<uint64_t>(d);
            // Sixteen digits fill the 64 bits, and sixteen F digits are stored as -1. A
            // seventeenth digit fails without a report, even when the leading digits are zeros.
            if (++digits > 16) return -1;
        }
        if (digits == 0) return -1;
        SetVarInt(id2, i2, static_cast<int64_t>(value));
        return 0;
    }
    bool dot = false;
    // Checks which characters occur, not where they stand. An empty text passes and is stored as 0
    // below.
    for (const char* s = t; *s; ++s) {
        char c = *s;
        if (c == '.') dot = true;
        else if (!((c >= '0' && c <= '9') || c == '-')) {
            ReportScriptErrorText(108210, 1);
            return -1;
        }
    }
    // The text decides between a real and an integer store, not the type of the destination.
    if (dot) {
        SetVarReal(id2, i2, std::strtod(t, nullptr));
        return 0;
    }
    // A sign, then digits up to the first other character; wraps in 64 bits.
    const char* s = t;
    bool neg = false;
    if (*s == '-') {
        neg = true;
        ++s;
    }
    uint64_t v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<uint64_t>(*s++ - '0');
    // The arithmetic is unsigned so that overflow wraps instead of being undefined. For "-5", v is
    // 5 and 0 - 5 wraps to the bit pattern of -5.
    SetVarInt(id2, i2, static_cast<int64_t>(neg ? 0 - v : v));
    return 0;
}

// Operations 3 (substring) and 2 (delete) by characters.
int32_t CutText(int32_t id1, int64_t i1, int32_t id2, int64_t i2, bool keepPart)
{
    const char* t = GetVarString(id1, i1);
    if (!t) t = "";
    // Positions count from 1 and in characters, not bytes. A missing or smaller start means the
    // first character.
    int64_t start = ArgPresent(4) ? ArgInt(4) : 1;
    if (start < 1) start = 1;
    int64_t length = ArgPresent(5) ? ArgInt(5) : 0;
    bool ended;
    const char* from = SkipChars(t, start - 1, &ended);
    // The start must name an existing character. For "abc" and start 4, SkipChars stops on the
    // terminator with ended false, so the second test catches it. An empty text fails for every
    // start.
    if (ended || !*from) {
        ReportScriptErrorText(keepPart ? 120010 : 120110, 1);
        return -1;
    }
    const char* to = from;
    // With no length, or one of zero or less, the range stays empty: the substring is then empty
    // and the deletion returns the whole text.
    if (length > 0) {
        // Moves to the last character of the range and then past it, which proves that the whole
        // range lies inside the text. "abcde" with start 2 and length 3 reaches "d" and ends at
        // "e", so the substring is "bcd" and the deletion leaves "ae".
        to = SkipChars(from, length - 1, &ended);
        if (ended || !*to) {
            ReportScriptErrorText(keepPart ? 120020 : 120120, 1);
            return -1;
        }
        to += (IsSjisLead(static_cast<uint8_t>(*to)) && to[1]) ? 2 : 1;
    }
    size_t n;
    if (keepPart) {
        n = static_cast<size_t>(to - from);
        std::memcpy(s_result, from, n);
    } else {
        size_t head = static_cast<size_t>(from - t);
        std::memcpy(s_result, t, head);
        size_t tail = std::strlen(to);
        std::memcpy(s_result + head, to, tail);
        n = head + tail;
    }
    s_result[n] = '\0';
    // The result was completed in s_result before this store, so source and destination may be the
    // same element.
    SetVarString(id2, i2, s_result);
    return 0;
}

bool IsStringVar(int32_t id)
{
    const ScriptVariable* v = VarRecord(id);
    return v && v->mType == kVarString;
}

// "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。"
constexpr const char kBoxResizeNot1D[] = "\x94z\x97\xF1\x83T\x83" "C\x83Y\x82\xF0\x95\xCF\x8DX\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81" "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P\x8E\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// "変更後の配列サイズが不正です。"
constexpr const char kBoxResizeBad[] = "\x95\xCF\x8DX\x8C\xE3\x82\xCC\x94z\x97\xF1\x83T\x83" "C\x83Y\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\x81" "B";
// "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"
constexpr const char kBoxInsertNot1D[] = "\x94z\x97\xF1\x91}\x93\xFC\x8F\x88\x97\x9D\x82\xF0\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81" "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P\x8E\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。"
constexpr const char kBoxRemoveNot1D[] = "\x94z\x97\xF1\x8D\xED\x8F\x9C\x8F\x88\x97\x9D\x82\xF0\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81" "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P\x8E\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";

// One character's replacement: mWidth bytes of mCode, the high byte first
// when two.
struct SjisOut {
    uint16_t mCode;
    uint8_t mWidth;
};

// Copies a text character by character through map (given the character,
// two-byte ones as lead << 8 | trail, and whether it is two-byte) into out,
// terminated. A result longer than the buffer is cut between characters.
// The bytes written, without the terminator.
template <typename Map>
size_t MapSjisChars(const char* text, char* out, size_t capacity, Map map)
{
    // With no room even for the terminator nothing is written; capacity - 1 below would also wrap
    // around.
    if (capacity == 0) return 0;
    size_t n = 0;
    for (const char* s = text; *s;) {
        uint8_t b = static_cast<uint8_t>(*s);
        bool pair = IsSjisLead(b) && s[1];
        uint16_t c = pair ? static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(s[1])) : b;
        SjisOut o = map(c, pair);
        // Tested before any byte is written, with one byte reserved for the terminator. With
        // capacity 4, a second two-byte character fails as 2 + 2 > 3, so the output holds one
        // whole character.
        if (n + o.mWidth > capacity - 1) break;
        if (o.mWidth == 2) out[n++] = static_cast<char>(o.mCode >> 8);
        out[n++] = static_cast<char>(o.mCode & 0xFF);
        // Advances by the width read, not the width written, because map may change a character's
        // width.
        s += pair ? 2 : 1;
    }
    out[n] = '\0';
    return n;
}

bool OneDimensional(int32_t id)
{
    const ScriptVariable* v = VarRecord(id);
    return v && v->mDimCount == 1;
}

}  // namespace

void UpperCaseSjis(char* text)
{
    // Works in place on ASCII letters alone. Two-byte characters are stepped over whole because
    // their trail byte can equal a letter: in 0x8361 the second byte is 'a', and changing it would
    // give another character.
    for (char* s = text; *s; ++s) {
        uint8_t b = static_cast<uint8_t>(*s);
        if (IsSjisLead(b)) {
            if (!s[1]) break;
            ++s;
        } else if (b >= 'a' && b <= 'z') {
            *s = static_cast<char>(b - 0x20);
        }
    }
}

size_t CaseMapSjis(const char* text, char* out, size_t capacity, bool upper)
{
    // Unlike UpperCaseSjis this also changes two-byte letters, through UpperOf and LowerOf. Widths
    // stay the same, so the result is no longer than the text.
    return MapSjisChars(text, out, capacity, [upper](uint16_t c, bool pair) -> SjisOut {
        if (pair) return {upper ? UpperOf(c) : LowerOf(c), 2};
        if (upper && c >= 'a' && c <= 'z') return {static_cast<uint16_t>(c - 0x20), 1};
        if (!upper && c >= 'A' && c <= 'Z') return {static_cast<uint16_t>(c + 0x20), 1};
        return {c, 1};
    });
}

size_t ToFullWidthSjis(const char* text, char* out, size_t capacity)
{
    // The result can be twice as long as the text, so it may be cut at capacity. Bytes without a
    // full-width form, such as control characters, stay single.
    return MapSjisChars(text, out, capacity, [](uint16_t c, bool pair) -> SjisOut {
        if (pair) return {c, 2};
        uint16_t full = FullOf(static_cast<uint8_t>(c));
        return full ? SjisOut{full, 2} : SjisOut{c, 1};
    });
}

size_t ToHalfWidthSjis(const char* text, char* out, size_t capacity)
{
    return MapSjisChars(text, out, capacity, [](uint16_t c, bool pair) -> SjisOut {
        if (!pair) return {c, 1};
        uint8_t half = HalfOf(c);
        return half ? SjisOut{half, 1} : SjisOut{c, 2};
    });
}

// Command 102.
int32_t CmdStringOp()
{
    if (FetchCommandArgs(102) != 0) return -1;
    // Without a first variable only the re-initialisation has work to do.
    if (!ArgPresent(0)) {
        // The operations that need a variable are not reported here; the command just succeeds
        // without doing them.
        if (ArgPresent(6) || ArgPresent(3) || ArgPresent(2) || !ArgPresent(16)) return 0;
        uint32_t masks[3] = {0, 0, 0};
        // Twelve switches are packed four to a mask: parameter 22 is k = 5 and sets bit 1 of
        // masks[1].
        for (int32_t k = 0; k < 12; ++k)
            if (ArgPresent(17 + k)) masks[k / 4] |= 1u << (k % 4);
        ReinitVariables(masks[0], masks[1], masks[2]);
        return 0;
    }
    int32_t id1 = g_argVarId[ArgSlot(0)];
    int64_t i1 = g_argVarIndex[ArgSlot(0)];
    bool second = ArgPresent(1);
    // Without a second variable the operations write back to the first one.
    int32_t id2 = second ? g_argVarId[ArgSlot(1)] : id1;
    int64_t i2 = second ? g_argVarIndex[ArgSlot(1)] : i1;
    auto needTexts = [&]() {
        if (IsStringVar(id1) && IsStringVar(id2)) return true;
        ReportScriptErrorText(108220, 1);
        return false;
    };
    // Operations 6, 3 and 2, tested in this order, end the command. The ones in kOrder can be
    // combined in one call.
    if (ArgPresent(6)) {
        // Without a second variable there is nothing to convert into.
        if (!second) {
            ReportScriptErrorText(108200, 1);
            return -1;
        }
        return ConvertNumberText(id1, i1, id2, i2);
    }
    if (ArgPresent(3)) return needTexts() ? CutText(id1, i1, id2, i2, true) : -1;
    if (ArgPresent(2)) return needTexts() ? CutText(id1, i1, id2, i2, false) : -1;
    // The order in which combined operations run, whatever their numbers. Each text operation
    // reads the first variable again. In place, 11 then 7 turn "a" into 0x8281 and leave it, as 7
    // changes ASCII letters only; with a separate destination, 7 overwrites the result of 11 with
    // "A".
    static const int32_t kOrder[] = {11, 12, 7, 8, 9, 10, 13, 14, 15, 16};
    for (int32_t op : kOrder) {
        if (!ArgPresent(op)) continue;
        if (op <= 12) {
            if (!needTexts()) return -1;
            const char* t = GetVarString(id1, i1);
            ClipSjisCopy(s_text, sizeof s_text, t ? t : "");
            size_t n;
            switch (op) {
            case 11: n = ToFullWidthSjis(s_text, s_result, sizeof s_result); break;
            case 12: n = ToHalfWidthSjis(s_text, s_result, sizeof s_result); break;
            case 7:
                n = ClipSjisCopy(s_result, sizeof s_result, s_text);
                UpperCaseSjis(s_result);
                break;
            case 8: n = CaseMapSjis(s_text, s_result, sizeof s_result, true); break;
            case 9:
                n = ClipSjisCopy(s_result, sizeof s_result, s_text);
                LowerAsciiSjis(s_result);
                break;
            default: n = CaseMapSjis(s_text, s_result, sizeof s_result, false); break;
            }
            // A failed store ends the command only if the destination is no longer a text
            // variable; otherwise the next operation still runs.
            if (SetVarStringBytesChecked(id2, i2, s_result, n) != 0 && !IsStringVar(id2)) return -1;
            continue;
        }
        if (op == 13) {
            if (!OneDimensional(id1)) {
                ShowMessageBox(nullptr, kBoxResizeNot1D);
                return -1;
            }
            const ScriptVariable* v = VarRecord(id1);
            // The argument is combined with the current size by its operator, so the check below
            // applies to the final size and not to the number given.
            int64_t count = ApplyArgOp(g_argOp[ArgSlot(13)], v->mDims[0], ArgInt(13));
            if (count <= 0) {
                ShowMessageBox(nullptr, kBoxResizeBad);
                return -1;
            }
            // An unchanged size skips the resize.
            if (count != v->mCount && ResizeArray(id1, count) != 0) return -1;
            continue;
        }
        if (op == 14 || op == 15) {
            if (!OneDimensional(id1)) {
                ShowMessageBox(nullptr, op == 14 ? kBoxInsertNot1D : kBoxRemoveNot1D);
                return -1;
            }
            if (op == 14) InsertArrayElement(id1, ArgInt(14));
            else RemoveArrayElement(id1, ArgInt(15));
            continue;
        }
        // op 16: the masks from ids 17 to 28; the command goes on whatever happened.
        uint32_t masks[3] = {0, 0, 0};
        // Same packing as above. Since 16 is last in kOrder, the re-initialisation meets the
        // variables as the earlier operations left them.
        for (int32_t k = 0; k < 12; ++k)
            if (ArgPresent(17 + k)) masks[k / 4] |= 1u << (k % 4);
        ReinitVariables(masks[0], masks[1], masks[2]);
    }
    return 0;
}
