// The expression evaluator. Every parameter value of a compiled script is a
// short postfix program; this file runs it on a value stack.
#include "vm/expr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/engine_state.h"
#include "include/safe_math.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "shell/messages.h"

ExprOpHandler g_exprOps[256];
int32_t g_exprVarId = 0;
int64_t g_exprVarIndex = 0;
uint8_t g_exprVarFlag = 0;
int32_t g_exprIndexCount = 0;
int64_t g_exprIndexValues[kExprMaxIndexes];
uint8_t g_bExprRefOnly = 0;
uint8_t g_bExprUsedVariable = 0;
uint8_t g_bExprVariablesOn = 1;
int32_t g_exprLastResult = 0;

namespace {

struct ExprLevel {
    int32_t mStackPos;   // position of the placeholder
    int32_t mVarId;
    uint8_t mPrefix;
};

ExprValue s_stack[kExprStackSize];
int32_t s_top = 0;                    // positions in use
char* s_texts[kExprTextSlots];        // slot 0 unused
int32_t s_nextText = 1;
ExprLevel s_levels[kExprStackSize];
int32_t s_level = 0;
int32_t s_mode = kModeInt;

bool RealArith() { return s_level == 0 && (s_mode == kModeReal || s_mode == kModeRealText); }

// Stack space is part of the evaluation's limits: running out is reported.
int32_t ExprOutOfRoom()
{
    ReportScriptErrorText(100010, 1);
    return -1;
}
// Malformed code: a token or operand that the code does not hold.
int32_t ExprBadCode()
{
    ReportScriptErrorText(900030, 1);
    return -1;
}

ExprValue* Push()
{
    if (s_top >= kExprStackSize) return nullptr;
    ExprValue* v = &s_stack[s_top++];
    v->mInt = 0;
    v->mReal = 0.0;
    v->mText = 0;
    return v;
}
int32_t PushNumber(int64_t i, double r)
{
    ExprValue* v = Push();
    if (!v) return ExprOutOfRoom();
    if (RealArith()) v->mReal = r; else v->mInt = i;
    return 0;
}
int32_t PushInt(int64_t i) { return PushNumber(i, static_cast<double>(i)); }
int32_t PushReal(double r) { return PushNumber(TruncToInt64(r), r); }

// A new text slot for one text value; null when none can be had (the game
// stops then, as after an error).
char* NewTextSlot(uint16_t* slotOut)
{
    if (s_nextText >= kExprTextSlots) {
        StopForError();
        return nullptr;
    }
    int32_t n = s_nextText;
    if (!s_texts[n]) {
        s_texts[n] = static_cast<char*>(std::malloc(kExprTextSize));
        if (!s_texts[n]) {
            StopForError();
            return nullptr;
        }
    }
    ++s_nextText;
    s_texts[n][0] = '\0';
    *slotOut = static_cast<uint16_t>(n);
    return s_texts[n];
}
int32_t PushText(const char* text)
{
    uint16_t slot = 0;
    char* dst = NewTextSlot(&slot);
    if (!dst) return -1;
    ExprValue* v = Push();
    if (!v) return ExprOutOfRoom();
    ClipSjisCopy(dst, kExprTextSize, text ? text : "");
    v->mText = slot;
    return 0;
}
const char* TextOf(const ExprValue& v) { return v.mText ? s_texts[v.mText] : ""; }

bool IsUserId(int32_t id) { return id >= kFirstUserVariable; }

void RecordRef(int32_t id, int64_t index, uint8_t flag)
{
    g_exprVarId = id;
    g_exprVarIndex = index;
    g_exprVarFlag = flag;
}

bool RefPrefix(uint8_t p) { return p == kVarPrefixRef || p == kVarPrefixRef2; }

// The id is one of the variable table's.
bool VarIdValid(int32_t id) { return id >= 0 && id < g_nVariables && g_ppVariables && g_ppVariables[id]; }

// Pushes the element (or its reference) of a variable.
int32_t PushVariable(int32_t id, int64_t index, uint8_t prefix)
{
    const ScriptVariable* v = g_ppVariables[id];
    bool ref = RefPrefix(prefix);
    if (!IsUserId(id)) {
        if (ref) return PushInt(0);
        switch (v->mType) {
        case kVarInt: return PushInt(ReadSysVarInt(id, index));
        case kVarReal: return PushReal(ReadSysVarReal(id, index));
        case kVarString: {
            uint16_t slot = 0;
            char* dst = NewTextSlot(&slot);
            if (!dst) return -1;
            ExprValue* p = Push();
            if (!p) return ExprOutOfRoom();
            ReadSysVarString(id, dst, index);
            dst[kExprTextSize - 1] = '\0';
            p->mText = slot;
            return 0;
        }
        default: return PushInt(0);
        }
    }
    if (ref) return PushInt(WrapAdd64(static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(id)) << 32), index));
    // Element reads outside the variable give 0 or the empty text.
    int32_t i = static_cast<int32_t>(index);
    bool inside = i >= 0 && i < v->mCount;
    switch (v->mType) {
    case kVarInt: return PushInt(inside && v->mInts ? v->mInts[i] : 0);
    case kVarReal: return PushReal(inside && v->mReals ? v->mReals[i] : 0.0);
    case kVarString: return PushText(inside && v->mStrs ? v->mStrs[i] : "");
    default: return PushInt(0);
    }
}

