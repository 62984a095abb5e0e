#include "asm/expr_compiler.h"

#include <cctype>
#include <cstring>
#include <limits>

#include "include/expr_code.h"
#include "kvbin/text_cp932.h"

namespace {

// Prefix byte of a variable opcode that asks for the value.
constexpr uint8_t kVarPrefixValue = '$';

void Token(std::vector<uint8_t>& code, uint8_t op, const uint8_t* payload = nullptr, size_t n = 0)
{
    code.push_back(op);
    code.push_back(static_cast<uint8_t>(n));
    code.push_back(static_cast<uint8_t>(n >> 8));
    if (n) code.insert(code.end(), payload, payload + n);
}

void VarToken(std::vector<uint8_t>& code, uint8_t op, uint8_t prefix, int32_t id)
{
    uint8_t p[3] = {prefix, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    Token(code, op, p, 3);
}

enum class Tok { End, Int, Real, Text, Ident, VarId, Op };

struct Lexeme {
    Tok mKind = Tok::End;
    std::string mText;     // identifier, operator, or text literal (CP932)
    uint64_t mInt = 0;
    double mReal = 0.0;
    bool mHex = false;     // hexadecimal: the 64-bit pattern, negative values included
};

// What the last parsed operand was, for folding a unary minus into a literal.
struct Operand {
    size_t mStart = 0;
    bool mIntLiteral = false;
    bool mRealLiteral = false;
    bool mTextLiteral = false;
    bool mVar = false;
    uint8_t mVarType = 0;
    bool mWhole = false;
    bool mText = false;
    uint64_t mInt = 0;
    bool mHex = false;
    double mReal = 0.0;
    std::string mTextValue;
    bool mNegatedInt = false;
};

// Above what the runtime can evaluate (its value stack holds 1024 values).
constexpr int32_t kMaxNesting = 1200;

class Parser {
public:
    Parser(const std::string& src, const AsmVarLookup& lookup, const AsmVarHint& hint, CompiledExpr& out)
        : mSrc(src), mLookup(lookup), mHint(hint), mOut(out) {}

    bool Run(std::string& error)
    {
        if (!Next()) { error = mError; return false; }
        Operand top;
        if (!ParseBinary(0, top) ) { error = mError; return false; }
        if (mCur.mKind != Tok::End) {
            error = "unexpected \"" + mCur.mText + "\" in expression";
            return false;
        }
        if (mBigLiterals != 0) {
            error = "integer literal out of range";
            return false;
        }
        mOut.mText = top.mText;
        mOut.mVarRef = top.mVar;
        mOut.mVarType = top.mVar ? top.mVarType : 0;
        mOut.mWholeVar = top.mVar && top.mWhole;
        if (top.mIntLiteral || top.mRealLiteral || top.mTextLiteral) {
            mOut.mLiteral = true;
            mOut.mIntValue = top.mNegatedInt ? static_cast<int64_t>(0 - top.mInt) : static_cast<int64_t>(top.mInt);
            mOut.mRealValue = top.mReal;
            mOut.mTextValue = top.mTextValue;
        }
        return true;
    }

private:
    const std::string& mSrc;
    const AsmVarLookup& mLookup;
    const AsmVarHint& mHint;
    CompiledExpr& mOut;
    size_t mPos = 0;
    Lexeme mCur;
    std::string mError;
    int32_t mIndexLevel = 0;
    int32_t mBigLiterals = 0;   // 9223372036854775808 not (yet) negated
    int32_t mNesting = 0;       // operands open around the one being read

    std::vector<uint8_t>& Code() { return mOut.mCode; }

    bool Fail(const std::string& m)
    {
        if (mError.empty()) mError = m;
        return false;
    }

    bool Next()
    {
        const std::string& s = mSrc;
        while (mPos < s.size() && (s[mPos] == ' ' || s[mPos] == '\t' || s[mPos] == '\r')) ++mPos;
        mCur = Lexeme{};
        if (mPos >= s.size()) return true;
        unsigned char c = static_cast<unsigned char>(s[mPos]);
        if (std::isdigit(c)) return LexNumber();
        if (c == '"') return LexText();
        if (c == '@') {
            size_t p = mPos + 1;
            uint64_t v = 0;
            while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
                v = v * 10 + static_cast<uint64_t>(s[p] - '0');
                if (v > 0xFFFF) return Fail("variable id out of range");
                ++p;
            }
            if (p == mPos + 1) return Fail("a variable id must follow \"@\"");
            mCur.mKind = Tok::VarId;
            mCur.mInt = v;
            mCur.mText = s.substr(mPos, p - mPos);
            mPos = p;
            return true;
        }
        if (std::isalpha(c) || c == '_' || c >= 0x80) {
            size_t p = mPos;
            while (p < s.size()) {
                unsigned char d = static_cast<unsigned char>(s[p]);
                if (!(std::isalnum(d) || d == '_' || d >= 0x80)) break;
                ++p;
            }
            mCur.mKind = Tok::Ident;
            mCur.mText = s.substr(mPos, p - mPos);
            mPos = p;
            return true;
        }
        static const char* const kTwo[] = {"||", "&&", "==", "!=", "<=", ">="};
        for (const char* t : kTwo) {
            if (s.compare(mPos, 2, t) == 0) {
                mCur.mKind = Tok::Op;
                mCur.mText = t;
                mPos += 2;
                return true;
            }
        }
        if (std::strchr("+-*/%&|^<>!()[],", c) && c != 0) {
            mCur.mKind = Tok::Op;
            mCur.mText = std::string(1, static_cast<char>(c));
            ++mPos;
            return true;
        }
        return Fail(std::string("unexpected character \"") + static_cast<char>(c) + "\" in expression");
    }

    bool LexNumber()
    {
        const std::string& s = mSrc;
        size_t p = mPos;
        if (s[p] == '0' && p + 1 < s.size() && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
            p += 2;
            uint64_t v = 0;
            int digits = 0;
            while (p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p]))) {
                char d = s[p];
                int x = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10);
                v = (v << 4) | static_cast<uint64_t>(x);
                if (++digits > 16) return Fail("hexadecimal literal longer than 16 digits");
                ++p;
            }
            if (digits == 0) return Fail("hexadecimal literal without digits");
            mCur.mKind = Tok::Int;
            mCur.mInt = v;
            mCur.mHex = true;
            mCur.mText = s.substr(mPos, p - mPos);
            mPos = p;
            return true;
        }
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        bool real = false;
        if (p < s.size() && s[p] == '.') {
            real = true;
            ++p;
            while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        }
        std::string text = s.substr(mPos, p - mPos);
        if (p < s.size() && (std::isalpha(static_cast<unsigned char>(s[p])) || s[p] == '_'))
            return Fail("malformed number \"" + text + s[p] + "\"");
        mCur.mText = text;
        if (real) {
            mCur.mKind = Tok::Real;
            mCur.mReal = std::strtod(text.c_str(), nullptr);
        } else {
            uint64_t v = 0;
            for (char d : text) {
                uint64_t digit = static_cast<uint64_t>(d - '0');
                if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return Fail("integer literal out of range");
                v = v * 10 + digit;
            }
            if (v > static_cast<uint64_t>(INT64_MAX) + 1) return Fail("integer literal out of range");
            mCur.mKind = Tok::Int;
            mCur.mInt = v;
        }
        mPos = p;
        return true;
    }

    bool LexText()
    {
        const std::string& s = mSrc;
        size_t p = mPos + 1;
        std::string utf8;
        for (;;) {
            if (p >= s.size()) return Fail("unterminated text literal");
            char c = s[p];
            if (c == '"') { ++p; break; }
            if (c == '\\' && p + 1 < s.size()) {
                char e = s[p + 1];
                utf8.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                p += 2;
                continue;
            }
            utf8.push_back(c);
            ++p;
        }
        std::string cp932;
        if (!Utf8ToCp932(utf8, cp932)) return Fail("text literal holds a character that code page 932 cannot hold");
        mCur.mKind = Tok::Text;
        mCur.mText = cp932;
        mPos = p;
        return true;
    }

    bool IsOp(const char* op) const { return mCur.mKind == Tok::Op && mCur.mText == op; }

    // Binary operators by level (0 loosest).
    static int LevelOf(const std::string& op)
    {
        if (op == "||") return 0;
        if (op == "&&") return 1;
        if (op == "|") return 2;
        if (op == "^") return 3;
        if (op == "&") return 4;
        if (op == "==" || op == "!=") return 5;
        if (op == "<" || op == ">" || op == "<=" || op == ">=") return 6;
        if (op == "+" || op == "-") return 7;
        if (op == "*" || op == "/" || op == "%") return 8;
        return -1;
    }
    static uint8_t OpcodeOf(const std::string& op)
    {
        if (op == "||") return kOpLogicalOr;
        if (op == "&&") return kOpLogicalAnd;
        if (op == "|") return kOpBitOr;
        if (op == "^") return kOpBitXor;
        if (op == "&") return kOpBitAnd;
        if (op == "==") return kOpEqual;
        if (op == "!=") return kOpNotEqual;
        if (op == "<") return kOpLess;
        if (op == ">") return kOpGreater;
        if (op == "<=") return kOpLessEqual;
        if (op == ">=") return kOpGreaterEqual;
        if (op == "+") return kOpAdd;
        if (op == "-") return kOpSub;
        if (op == "*") return kOpMul;
        if (op == "/") return kOpDiv;
        return kOpMod;
    }

    // An operand and the binary operators of level minLevel and above that
    // follow it, left to right; a tighter operator after a right operand
    // takes that operand first. One call per level met, not per level that
    // exists, so nesting costs the reader little stack.
    bool ParseBinary(int minLevel, Operand& result)
    {
        const size_t start = Code().size();
        if (!ParseUnary(result)) return false;
        return ParseOperators(minLevel, start, result);
    }

    bool ParseOperators(int minLevel, size_t start, Operand& result)
    {
        while (mCur.mKind == Tok::Op && LevelOf(mCur.mText) >= minLevel) {
            const std::string op = mCur.mText;
            const int level = LevelOf(op);
            if (!Next()) return false;
            Operand right;
            const size_t rightStart = Code().size();
            if (!ParseUnary(right)) return false;
            while (mCur.mKind == Tok::Op && LevelOf(mCur.mText) > level) {
                if (!ParseOperators(LevelOf(mCur.mText), rightStart, right)) return false;
            }
            Token(Code(), OpcodeOf(op));
            const bool text = (op == "+") && result.mText && right.mText;
            result = Operand{};
            result.mStart = start;
            result.mText = text;
        }
        return true;
    }

    void FinishLiteral(Operand& o)
    {
        Code().resize(o.mStart);
        if (o.mIntLiteral) {
            int64_t v = o.mNegatedInt ? static_cast<int64_t>(0 - o.mInt) : static_cast<int64_t>(o.mInt);
            EmitIntLiteral(Code(), v);
        } else if (o.mRealLiteral) {
            EmitRealLiteral(Code(), o.mReal);
        }
    }

    // Every operand inside another (parentheses, indexes, unary operators)
    // comes through here: the nesting is bounded so that the reader's own
    // recursion is.
    bool ParseUnary(Operand& result)
    {
        if (mNesting >= kMaxNesting) return Fail("expression nested more than " + std::to_string(kMaxNesting) + " deep");
        ++mNesting;
        const bool ok = ParseUnaryOperand(result);
        --mNesting;
        return ok;
    }

    bool ParseUnaryOperand(Operand& result)
    {
        if (IsOp("-")) {
            if (!Next()) return false;
            Operand inner;
            if (!ParseUnary(inner)) return false;
            if (inner.mIntLiteral) {
                if (inner.mInt > static_cast<uint64_t>(INT64_MAX) && !inner.mHex) mBigLiterals += inner.mNegatedInt ? 1 : -1;
                inner.mNegatedInt = !inner.mNegatedInt;
                FinishLiteral(inner);
                result = inner;
            } else if (inner.mRealLiteral) {
                inner.mReal = -inner.mReal;
                FinishLiteral(inner);
                result = inner;
            } else {
                Token(Code(), kOpNegate);
                result = Operand{};
                result.mStart = inner.mStart;
            }
            return true;
        }
        if (IsOp("+")) {
            if (!Next()) return false;
            return ParseUnary(result);
        }
        if (IsOp("!")) {
            if (!Next()) return false;
            Operand inner;
            if (!ParseUnary(inner)) return false;
            EmitIntLiteral(Code(), 0);
            Token(Code(), kOpEqual);
            result = Operand{};
            result.mStart = inner.mStart;
            return true;
        }
        return ParsePrimary(result);
    }

    bool ParsePrimary(Operand& result)
    {
        result = Operand{};
        result.mStart = Code().size();
        switch (mCur.mKind) {
        case Tok::End:
            return Fail("expression expected");
        case Tok::Int:
            result.mIntLiteral = true;
            result.mInt = mCur.mInt;
            result.mHex = mCur.mHex;
            if (mCur.mInt > static_cast<uint64_t>(INT64_MAX) && !mCur.mHex) {
                // Only the negation of this literal fits; the unary minus folds it.
                ++mBigLiterals;
                EmitIntLiteral(Code(), 0);
            } else {
                EmitIntLiteral(Code(), static_cast<int64_t>(mCur.mInt));
            }
            return Next();
        case Tok::Real:
            result.mRealLiteral = true;
            result.mReal = mCur.mReal;
            if (mIndexLevel == 0) mOut.mReal = true;
            EmitRealLiteral(Code(), mCur.mReal);
            return Next();
        case Tok::Text:
            result.mTextLiteral = true;
            result.mText = true;
            result.mTextValue = mCur.mText;
            if (!EmitTextLiteral(Code(), mCur.mText)) return Fail("text literal too long or without a free quote character");
            return Next();
        case Tok::Op:
            if (IsOp("(")) {
                if (!Next()) return false;
                Operand inner;
                if (!ParseBinary(0, inner)) return false;
                if (!IsOp(")")) return Fail("\")\" expected");
                result = inner;
                result.mStart = inner.mStart;
                return Next();
            }
            if (IsOp("&")) {
                if (!Next()) return false;
                if (mCur.mKind != Tok::Ident && mCur.mKind != Tok::VarId) return Fail("a variable must follow \"&\"");
                return ParseVariable(result, true);
            }
            return Fail("unexpected \"" + mCur.mText + "\" in expression");
        case Tok::Ident:
            if ((mCur.mText == "str" || mCur.mText == "num") && PeekIsOpenParen()) {
                bool toText = mCur.mText == "str";
                if (!Next() || !Next()) return false;
                Operand inner;
                if (!ParseBinary(0, inner)) return false;
                if (!IsOp(")")) return Fail("\")\" expected");
                Token(Code(), toText ? kOpToString : kOpToNumber);
                result.mText = toText;
                return Next();
            }
            return ParseVariable(result, false);
        case Tok::VarId:
            return ParseVariable(result, false);
        default:
            return Fail("expression expected");
        }
    }

    bool PeekIsOpenParen() const
    {
        size_t p = mPos;
        while (p < mSrc.size() && (mSrc[p] == ' ' || mSrc[p] == '\t')) ++p;
        return p < mSrc.size() && mSrc[p] == '(';
    }

    bool ParseVariable(Operand& result, bool reference)
    {
        AsmVarInfo info;
        bool known = true;
        std::string name = mCur.mText;
        if (mCur.mKind == Tok::VarId) {
            info.mId = static_cast<int32_t>(mCur.mInt);
            AsmVarInfo found;
            known = mLookup && mLookup(mCur.mText, found);
            if (known) info = found;
        } else if (!mLookup || !mLookup(mCur.mText, info)) {
            return Fail("unknown variable \"" + mCur.mText + "\"" + (mHint ? mHint(mCur.mText) : std::string()));
        }
        // The indirect system variables take a reference and then indexes.
        bool indirect = info.mId == 50 || info.mId == 51 || info.mId == 52 || info.mId == 70;
        if (!Next()) return false;
        uint8_t prefix = reference ? kVarPrefixRef : kVarPrefixValue;
        result.mVar = mIndexLevel == 0;
        result.mVarType = info.mType;
        result.mText = info.mType == 3 && !reference;
        if (info.mType == 2 && !reference && mIndexLevel == 0) mOut.mReal = true;
        if (!IsOp("[")) {
            VarToken(Code(), kOpScalarVar, prefix, info.mId);
            return true;
        }
        if (!Next()) return false;
        if (IsOp("]")) {
            // The whole variable, named as an output.
            if (reference) return Fail("\"&\" cannot name a whole variable");
            VarToken(Code(), kOpVarRef, kVarPrefixValue, info.mId);
            result.mText = false;
            result.mWhole = true;
            return Next();
        }
        VarToken(Code(), kOpArrayVar, prefix, info.mId);
        ++mIndexLevel;
        int32_t count = 0;
        for (;;) {
            Operand index;
            if (!ParseBinary(0, index)) return false;
            if (++count > 8) return Fail("more than 8 indexes");
            if (IsOp(",")) {
                Token(Code(), kOpComma);
                if (!Next()) return false;
                continue;
            }
            // a[i][j] is the same as a[i, j]
            if (IsOp("]")) {
                if (!Next()) return false;
                if (IsOp("[")) {
                    Token(Code(), kOpComma);
                    if (!Next()) return false;
                    continue;
                }
                break;
            }
            return Fail("\"]\" expected");
        }
        --mIndexLevel;
        if (known && !indirect && count != info.mDimCount)
            return Fail("\"" + name + "\" has " + std::to_string(info.mDimCount) + " dimension(s), not " +
                        std::to_string(count));
        Token(Code(), kOpIndexClose);
        return true;
    }
};

}  // namespace

