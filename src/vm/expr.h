// The expression evaluator: postfix code on a value stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/engine_state.h"
#include "include/expr_code.h"
#include "include/safe_math.h"
#include "include/script_variable.h"

constexpr int32_t kExprStackSize = 1024;
constexpr int32_t kExprTextSlots = 1024;     // slots 1..1023
constexpr int32_t kExprTextSize = 4096;
constexpr int32_t kExprMaxIndexes = 8;

// Arithmetic modes of one evaluation.
enum ExprMode : int32_t { kModeInt = 1, kModeReal = 2, kModeIntText = 3, kModeRealText = 4 };

struct ExprValue {
    int64_t mInt;
    double mReal;
    uint16_t mText;   // 0 a number, else the text slot
};

using ExprOpHandler = int32_t (*)(const uint8_t* payload, uint32_t length);
extern ExprOpHandler g_exprOps[256];

using ExprIntEntry = int64_t (*)(const uint8_t* code, uint32_t length);
using ExprRealEntry = double (*)(const uint8_t* code, uint32_t length);
using ExprStrEntry = int32_t (*)(char* buffer, const uint8_t* code, uint32_t length);
// Entry points by wanted result (row) and ExprKind (column 1-4; 0 is empty).
struct ExprEvalTable {
    ExprIntEntry mInt[5];
    ExprRealEntry mReal[5];
    ExprRealEntry mRealAlways[5];
    ExprStrEntry mString[5];
};
extern const ExprEvalTable g_exprEval;

// The last variable reference of the last evaluation.
extern int32_t g_exprVarId;
extern int64_t g_exprVarIndex;
extern uint8_t g_exprVarFlag;
// The index list of the last closed array reference.
extern int32_t g_exprIndexCount;
extern int64_t g_exprIndexValues[kExprMaxIndexes];
extern uint8_t g_bExprRefOnly;
extern uint8_t g_bExprUsedVariable;
// Result of the last RunExprCode (0 or -1). A failed evaluation leaves the
// defined value 0, 0.0 or the empty text as its result.
extern int32_t g_exprLastResult;
// True when the last evaluation failed with a report (or a quit request): the
// command that asked for it stops. A failure without a message (a malformed
// hexadecimal text) leaves the defined value and the command goes on.
inline bool ExprFailureStops() { return g_exprLastResult != 0 && g_bQuitRequested.load() != 0; }

// The integer-arithmetic result of a two-operand operator (opcode byte):
// 64-bit wrapping, division and remainder 0 for a divisor 0, truths 1 or 0.
[[gnu::always_inline]] inline int64_t ExprIntBinary(uint8_t op, int64_t a, int64_t b)
{
    switch (op) {
    case kOpAdd: return WrapAdd64(a, b);
    case kOpSub: return WrapSub64(a, b);
    case kOpMul: return WrapMul64(a, b);
    case kOpDiv: return SafeDiv64(a, b);
    case kOpMod: return SafeMod64(a, b);
    case kOpBitAnd: return a & b;
    case kOpBitOr: return a | b;
    case kOpBitXor: return a ^ b;
    case kOpLogicalAnd: return (a != 0 && b != 0) ? 1 : 0;
    case kOpLogicalOr: return (a != 0 || b != 0) ? 1 : 0;
    case kOpEqual: return a == b ? 1 : 0;
    case kOpNotEqual: return a != b ? 1 : 0;
    case kOpGreater: return a > b ? 1 : 0;
    case kOpLess: return a < b ? 1 : 0;
    case kOpGreaterEqual: return a >= b ? 1 : 0;
    default: return a <= b ? 1 : 0;   // kOpLessEqual
    }
}

// The quick form of common integer code, made once when a script file
// loads: a first operand, then up to kQuickSteps operators, each with its
// right operand (an integer literal or a scalar variable of the game), as
// the postfix code "a b op c op ..." holds them.
constexpr int32_t kQuickSteps = 6;
struct QuickOperand {
    uint8_t mKind;      // 0 literal, 1 variable, 2 none (negation)
    int32_t mVarId;
    int64_t mValue;
};
struct QuickExpr {
    uint8_t mSteps;     // operators after the first operand
    uint8_t mUsable;    // the code has this form
    QuickOperand mFirst;
    uint8_t mOps[kQuickSteps];
    QuickOperand mArgs[kQuickSteps];
};
// Fills out when the code has the quick form.
bool CompileQuickExpr(const uint8_t* code, uint32_t length, QuickExpr* out);
// Variables are on in evaluations (InstallExprOpcodes with 1).
extern uint8_t g_bExprVariablesOn;

[[gnu::always_inline]] inline bool QuickOperandValue(const QuickOperand& o, int64_t* v, int32_t* refId)
{
    if (o.mKind == 0) {
        *v = o.mValue;
        return true;
    }
    const int32_t id = o.mVarId;
    if (id >= g_nVariables || !g_ppVariables || !g_ppVariables[id]) return false;
    const ScriptVariable* var = g_ppVariables[id];
    if (var->mType != kVarInt) return false;
    *v = (var->mCount > 0 && var->mInts) ? var->mInts[0] : 0;
    *refId = id;
    return true;
}

// Integer-arithmetic evaluation of a quick form, as the general walk would
// evaluate its code (what it leaves readable included: the last variable
// reference, the index list, the result flag). False, with nothing changed,
// when a variable does not allow it now (not an integer variable, variables
// switched off, a reference-only evaluation): the caller then runs the code
// itself.
[[gnu::always_inline]] inline bool EvalQuickExpr(const QuickExpr& q, int64_t* out)
{
    if (!q.mUsable || g_bExprRefOnly || !g_bExprVariablesOn) return false;
    int32_t refId = 0;
    int64_t v;
    if (!QuickOperandValue(q.mFirst, &v, &refId)) return false;
    for (int32_t k = 0; k < q.mSteps; ++k) {
        if (q.mOps[k] == kOpNegate) {
            v = WrapNeg64(v);
            continue;
        }
        int64_t b;
        if (!QuickOperandValue(q.mArgs[k], &b, &refId)) return false;
        v = ExprIntBinary(q.mOps[k], v, b);
    }
    g_exprVarId = refId;
    g_exprVarIndex = 0;
    g_exprVarFlag = 0;
    g_exprIndexCount = 0;
    g_exprLastResult = 0;
    *out = v;
    return true;
}

int32_t RunExprCode(const uint8_t* code, uint32_t length);
int64_t EvalExprInt(const uint8_t* code, uint32_t length);
int64_t EvalExprRealToInt(const uint8_t* code, uint32_t length);
double EvalExprIntToReal(const uint8_t* code, uint32_t length);
double EvalExprReal(const uint8_t* code, uint32_t length);
// buffer holds kExprTextSize bytes; it always receives a terminated text.
int32_t EvalExprString(char* buffer, const uint8_t* code, uint32_t length);
int32_t EvalExprStringReal(char* buffer, const uint8_t* code, uint32_t length);

void InstallExprOpcodes(int32_t enableVariables);
// Reads a text as a number as the "i" opcode does: 0 ok, -1 failed silently,
// -2 not a number (reported by the caller).
int32_t ParseExprNumber(const char* text, bool realArith, int64_t* outInt, double* outReal);
