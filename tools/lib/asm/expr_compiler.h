// Infix expressions of the source form, compiled to the engine's postfix
// expression code: tokens {uint8 opcode, uint16 payload length, payload}.
//
// Grammar, loosest first:
//   ||   &&   |   ^   &   == !=   < > <= >=   + -   * / %   unary - + !
// Primaries: integers (decimal or 0x hex), reals (with "."), texts in double
// quotes (escapes \n \t \\ \"), ( expr ), str(expr) (to text), num(expr)
// (text to number), variables by name or @id: x, a[i, j], &x (reference
// instead of value), &a[i], a[] (the whole variable as an output).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AsmVarInfo {
    int32_t mId = 0;
    uint8_t mType = 1;       // 1 integer, 2 real, 3 string
    int32_t mDimCount = 0;
};
// Resolves a variable name (UTF-8 as written); false when unknown.
using AsmVarLookup = std::function<bool(const std::string& name, AsmVarInfo& info)>;
// What the message of an unknown variable name adds after "unknown variable
// "name"" (the nearest known name, where the name is declared); empty for
// nothing.
using AsmVarHint = std::function<std::string(const std::string& name)>;

struct CompiledExpr {
    std::vector<uint8_t> mCode;
    bool mReal = false;          // real arithmetic is needed (a real literal or variable)
    bool mText = false;          // the result is a text
    bool mVarRef = false;        // the whole expression is one variable operand
    uint8_t mVarType = 0;        // that variable's type
    bool mWholeVar = false;      // that operand names the whole variable (a[])
    bool mLiteral = false;       // the whole expression is one literal
    int64_t mIntValue = 0;       // the literal's value (integer literal)
    double mRealValue = 0.0;     // the literal's value (real literal)
    std::string mTextValue;      // the literal's text (CP932, text literal)
};

// Compiles one expression. False with a message in error.
bool CompileExpression(const std::string& source, const AsmVarLookup& lookup, CompiledExpr& out,
                       std::string& error, const AsmVarHint& hint = {});

// Token writers shared with the assembler.
void EmitIntLiteral(std::vector<uint8_t>& code, int64_t value);
void EmitRealLiteral(std::vector<uint8_t>& code, double value);
// A text literal (CP932) in the engine's quoted form; false when no quote
// character is free for it or the token would be too long.
bool EmitTextLiteral(std::vector<uint8_t>& code, const std::string& cp932);