// Payload of the variable opcodes: prefix, uint16 id.
bool ReadVarPayload(const uint8_t* p, uint32_t len, uint8_t* prefix, int32_t* id)
{
    if (len < 3) return false;
    *prefix = p[0];
    *id = ReadLe16(p + 1);
    return true;
}

int32_t ExprBadOpcode(const uint8_t*, uint32_t)
{
    ReportScriptErrorText(900030, 1);
    return -1;
}
int32_t ExprNop(const uint8_t*, uint32_t) { return 0; }

int32_t ExprVarDisabled(const uint8_t*, uint32_t)
{
    g_bExprUsedVariable = 1;
    return -1;
}

int32_t ExprStringLiteral(const uint8_t* p, uint32_t len)
{
    uint16_t slot = 0;
    char* dst = NewTextSlot(&slot);
    if (!dst) return -1;
    ExprValue* v = Push();
    if (!v) return ExprOutOfRoom();
    v->mText = slot;
    if (len == 0) return 0;
    uint8_t quote = p[0];
    uint32_t i = 1;
    size_t n = 0;
    const size_t room = kExprTextSize - 1;
    while (i < len) {
        uint8_t c = p[i];
        if (c == quote) break;
        if (IsSjisLead(c)) {
            if (i + 1 >= len) break;     // a lead byte without its trail ends the token
            if (n + 2 > room) break;
            dst[n++] = static_cast<char>(c);
            dst[n++] = static_cast<char>(p[i + 1]);
            i += 2;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= len) break;
            uint8_t e = p[i + 1];
            if (e == quote) break;     // a backslash does not escape the quote
            c = (e == 'n') ? '\n' : (e == 't') ? '\t' : e;
            if (IsSjisLead(e)) {       // keep a two-byte character whole
                if (i + 2 >= len || n + 2 > room) break;
                dst[n++] = static_cast<char>(e);
                dst[n++] = static_cast<char>(p[i + 2]);
                i += 3;
                continue;
            }
            i += 2;
        } else {
            ++i;
        }
        if (n + 1 > room) break;
        dst[n++] = static_cast<char>(c);
    }
    dst[n] = '\0';
    return 0;
}

int32_t ExprIntLiteral(const uint8_t* p, uint32_t len, uint32_t bytes)
{
    if (len < bytes) return ExprBadCode();
    int64_t v;
    switch (bytes) {
    case 1: v = static_cast<int8_t>(p[0]); break;
    case 2: v = static_cast<int16_t>(ReadLe16(p)); break;
    case 4: v = static_cast<int32_t>(ReadLe32(p)); break;
    default: v = static_cast<int64_t>(ReadLe64(p)); break;
    }
    return PushInt(v);
}
int32_t ExprInt8(const uint8_t* p, uint32_t len) { return ExprIntLiteral(p, len, 1); }
int32_t ExprInt16(const uint8_t* p, uint32_t len) { return ExprIntLiteral(p, len, 2); }
int32_t ExprInt32(const uint8_t* p, uint32_t len) { return ExprIntLiteral(p, len, 4); }
int32_t ExprInt64(const uint8_t* p, uint32_t len) { return ExprIntLiteral(p, len, 8); }
int32_t ExprRealLiteral(const uint8_t* p, uint32_t len)
{
    if (len < 8) return ExprBadCode();
    uint64_t bits = ReadLe64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return PushReal(d);
}

