// The assembler's expression compiler: infix in, the engine's postfix code out.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "asm/expr_compiler.h"

namespace {

// Reads expression code back into a readable token list, independently of
// the compiler: "B5 W300 + H$1000 ..." .
std::string Decode(const std::vector<uint8_t>& code)
{
    std::string out;
    size_t at = 0;
    while (at < code.size()) {
        EXPECT_LE(at + 3, code.size());
        if (at + 3 > code.size()) break;
        char op = static_cast<char>(code[at]);
        size_t len = code[at + 1] | (code[at + 2] << 8);
        const uint8_t* p = &code[at + 3];
        EXPECT_LE(at + 3 + len, code.size());
        if (!out.empty()) out += ' ';
        out += op;
        switch (op) {
        case 'B': EXPECT_EQ(len, 1u); out += std::to_string(static_cast<int8_t>(p[0])); break;
        case 'W': EXPECT_EQ(len, 2u); out += std::to_string(static_cast<int16_t>(p[0] | (p[1] << 8))); break;
        case 'I': {
            EXPECT_EQ(len, 4u);
            uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
            out += std::to_string(static_cast<int32_t>(v));
            break;
        }
        case 'L': {
            EXPECT_EQ(len, 8u);
            uint64_t v = 0;
            for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
            out += std::to_string(static_cast<int64_t>(v));
            break;
        }
        case 'F': {
            EXPECT_EQ(len, 8u);
            double d;
            std::memcpy(&d, p, 8);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", d);
            out += buf;
            break;
        }
        case 'M': out += std::string(reinterpret_cast<const char*>(p), len); break;
        case 'H':
        case 'V':
        case 'v':
            EXPECT_EQ(len, 3u);
            out += static_cast<char>(p[0]);
            out += std::to_string(p[1] | (p[2] << 8));
            break;
        default: EXPECT_EQ(len, 0u); break;
        }
        at += 3 + len;
    }
    return out;
}

const std::map<std::string, AsmVarInfo> kVars = {
    {"n", {1000, 1, 0}}, {"r", {1001, 2, 0}}, {"s", {1002, 3, 0}}, {"a", {1003, 1, 2}}, {"t", {1004, 3, 1}},
};

AsmVarLookup Lookup()
{
    return [](const std::string& name, AsmVarInfo& info) {
        auto it = kVars.find(name);
        if (it == kVars.end()) return false;
        info = it->second;
        return true;
    };
}

struct Case {
    const char* mInfix;
    const char* mPostfix;
    bool mReal;
    bool mText;
};

TEST(ExprCompiler, InfixToPostfix)
{
    const Case cases[] = {
        {"5", "B5", false, false},
        {"-5", "B-5", false, false},
        {"300", "W300", false, false},
        {"-40000", "I-40000", false, false},
        {"0x7fffffffffffffff", "L9223372036854775807", false, false},
        {"-9223372036854775808", "L-9223372036854775808", false, false},
        {"0xFFFFFFFFFFFFFFFF", "B-1", false, false},
        {"1.5", "F1.5", true, false},
        {"-2.25", "F-2.25", true, false},
        {"1 + 2 * 3", "B1 B2 B3 * +", false, false},
        {"(1 + 2) * 3", "B1 B2 + B3 *", false, false},
        {"7 - 2 - 1", "B7 B2 - B1 -", false, false},
        {"7 / 2 % 3", "B7 B2 / B3 %", false, false},
        {"n & 3 | 4 ^ 1", "H$1000 B3 A B4 B1 ^ O", false, false},
        {"n == 1 || n != 2 && n >= 3", "H$1000 B1 = H$1000 B2 ! H$1000 B3 Z & |", false, false},
        {"n < 1 == n > 2", "H$1000 B1 < H$1000 B2 > =", false, false},
        {"n <= 4", "H$1000 B4 S", false, false},
        {"-n", "H$1000 R", false, false},
        {"-(1 + 2)", "B1 B2 + R", false, false},
        {"!n", "H$1000 B0 =", false, false},
        {"r * 2", "H$1001 B2 *", true, false},
        {"\"abc\"", "M\"abc\"", false, true},
        {"\"a\\nb\"", "M\"a\\nb\"", false, true},
        {"\"say \\\"hi\\\"\"", "M'say \"hi\"'", false, true},
        {"\"back\\\\slash\"", "M\"back\\\\slash\"", false, true},
        {"s + \"x\"", "H$1002 M\"x\" +", false, true},
        {"str(n) + s", "H$1000 s H$1002 +", false, true},
        {"num(s) + 1", "H$1002 i B1 +", false, false},
        {"a[1, n]", "V$1003 B1 , H$1000 )", false, false},
        {"a[1][2]", "V$1003 B1 , B2 )", false, false},
        {"a[r, 0]", "V$1003 H$1001 , B0 )", false, false},
        {"&n", "H`1000", false, false},
        {"&a[2, 3]", "V`1003 B2 , B3 )", false, false},
        {"a[]", "v$1003", false, false},
        {"@1200 + @15", "H$1200 H$15 +", false, false},
        {"t[0] + \"!\"", "V$1004 B0 ) M\"!\" +", false, true},
    };
    for (const Case& c : cases) {
        CompiledExpr e;
        std::string err;
        ASSERT_TRUE(CompileExpression(c.mInfix, Lookup(), e, err)) << c.mInfix << ": " << err;
        EXPECT_EQ(Decode(e.mCode), c.mPostfix) << c.mInfix;
        EXPECT_EQ(e.mReal, c.mReal) << c.mInfix;
        EXPECT_EQ(e.mText, c.mText) << c.mInfix;
    }
}

TEST(ExprCompiler, TwoByteTextKeepsItsTrailBytes)
{
    // "表" is 0x95 0x5C in code page 932: its second byte is a backslash and
    // must not be escaped; a lone backslash is.
    CompiledExpr e;
    std::string err;
    ASSERT_TRUE(CompileExpression("\"表\\\\\"", Lookup(), e, err)) << err;
    const std::vector<uint8_t> expect = {'M', 6, 0, '"', 0x95, 0x5C, '\\', '\\', '"'};
    EXPECT_EQ(e.mCode, expect);
    EXPECT_EQ(e.mTextValue, "\x95\x5C\\");
}

TEST(ExprCompiler, QuoteCharacterChosenFromTheText)
{
    std::vector<uint8_t> code;
    ASSERT_TRUE(EmitTextLiteral(code, "a\"b'c`d"));
    EXPECT_EQ(Decode(code), "M|a\"b'c`d|");
}

TEST(ExprCompiler, Errors)
{
    const char* bad[] = {
        "", "1 +", "(1", "a[1", "zz", "1 2", "9223372036854775808", "0x", "0x11112222333344445",
        "\"open", "&5", "n[1]", "a[1]", "a[1, 2, 3]", "a[1,2,3,4,5,6,7,8,9]", "12ab", "\"\xE2\x82\xA9\"" /* a character CP932 lacks */, "#",
    };
    for (const char* b : bad) {
        CompiledExpr e;
        std::string err;
        EXPECT_FALSE(CompileExpression(b, Lookup(), e, err)) << b;
        EXPECT_FALSE(err.empty()) << b;
    }
}

// Nesting is bounded: an operand inside 1199 others (parentheses, indexes,
// unary operators) compiles; deeper is an error, however deep (the reader
// does not recurse without bound).
TEST(ExprCompiler, NestingIsBounded)
{
    for (const auto& [open, close] : {std::pair<std::string, std::string>("(", ")"), {"-", ""}, {"!", ""},
                                      {"a[0, ", "]"}}) {
        for (const size_t depth : {1199u, 1200u, 1201u, 100000u}) {
            std::string src;
            for (size_t i = 0; i < depth; ++i) src += open;
            src += "1";
            for (size_t i = 0; i < depth; ++i) src += close;
            CompiledExpr e;
            std::string err;
            const bool ok = CompileExpression(src, Lookup(), e, err);
            EXPECT_EQ(ok, depth < 1200) << open << " " << depth;
            if (!ok) {
                EXPECT_EQ(err, "expression nested more than 1200 deep") << open << " " << depth;
            }
        }
    }
}

TEST(ExprCompiler, LiteralValuesAreReported)
{
    CompiledExpr e;
    std::string err;
    ASSERT_TRUE(CompileExpression("-(42)", Lookup(), e, err));
    EXPECT_TRUE(e.mLiteral);
    EXPECT_EQ(e.mIntValue, -42);
    ASSERT_TRUE(CompileExpression("n", Lookup(), e, err));
    EXPECT_FALSE(e.mLiteral);
    EXPECT_TRUE(e.mVarRef);
    EXPECT_EQ(e.mVarType, 1);
    ASSERT_TRUE(CompileExpression("n + 1", Lookup(), e, err));
    EXPECT_FALSE(e.mVarRef);
}

}  // namespace