void EmitIntLiteral(std::vector<uint8_t>& code, int64_t value)
{
    uint8_t p[8];
    size_t n;
    uint8_t op;
    if (value >= INT8_MIN && value <= INT8_MAX) { op = kOpInt8; n = 1; }
    else if (value >= INT16_MIN && value <= INT16_MAX) { op = kOpInt16; n = 2; }
    else if (value >= INT32_MIN && value <= INT32_MAX) { op = kOpInt32; n = 4; }
    else { op = kOpInt64; n = 8; }
    uint64_t u = static_cast<uint64_t>(value);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    Token(code, op, p, n);
}

void EmitRealLiteral(std::vector<uint8_t>& code, double value)
{
    uint64_t u;
    std::memcpy(&u, &value, 8);
    uint8_t p[8];
    for (size_t i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    Token(code, kOpReal, p, 8);
}

bool EmitTextLiteral(std::vector<uint8_t>& code, const std::string& cp932)
{
    // The engine reads a backslash escape for line feed (n), tab (t) and
    // backslash; a two-byte character is copied whole, so its second byte
    // never needs an escape and never ends the text.
    std::string body;
    bool used[256] = {};
    for (size_t i = 0; i < cp932.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(cp932[i]);
        if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < cp932.size()) {
            body.push_back(cp932[i]);
            body.push_back(cp932[++i]);
            continue;
        }
        used[b] = true;
        if (b == '\\') body += "\\\\";
        else if (b == '\n') body += "\\n";
        else if (b == '\t') body += "\\t";
        else body.push_back(static_cast<char>(b));
    }
    static const char kQuotes[] = "\"'`|~^#$@!?*+=:;,.";
    char quote = 0;
    for (const char* q = kQuotes; *q; ++q) {
        if (!used[static_cast<uint8_t>(*q)]) { quote = *q; break; }
    }
    if (!quote || body.size() + 2 > 0xFFFF) return false;
    std::string payload = quote + body + quote;
    Token(code, kOpString, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    return true;
}

bool CompileExpression(const std::string& source, const AsmVarLookup& lookup, CompiledExpr& out,
                       std::string& error, const AsmVarHint& hint)
{
    out = CompiledExpr{};
    Parser p(source, lookup, hint, out);
    return p.Run(error);
}