int32_t ExprScalarVar(const uint8_t* p, uint32_t len)
{
    uint8_t prefix;
    int32_t id;
    if (!ReadVarPayload(p, len, &prefix, &id)) return ExprBadCode();
    RecordRef(id, 0, 0);
    if (g_bExprRefOnly && s_level == 0) return 0;
    if (!VarIdValid(id)) {
        ReportScriptErrorText(108010, 1);
        return -1;
    }
    return PushVariable(id, 0, prefix);
}

int32_t ExprArrayVar(const uint8_t* p, uint32_t len)
{
    uint8_t prefix;
    int32_t id;
    if (!ReadVarPayload(p, len, &prefix, &id)) return ExprBadCode();
    RecordRef(id, 0, 0);
    if (!(g_bExprRefOnly && s_level == 0) && !VarIdValid(id)) {
        ReportScriptErrorText(108010, 1);
        return -1;
    }
    if (s_level >= kExprStackSize) return ExprOutOfRoom();
    s_levels[s_level] = ExprLevel{s_top, id, prefix};
    if (!Push()) return ExprOutOfRoom();
    ++s_level;
    return 0;
}

// Combines indexes [first, count) against dimensions [dimFirst...] of v as a
// row-major position. Each index is tested on its low 32 bits.
int32_t CombineIndexes(const ScriptVariable* v, const int64_t* idx, int32_t count, int64_t* element)
{
    int64_t pos = 0;
    for (int32_t j = 0; j < count; ++j) {
        uint32_t i = static_cast<uint32_t>(idx[j]);
        if (j >= kMaxVarDims || i >= v->mDims[j]) {
            ReportScriptErrorText(107010, 1);
            return -1;
        }
        int64_t stride = 1;
        for (int32_t k = j + 1; k < v->mDimCount && k < kMaxVarDims; ++k) stride = WrapMul64(stride, v->mDims[k]);
        pos = WrapAdd64(pos, WrapMul64(static_cast<int64_t>(i), stride));
    }
    *element = pos;
    return 0;
}

bool IsIndirectId(int32_t id) { return id == 50 || id == 51 || id == 52 || id == 70; }

int32_t ExprIndexClose(const uint8_t*, uint32_t)
{
    if (s_level <= 0) return ExprBadCode();
    --s_level;
    ExprLevel lv = s_levels[s_level];
    int32_t count = s_top - (lv.mStackPos + 1);
    if (count < 0) return ExprBadCode();
    if (count > kExprMaxIndexes) {
        ReportScriptErrorText(107010, 1);
        return -1;
    }
    int64_t idx[kExprMaxIndexes];
    for (int32_t j = 0; j < count; ++j) {
        const ExprValue& v = s_stack[lv.mStackPos + 1 + j];
        if (v.mText) {
            ReportScriptErrorText(160010, 1);
            return -1;
        }
        idx[j] = v.mInt;   // inside an index list arithmetic is integer
    }
    g_exprIndexCount = count;
    for (int32_t j = 0; j < count; ++j) g_exprIndexValues[j] = idx[j];
    if (g_bExprRefOnly && s_level == 0) {
        RecordRef(lv.mVarId, 0, 0);
        s_top = lv.mStackPos + 1;
        return 0;
    }
    const ScriptVariable* var = g_ppVariables[lv.mVarId];
    int64_t element = 0;
    if (IsIndirectId(lv.mVarId)) {
        if (count == 0) {
            ReportScriptErrorText(107020, 1);
            return -1;
        }
        int64_t ref = idx[0];
        int32_t refId = static_cast<int32_t>(static_cast<uint64_t>(ref) >> 32);
        int32_t refElem = static_cast<int32_t>(ref);
        // The referenced id must be one of the table's.
        if (refId < 0 || refId >= g_nVariables || !g_ppVariables[refId]) {
            ReportScriptErrorText(108010, 1);
            return -1;
        }
        const ScriptVariable* rv = g_ppVariables[refId];
        int64_t base = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(refId)) << 32);
        if (count == 1) {
            element = ref;
        } else if (count == 2) {
            uint32_t e = static_cast<uint32_t>(idx[1]);
            if (rv->mDimCount == 1 && static_cast<uint32_t>(refElem) < rv->mDims[0] && e >= rv->mDims[0]) {
                ReportScriptErrorText(107010, 1);
                return -1;
            }
            element = WrapAdd64(base, static_cast<int64_t>(e));
        } else if (count == rv->mDimCount + 1) {
            int64_t e = 0;
            if (CombineIndexes(rv, idx + 1, count - 1, &e) != 0) return -1;
            element = WrapAdd64(base, e);
        } else {
            ReportScriptErrorText(107020, 1);
            return -1;
        }
    } else {
        if (CombineIndexes(var, idx, count, &element) != 0) return -1;
    }
    RecordRef(lv.mVarId, element, 0);
    s_top = lv.mStackPos;
    return PushVariable(lv.mVarId, element, lv.mPrefix);
}

