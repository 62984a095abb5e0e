// Argument fetching: evaluates each parameter of the current instruction into
// the process-wide slots and applies its range check.
#include "vm/command_args.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "include/game_window.h"
#include "include/safe_math.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "shell/messages.h"
#include "vm/arg_plans.h"
#include "vm/expr.h"
#include "vm/project_files.h"

uint8_t g_argSlotOfId[kMaxParamIds];
int32_t g_argId[kMaxArgSlots];
int32_t g_argExprKind[kMaxArgSlots];
int32_t g_argOp[kMaxArgSlots];
int32_t g_argLen[kMaxArgSlots];
int32_t g_argOffset[kMaxArgSlots];
int64_t g_argInt[kMaxArgSlots];
char* g_argStr[kMaxArgSlots];
const uint8_t* g_argCode[kMaxArgSlots];
int32_t g_argVarId[kMaxArgSlots];
int64_t g_argVarIndex[kMaxArgSlots];
uint8_t g_argVarFlag[kMaxArgSlots];
int32_t g_curArgCount = 0;
const ArgPlan* g_pCurArgPlans = nullptr;

namespace {

struct CheckRange {
    int32_t mMin;
    int32_t mMax;
};
// Ranges of checks 3..23 (tested as an unsigned distance on the low 32 bits).
constexpr CheckRange kRanges[kArgCheckCount] = {
    {0, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {0, 4}, {0, 8}, {1, 8},
    {0, 15}, {0, 18}, {0, 256}, {1, 256}, {0, 512}, {0, 1024}, {1, 1024}, {128, 1024}, {0, 2048}, {1, 2048},
    {0, 8192}, {1, 8192}, {16, 8192}, {128, 8192}, {-1, 0xFFFFFF}, {0, 0xFFFFFF}, {0, 0}, {0, 0}, {0, 3},
};

const char* CmdName(int32_t command)
{
    const char* s = (command >= 0 && command < kCommandCount) ? g_ppCmdNames[command] : nullptr;
    return s ? s : "";
}
const char* ParamName(int32_t command, int32_t id)
{
    if (command < 0 || command >= kCommandCount || !g_pppCmdParamNames[command]) return "";
    if (id < 0 || id >= g_anCmdParamCount[command]) return "";
    const char* s = g_pppCmdParamNames[command][id];
    return s ? s : "";
}

int32_t RangeFailure(int32_t command, int32_t id, int64_t value, int32_t number, int64_t min, int64_t max, int32_t extra)
{
    const char* cmd = CmdName(command);
    const char* prm = ParamName(command, id);
    switch (extra) {
    case 0: ReportScriptError(number, 1, cmd, prm, value); break;
    case 1: ReportScriptError(number, 1, cmd, prm, value, min); break;
    case 2: ReportScriptError(number, 1, cmd, prm, value, min, max); break;
    default: ReportScriptError(number, 1, cmd, prm, value, static_cast<int64_t>(3)); break;
    }
    return -1;
}

int32_t MainWindowExtent(bool width)
{
    const GameWindow* w = g_apWindows[0];
    if (!w) return 0;
    return width ? w->mGameWidth : w->mGameHeight;
}

}  // namespace

// 0 when the value passes the check, -1 after its message.
int32_t ApplyArgCheck(int32_t command, int32_t id, int32_t check, int64_t value)
{
    uint32_t low = static_cast<uint32_t>(value);
    switch (check) {
    case kCheckNone: return 0;
    case kCheckNonNegative:
        return value >= 0 ? 0 : RangeFailure(command, id, value, 101010, 0, 0, 1);
    case kCheckPositive:
        return value >= 1 ? 0 : RangeFailure(command, id, value, 101010, 1, 0, 1);
    case kCheckColourOrNone:
        return low + 1u <= 0x1000000u ? 0 : RangeFailure(command, id, value, 101020, 0, 0, 0);
    case kCheckColour:
        return low <= 0xFFFFFFu ? 0 : RangeFailure(command, id, value, 101030, 0, 0, 0);
    case kCheck0To3Whole:
        if (value < 0) return RangeFailure(command, id, value, 101220, 0, 0, 0);
        if (value > 3) return RangeFailure(command, id, value, 101210, 0, 0, 3);
        return 0;
    case kCheckGameX:
    case kCheckGameY: {
        int64_t max = static_cast<int64_t>(MainWindowExtent(check == kCheckGameX)) - 1;
        // max below 0 (no main window yet): nothing is inside.
        if (max >= 0 && low <= static_cast<uint32_t>(max)) return 0;
        return RangeFailure(command, id, value, 101000, 0, max, 2);
    }
    default:
        if (check < 0 || check >= kArgCheckCount) return 0;
        {
            const CheckRange r = kRanges[check];
            uint32_t dist = low - static_cast<uint32_t>(r.mMin);
            if (dist <= static_cast<uint32_t>(r.mMax - r.mMin)) return 0;
            return RangeFailure(command, id, value, 101000, r.mMin, r.mMax, 2);
        }
    }
}

namespace {
inline void ClearSlotMap()
{
    // Only ids of slots 1..g_curArgCount can be set: every fetch records the
    // id of a slot before it enters the slot into the map.
    const int32_t count = g_curArgCount < kMaxArgSlots ? g_curArgCount : kMaxArgSlots - 1;
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t id = g_argId[i];
        if (id >= 0 && id < kMaxParamIds) g_argSlotOfId[id] = 0;
    }
    g_curArgCount = 0;
    g_pCurArgPlans = nullptr;
}
}  // namespace

