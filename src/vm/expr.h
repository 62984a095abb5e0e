// The expression evaluator: postfix code on a value stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/expr_code.h"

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
bool ExprFailureStops();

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