int32_t ExprVarRef(const uint8_t* p, uint32_t len)
{
    uint8_t prefix;
    int32_t id;
    if (!ReadVarPayload(p, len, &prefix, &id)) return ExprBadCode();
    RecordRef(id, 0, 1);
    if (!VarIdValid(id)) {
        ReportScriptErrorText(108010, 1);
        return -1;
    }
    return Push() ? 0 : ExprOutOfRoom();
}

ExprValue* Top()
{
    if (s_top <= 0) return nullptr;
    return &s_stack[s_top - 1];
}

int32_t ExprNegate(const uint8_t*, uint32_t)
{
    ExprValue* t = Top();
    if (!t) return ExprBadCode();
    if (RealArith()) t->mReal = -t->mReal; else t->mInt = WrapNeg64(t->mInt);
    return 0;
}

int32_t ExprToString(const uint8_t*, uint32_t)
{
    ExprValue* t = Top();
    if (!t) return ExprBadCode();
    if (t->mText) return 0;
    uint16_t slot = 0;
    char* dst = NewTextSlot(&slot);
    if (!dst) return -1;
    if (RealArith()) std::snprintf(dst, kExprTextSize, "%f", t->mReal);
    else std::snprintf(dst, kExprTextSize, "%lld", static_cast<long long>(t->mInt));
    t->mText = slot;
    t->mInt = 0;
    t->mReal = 0.0;
    return 0;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

int32_t ParseExprNumber(const char* s, bool realArith, int64_t* outInt, double* outReal)
{
    *outInt = 0;
    *outReal = 0.0;
    if (s[0] == '0' && s[1] == 'x') {
        uint64_t v = 0;
        int32_t digits = 0;
        for (const char* q = s + 2; IsHexDigit(*q); ++q) {
            char c = *q;
            uint32_t d = (c <= '9') ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
            v = (v << 4) | d;
            ++digits;
            if (digits > 16) return -1;
        }
        if (digits == 0) return -1;
        *outInt = static_cast<int64_t>(v);
        *outReal = static_cast<double>(*outInt);
        return 0;
    }
    bool dot = false;
    for (const char* q = s; *q; ++q) {
        char c = *q;
        if (c == '.') dot = true;
        else if (!(c >= '0' && c <= '9') && c != '-') return -2;
    }
    if (dot) {
        double d = std::strtod(s, nullptr);
        *outReal = d;
        *outInt = TruncToInt64(d);
    } else {
        long long v = std::strtoll(s, nullptr, 10);
        *outInt = static_cast<int64_t>(v);
        *outReal = static_cast<double>(*outInt);
    }
    (void)realArith;
    return 0;
}

namespace {

int32_t ExprToNumber(const uint8_t*, uint32_t)
{
    ExprValue* t = Top();
    if (!t) return ExprBadCode();
    if (!t->mText) return 0;
    int64_t i;
    double r;
    int32_t rc = ParseExprNumber(TextOf(*t), RealArith(), &i, &r);
    if (rc == -2) {
        ReportScriptErrorText(108210, 1);
        return -1;
    }
    if (rc != 0) return -1;
    t->mText = 0;
    t->mInt = RealArith() ? 0 : i;
    t->mReal = RealArith() ? r : 0.0;
    return 0;
}

// Pops the right operand; l and r point at the left (result) and the right.
bool PopPair(ExprValue** l, ExprValue** r)
{
    if (s_top < 2) return false;
    --s_top;
    *r = &s_stack[s_top];
    *l = &s_stack[s_top - 1];
    return true;
}

inline int64_t IntBinary(uint8_t op, int64_t a, int64_t b) { return ExprIntBinary(op, a, b); }

void SetNumber(ExprValue* l, int64_t i, double r)
{
    l->mText = 0;
    if (RealArith()) { l->mReal = r; l->mInt = 0; } else { l->mInt = i; l->mReal = 0.0; }
}
void SetTruth(ExprValue* l, bool b) { SetNumber(l, b ? 1 : 0, b ? 1.0 : 0.0); }

int32_t ExprAdd(const uint8_t*, uint32_t)
{
    ExprValue *l, *r;
    if (!PopPair(&l, &r)) return ExprBadCode();
    if (l->mText && r->mText) {
        char* dst = s_texts[l->mText];
        size_t a = std::strlen(dst);
        size_t b = std::strlen(s_texts[r->mText]);
        if (a + b < kExprTextSize) std::memcpy(dst + a, s_texts[r->mText], b + 1);
        return 0;   // a join of 4096 bytes or more leaves the left text
    }
    if (l->mText || r->mText) {
        ReportScriptErrorText(160010, 1);
        return -1;
    }
    SetNumber(l, IntBinary(kOpAdd, l->mInt, r->mInt), l->mReal + r->mReal);
    return 0;
}

template <int32_t kOp>
int32_t ExprArith(const uint8_t*, uint32_t)
{
    ExprValue *l, *r;
    if (!PopPair(&l, &r)) return ExprBadCode();
    bool real = RealArith();
    int64_t a = l->mInt, b = r->mInt;
    double x = l->mReal, y = r->mReal;
    switch (kOp) {
    case '-': SetNumber(l, IntBinary(kOp, a, b), x - y); break;
    case '*': SetNumber(l, IntBinary(kOp, a, b), x * y); break;
    case '/':
        if (real) SetNumber(l, 0, (y == 0.0 || std::isnan(y)) ? 0.0 : x / y);
        else SetNumber(l, IntBinary(kOp, a, b), 0.0);
        break;
    default:
        // Integer only; in real arithmetic the left operand stays.
        if (real) break;
        SetNumber(l, IntBinary(kOp, a, b), 0.0);
        break;
    }
    return 0;
}

bool NonZero(const ExprValue& v) { return RealArith() ? v.mReal != 0.0 : v.mInt != 0; }

int32_t ExprLogicalAnd(const uint8_t*, uint32_t)
{
    ExprValue *l, *r;
    if (!PopPair(&l, &r)) return ExprBadCode();
    SetTruth(l, NonZero(*l) && NonZero(*r));
    return 0;
}
int32_t ExprLogicalOr(const uint8_t*, uint32_t)
{
    ExprValue *l, *r;
    if (!PopPair(&l, &r)) return ExprBadCode();
    SetTruth(l, NonZero(*l) || NonZero(*r));
    return 0;
}

int32_t CompareEqual(bool wantEqual)
{
    ExprValue *l, *r;
    if (!PopPair(&l, &r)) return ExprBadCode();
    bool eq;
    if (l->mText && r->mText) eq = std::strcmp(s_texts[l->mText], s_texts[r->mText]) == 0;
    else if (l->mText || r->mText) {
        ReportScriptErrorText(160010, 1);
        return -1;
    } else eq = RealArith() ? l->mReal == r->mReal : l->mInt == r->mInt;
    SetTruth(l, eq == wantEqual);
    return 0;
}
int32_t ExprEqual(const uint8_t*, uint32_t) { return CompareEqual(true); }
int32_t ExprNotEqual(const uint8_t*, uint32_t) { return CompareEqual(false); }

template <int32_t kOp>
int32_t ExprOrder(const uint8_t*, uint32_t)
{
    ExprValue *l, *r;
    if (!PopPair(&l, &r)) return ExprBadCode();
    // Text operands compare their numeric fields (0); the result is a number.
    if (!RealArith()) {
        SetTruth(l, IntBinary(kOp, l->mInt, r->mInt) != 0);
        return 0;
    }
    int32_t c = (l->mReal > r->mReal) - (l->mReal < r->mReal);
    bool b = (kOp == '>') ? c > 0 : (kOp == '<') ? c < 0 : (kOp == 'Z') ? c >= 0 : c <= 0;
    SetTruth(l, b);
    return 0;
}

void ResetEvaluation(int32_t mode)
{
    s_mode = mode;
    s_top = 0;
    s_nextText = 1;
    s_level = 0;
    s_stack[0] = ExprValue{0, 0.0, 0};
    g_exprIndexCount = 0;
    RecordRef(0, 0, 0);
}

int32_t RunWithMode(int32_t mode, const uint8_t* code, uint32_t length)
{
    s_mode = mode;
    return RunExprCode(code, length);
}

int32_t CopyTextResult(char* buffer, int32_t rc)
{
    buffer[0] = '\0';
    if (rc != 0 || s_top <= 0 || !s_stack[0].mText) return 0;
    return static_cast<int32_t>(ClipSjisCopy(buffer, kExprTextSize, s_texts[s_stack[0].mText]));
}

// The two-operand operators of integer arithmetic.
bool IsQuickBinary(uint8_t op)
{
    switch (op) {
    case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpMod:
    case kOpBitAnd: case kOpBitOr: case kOpBitXor: case kOpLogicalAnd: case kOpLogicalOr:
    case kOpEqual: case kOpNotEqual: case kOpGreater: case kOpLess: case kOpGreaterEqual: case kOpLessEqual:
        return true;
    default:
        return false;
    }
}

constexpr int32_t kQuickDepth = 64;

// The evaluation in integer arithmetic of code made only of integer
// literals, scalar integer variables of the game and the integer operators
// (the common counters and conditions), leaving the evaluator's state as the
// general walk does. False, with nothing changed, for any other code or
// state: the general walk then runs it.
bool RunIntCodeQuick(const uint8_t* code, uint32_t length, int64_t* result)
{
    if (g_bExprRefOnly || !g_bExprVariablesOn) return false;
    int64_t st[kQuickDepth];
    int32_t top = 0;
    int32_t refId = 0;
    uint32_t pos = 0;
    while (pos < length) {
        if (length - pos < 3) return false;
        const uint8_t op = code[pos];
        const uint32_t plen = ReadLe16(code + pos + 1);
        if (plen > length - pos - 3) return false;
        const uint8_t* p = code + pos + 3;
        switch (op) {
        case kOpInt8:
        case kOpInt16:
        case kOpInt32:
        case kOpInt64: {
            const uint32_t bytes = op == kOpInt8 ? 1 : op == kOpInt16 ? 2 : op == kOpInt32 ? 4 : 8;
            if (plen < bytes || top >= kQuickDepth) return false;
            st[top++] = bytes == 1 ? static_cast<int8_t>(p[0])
                        : bytes == 2 ? static_cast<int16_t>(ReadLe16(p))
                        : bytes == 4 ? static_cast<int32_t>(ReadLe32(p))
                                     : static_cast<int64_t>(ReadLe64(p));
            break;
        }
        case kOpScalarVar: {
            if (plen < 3 || top >= kQuickDepth || RefPrefix(p[0])) return false;
            const int32_t id = ReadLe16(p + 1);
            if (!IsUserId(id) || !VarIdValid(id)) return false;
            const ScriptVariable* v = g_ppVariables[id];
            if (v->mType != kVarInt) return false;
            st[top++] = (v->mCount > 0 && v->mInts) ? v->mInts[0] : 0;
            refId = id;
            break;
        }
        case kOpComma:
            break;
        case kOpNegate:
            if (top < 1) return false;
            st[top - 1] = WrapNeg64(st[top - 1]);
            break;
        default:
            if (!IsQuickBinary(op) || top < 2) return false;
            --top;
            st[top - 1] = IntBinary(op, st[top - 1], st[top]);
            break;
        }
        pos += 3 + plen;
    }
    s_mode = kModeInt;
    s_level = 0;
    s_nextText = 1;
    s_top = top;
    s_stack[0] = ExprValue{top > 0 ? st[0] : 0, 0.0, 0};
    g_exprIndexCount = 0;
    RecordRef(refId, 0, 0);
    g_exprLastResult = 0;
    *result = s_stack[0].mInt;
    return true;
}

// One operand token of the quick form: an integer literal or a scalar
// variable of the game read by value.
bool QuickOperandOf(uint8_t op, const uint8_t* p, uint32_t plen, QuickOperand* o)
{
    switch (op) {
    case kOpInt8: if (plen < 1) return false; *o = {0, 0, static_cast<int8_t>(p[0])}; return true;
    case kOpInt16: if (plen < 2) return false; *o = {0, 0, static_cast<int16_t>(ReadLe16(p))}; return true;
    case kOpInt32: if (plen < 4) return false; *o = {0, 0, static_cast<int32_t>(ReadLe32(p))}; return true;
    case kOpInt64: if (plen < 8) return false; *o = {0, 0, static_cast<int64_t>(ReadLe64(p))}; return true;
    case kOpScalarVar:
        if (plen < 3 || RefPrefix(p[0]) || !IsUserId(ReadLe16(p + 1))) return false;
        *o = {1, static_cast<int32_t>(ReadLe16(p + 1)), 0};
        return true;
    default:
        return false;
    }
}

}  // namespace

bool CompileQuickExpr(const uint8_t* code, uint32_t length, QuickExpr* out)
{
    *out = QuickExpr{};
    uint32_t pos = 0;
    int32_t n = 0;       // tokens taken
    bool pending = false;   // an operand waits for its operator
    QuickOperand held{};
    while (pos < length) {
        if (length - pos < 3) return false;
        const uint8_t op = code[pos];
        const uint32_t plen = ReadLe16(code + pos + 1);
        if (plen > length - pos - 3) return false;
        const uint8_t* p = code + pos + 3;
        pos += 3 + plen;
        QuickOperand o;
        if (QuickOperandOf(op, p, plen, &o)) {
            if (n == 0) out->mFirst = o;
            else if (pending) return false;   // two operands in a row after the first
            else {
                held = o;
                pending = true;
            }
            ++n;
            continue;
        }
        if (n == 0 || out->mSteps >= kQuickSteps) return false;
        if (op == kOpNegate && !pending) {
            out->mOps[out->mSteps] = op;
            out->mArgs[out->mSteps++] = QuickOperand{2, 0, 0};
        } else if (IsQuickBinary(op) && pending) {
            out->mOps[out->mSteps] = op;
            out->mArgs[out->mSteps++] = held;
            pending = false;
        } else {
            return false;
        }
    }
    if (n == 0 || pending) return false;
    out->mUsable = 1;
    return true;
}

int32_t RunExprCode(const uint8_t* code, uint32_t length)
{
    ResetEvaluation(s_mode);
    int32_t rc = 0;
    uint32_t pos = 0;
    while (pos < length) {
        // A token must lie wholly inside the code.
        if (length - pos < 3) { rc = ExprBadCode(); break; }
        uint8_t op = code[pos];
        uint32_t plen = ReadLe16(code + pos + 1);
        if (plen > length - pos - 3) { rc = ExprBadCode(); break; }
        if (g_exprOps[op](code + pos + 3, plen) != 0) { rc = -1; break; }
        pos += 3 + plen;
    }
    if (rc != 0) s_stack[0] = ExprValue{0, 0.0, 0};
    g_exprLastResult = rc;
    return rc;
}


int64_t EvalExprInt(const uint8_t* code, uint32_t length)
{
    int64_t v;
    if (RunIntCodeQuick(code, length, &v)) return v;
    RunWithMode(kModeInt, code, length);
    return s_stack[0].mInt;
}
int64_t EvalExprRealToInt(const uint8_t* code, uint32_t length)
{
    RunWithMode(kModeReal, code, length);
    return TruncToInt64(s_stack[0].mReal);
}
double EvalExprIntToReal(const uint8_t* code, uint32_t length)
{
    int64_t v;
    if (RunIntCodeQuick(code, length, &v)) return static_cast<double>(v);
    RunWithMode(kModeInt, code, length);
    return static_cast<double>(s_stack[0].mInt);
}
double EvalExprReal(const uint8_t* code, uint32_t length)
{
    RunWithMode(kModeReal, code, length);
    return s_stack[0].mReal;
}
int32_t EvalExprString(char* buffer, const uint8_t* code, uint32_t length)
{
    return CopyTextResult(buffer, RunWithMode(kModeIntText, code, length));
}
int32_t EvalExprStringReal(char* buffer, const uint8_t* code, uint32_t length)
{
    return CopyTextResult(buffer, RunWithMode(kModeRealText, code, length));
}

const ExprEvalTable g_exprEval = {
    {nullptr, EvalExprInt, EvalExprRealToInt, EvalExprInt, EvalExprRealToInt},
    {nullptr, EvalExprIntToReal, EvalExprReal, EvalExprIntToReal, EvalExprReal},
    {nullptr, EvalExprReal, EvalExprReal, EvalExprReal, EvalExprReal},
    {nullptr, EvalExprString, EvalExprString, EvalExprString, EvalExprStringReal},
};

void InstallExprOpcodes(int32_t enableVariables)
{
    for (auto& h : g_exprOps) h = ExprBadOpcode;
    g_exprOps[kOpString] = ExprStringLiteral;
    g_exprOps[kOpInt8] = ExprInt8;
    g_exprOps[kOpInt16] = ExprInt16;
    g_exprOps[kOpInt32] = ExprInt32;
    g_exprOps[kOpInt64] = ExprInt64;
    g_exprOps[kOpReal] = ExprRealLiteral;
    g_bExprVariablesOn = enableVariables ? 1 : 0;
    g_exprOps[kOpScalarVar] = enableVariables ? ExprScalarVar : ExprVarDisabled;
    g_exprOps[kOpArrayVar] = enableVariables ? ExprArrayVar : ExprVarDisabled;
    g_exprOps[kOpVarRef] = enableVariables ? ExprVarRef : ExprVarDisabled;
    g_exprOps[kOpIndexClose] = ExprIndexClose;
    g_exprOps[kOpComma] = ExprNop;
    g_exprOps[kOpNegate] = ExprNegate;
    g_exprOps[kOpToString] = ExprToString;
    g_exprOps[kOpToNumber] = ExprToNumber;
    g_exprOps[kOpAdd] = ExprAdd;
    g_exprOps[kOpSub] = ExprArith<'-'>;
    g_exprOps[kOpMul] = ExprArith<'*'>;
    g_exprOps[kOpDiv] = ExprArith<'/'>;
    g_exprOps[kOpMod] = ExprArith<'%'>;
    g_exprOps[kOpBitAnd] = ExprArith<'A'>;
    g_exprOps[kOpBitOr] = ExprArith<'O'>;
    g_exprOps[kOpBitXor] = ExprArith<'^'>;
    g_exprOps[kOpLogicalAnd] = ExprLogicalAnd;
    g_exprOps[kOpLogicalOr] = ExprLogicalOr;
    g_exprOps[kOpEqual] = ExprEqual;
    g_exprOps[kOpNotEqual] = ExprNotEqual;
    g_exprOps[kOpGreater] = ExprOrder<'>'>;
    g_exprOps[kOpLess] = ExprOrder<'<'>;
    g_exprOps[kOpGreaterEqual] = ExprOrder<'Z'>;
    g_exprOps[kOpLessEqual] = ExprOrder<'S'>;
}

namespace {
// The table is usable before start-up installs it (tests, tools).
struct ExprOpsInit {
    ExprOpsInit() { InstallExprOpcodes(1); }
} s_exprOpsInit;
}  // namespace