void ClearArgSlotMap() { ClearSlotMap(); }

namespace {

// Slot i takes a parameter's record, its code (null: none) and no value yet.
// The record is read whole before the first store: the byte stores may alias
// anything, and would make every later field be read again.
inline void SetSlotRecord(int32_t i, const ParamRecord& record, const uint8_t* code)
{
    const ParamRecord p = record;
    g_argId[i] = p.mId;
    g_argExprKind[i] = p.mExprKind;
    g_argOp[i] = p.mOp;
    g_argLen[i] = static_cast<int32_t>(p.mLen);
    g_argOffset[i] = static_cast<int32_t>(p.mOffset);
    g_argInt[i] = 0;
    g_argCode[i] = code;
    g_argVarId[i] = 0;
    g_argVarIndex[i] = 0;
    g_argVarFlag[i] = 0;
    g_argSlotOfId[p.mId] = static_cast<uint8_t>(i);
}

// Fills slot i from one parameter: evaluates it by its kind and applies its
// range check. 0, or -1 after a reported failure.
inline int32_t FillArgSlot(int32_t command, int32_t i, const ParamRecord& p, uint8_t kind, uint8_t check,
                           const uint8_t* code, bool callForm, const ArgPlan* plan)
{
    SetSlotRecord(i, p, nullptr);
    if (kind == kArgNumber || kind == kArgString) {
        if (kind == kArgString) {
            if (!g_argStr[i]) {
                g_argStr[i] = static_cast<char*>(std::malloc(kArgTextSize));
                if (!g_argStr[i]) {
                    ReportScriptErrorText(100010, 1);
                    return -1;
                }
            }
            g_argStr[i][0] = '\0';
        }
        if (code) {
            if (callForm && kind == kArgString) {
                // Whatever the kind byte says: it may hold the resolved label.
                g_exprEval.mString[kExprIntText](g_argStr[i], code, p.mLen);
            } else {
                if (p.mExprKind < 1 || p.mExprKind > 4) {
                    ReportScriptErrorText(900030, 1);
                    return -1;
                }
                if (kind == kArgNumber) {
                    int64_t v;
                    g_argInt[i] = plan && QuickPlanInt(*plan, &v) ? v : g_exprEval.mInt[p.mExprKind](code, p.mLen);
                } else {
                    g_exprEval.mString[p.mExprKind](g_argStr[i], code, p.mLen);
                }
            }
            // A failure without a message leaves the defined value.
            if (ExprFailureStops()) return -1;
            g_argVarId[i] = g_exprVarId;
            g_argVarIndex[i] = g_exprVarIndex;
            g_argVarFlag[i] = g_exprVarFlag;
        }
    } else {
        g_argCode[i] = code;
    }
    if (check != kCheckNone && ApplyArgCheck(command, p.mId, check, g_argInt[i]) != 0) return -1;
    return 0;
}

}  // namespace

int32_t DecodeCommandArgs(int32_t command, bool callForm)
{
    ClearSlotMap();
    const TaskRecord* t = g_pCurTask;
    if (!t || !t->mParamCounts || g_curIp < 0 || g_curIp >= t->mInstrCount) return 0;
    if (command < 0 || command >= kCommandCount) {
        ReportErrorText(900050, 1);
        return -1;
    }
    // The parameters as decoded when the file loaded.
    int32_t planned = 0;
    bool codeOnly = false;
    if (const ArgPlan* plan = CurrentArgPlans(t, command, &planned, &codeOnly)) {
        g_curArgCount = planned;
        g_pCurArgPlans = plan;
        const bool exprOk = !callForm || t->mExpr;
        if (codeOnly) {
            // Every parameter only located (the most common case: an
            // assignment): nothing here can change the task's tables.
            const uint8_t* const expr = t->mExpr;
            for (int32_t i = 1; i <= planned; ++i) {
                const ArgPlan& a = plan[i - 1];
                SetSlotRecord(i, a.mRec, a.mHasCode && exprOk ? expr + a.mRec.mOffset : nullptr);
            }
            return 0;
        }
        for (int32_t i = 1; i <= planned; ++i) {
            const ArgPlan& a = plan[i - 1];
            const uint8_t kind = a.mKind;
            const uint8_t check = a.mCheck;
            const uint8_t* code = a.mHasCode && exprOk ? t->mExpr + a.mRec.mOffset : nullptr;
            if (kind == kArgCode && check == kCheckNone) {
                // Only located: the handler evaluates it.
                SetSlotRecord(i, a.mRec, code);
                continue;
            }
            if (FillArgSlot(command, i, a.mRec, kind, check, code, callForm, &a) != 0) return -1;
        }
        return 0;
    }
    int32_t count = t->mParamCounts[g_curIp];
    const uint8_t* rec = t->mFirstParams[g_curIp];
    // An instruction has at most 99 parameters (slots 1..99).
    if (count >= kMaxArgSlots) {
        ReportScriptErrorText(900030, 1);
        return -1;
    }
    g_curArgCount = count;
    const uint8_t* checks = g_ppCmdParamChecks[command];
    for (int32_t i = 1; i <= count; ++i, rec += kParamRecordSize) {
        ParamRecord p = ReadParamRecord(rec);
        // The id must have a place in the slot map (every id a record can
        // hold has one) and in the command's definition.
        static_assert(kMaxParamIds > std::numeric_limits<decltype(p.mId)>::max());
        if (p.mId >= g_anCmdParamCount[command] || !g_ppCmdParamKinds[command]) {
            ReportScriptErrorText(900030, 1);
            return -1;
        }
        // A resolved jump target carries a label index, not code.
        bool hasCode = RangeInside(p.mOffset, p.mLen, t->mExprSize) && (!callForm || t->mExpr);
        const uint8_t* code = hasCode ? t->mExpr + p.mOffset : nullptr;
        if (FillArgSlot(command, i, p, g_ppCmdParamKinds[command][p.mId], checks ? checks[p.mId] : static_cast<uint8_t>(kCheckNone), code,
                        callForm, nullptr) != 0)
            return -1;
    }
    return 0;
}

int32_t FetchCommandArgs(int32_t command) { return DecodeCommandArgs(command, false); }

const char* CommandParamName(int32_t command, int32_t id) { return ParamName(command, id); }

int64_t ApplyArgOp(int32_t op, int64_t current, int64_t value)
{
    switch (op) {
    case kArgOpSet: return value;
    case kArgOpAdd: return WrapAdd64(current, value);
    case kArgOpSub: return WrapSub64(current, value);
    case kArgOpMul: return WrapMul64(current, value);
    case kArgOpDiv: return value == 0 ? current : SafeDiv64(current, value);
    default: return current;
    }
}

int64_t ApplyArgOpClamped(int32_t op, int64_t current, int64_t value, int64_t min, int64_t max)
{
    int64_t r;
    switch (op) {
    case kArgOpSet: return value;
    case kArgOpAdd: r = WrapAdd64(current, value); return r > max ? max : r;
    case kArgOpSub: r = WrapSub64(current, value); return r < min ? min : r;
    case kArgOpMul: r = WrapMul64(current, value); break;
    case kArgOpDiv:
        if (value == 0) return current;
        r = SafeDiv64(current, value);
        break;
    default: return current;
    }
    return r < min ? min : (r > max ? max : r);
}

int64_t ApplyArgOpMin(int32_t op, int64_t current, int64_t value, int64_t min)
{
    int64_t r;
    switch (op) {
    case kArgOpSet: return value;
    case kArgOpAdd: return WrapAdd64(current, value);
    case kArgOpSub: r = WrapSub64(current, value); break;
    case kArgOpMul: r = WrapMul64(current, value); break;
    case kArgOpDiv:
        if (value == 0) return current;
        r = SafeDiv64(current, value);
        break;
    default: return current;
    }
    return r < min ? min : r;
}
