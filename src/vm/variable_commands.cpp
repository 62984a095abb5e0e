// Variable commands: definitions, assignment (user and writable system
// variables), variable information, re-initialisation, array resizing and
// the text-file load.
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/safe_math.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "vm/arg_plans.h"
#include "vm/data_commands.h"
#include "vm/expr.h"
#include "vm/message_text.h"
#include "vm/project_files.h"
#include "vm/system_variables.h"
#include "shell/input.h"
#include "windows/file_list.h"
#include "windows/window_proc.h"

namespace {

// Work buffers of the text evaluations (one instruction runs at a time).
char s_work[kExprTextSize];
// A second buffer is needed where two texts must exist at once: in an append, CmdAssign evaluates
// the new text here and builds the joined text in s_work.
char s_work2[kExprTextSize];

// The code of the parameter in slot k (1-based), or null.
const uint8_t* SlotCode(int32_t k) { return (k >= 1 && k <= g_curArgCount) ? g_argCode[k] : nullptr; }
// Reads the length without checking k, so callers first make sure that SlotCode(k) is not null.
uint32_t SlotLen(int32_t k) { return static_cast<uint32_t>(g_argLen[k]); }
int32_t SlotKind(int32_t k)
{
    // A kind outside 1 to 4 falls back to kExprInt, so the result can index the evaluator tables
    // directly.
    int32_t kind = g_argExprKind[k];
    return (kind >= 1 && kind <= 4) ? kind : kExprInt;
}

// A missing slot counts as 0. Otherwise the prepared plan is tried first, and the full evaluator
// runs only when there is no plan or the plan gives no value.
int64_t EvalSlotInt(int32_t k)
{
    const uint8_t* c = SlotCode(k);
    if (!c) return 0;
    // A slot with code is one the fetch located: its plan, when there are
    // plans, is the (k - 1)th.
    int64_t v;
    // Plans are 0-based while slots are 1-based: slot 2 uses plan 1.
    if (g_pCurArgPlans && QuickPlanInt(g_pCurArgPlans[k - 1], &v)) return v;
    return g_exprEval.mInt[SlotKind(k)](c, SlotLen(k));
}
// alwaysReal selects between two evaluator tables. Both are indexed by the slot's kind, and a
// missing slot gives 0.0.
double EvalSlotReal(int32_t k, bool alwaysReal)
{
    const uint8_t* c = SlotCode(k);
    if (!c) return 0.0;
    return alwaysReal ? g_exprEval.mRealAlways[SlotKind(k)](c, SlotLen(k)) : g_exprEval.mReal[SlotKind(k)](c, SlotLen(k));
}
// Evaluates slot k as a text into buffer (kExprTextSize bytes); returns its length.
size_t EvalSlotText(int32_t k, char* buffer, int32_t kind)
{
    // Emptied before the slot is looked up, so a missing parameter yields "" and not the text of
    // an earlier evaluation.
    buffer[0] = '\0';
    const uint8_t* c = SlotCode(k);
    if (!c) return 0;
    // The kind comes from the caller and is not clamped here: pass SlotKind(k) or one of the
    // evaluator kinds.
    g_exprEval.mString[kind](buffer, c, SlotLen(k));
    // Ends the buffer in its last byte, so the strlen below cannot run past it.
    buffer[kExprTextSize - 1] = '\0';
    return std::strlen(buffer);
}
// A value evaluation that failed with a report stops the command; one that
// failed without a message has left the defined value 0, 0.0 or "".
bool EvalFailed() { return ExprFailureStops(); }
// The reference evaluation of a target or a name: -1 after a reported
// failure, 0 when it failed without a message (nothing is named, nothing
// stored), 1 when it named a variable.
int32_t EvalReference()
{
    // Call this right after the reference was evaluated: it reads the global result of the last
    // evaluation, which the next one replaces.
    if (g_exprLastResult == 0) return 1;
    return ExprFailureStops() ? -1 : 0;
}

// A reference in an element index: id x 2^32 + element.
int32_t RefId(int64_t ref) { return static_cast<int32_t>(static_cast<uint64_t>(ref) >> 32); }
// Example: the reference 21474836482 is 5 x 2^32 + 2, so RefId gives 5 and RefElem gives 2. The
// low half is read as a signed 32-bit number.
int64_t RefElem(int64_t ref) { return static_cast<int32_t>(ref); }

// The call frame of the current level, or null.
CallFrame* CurrentFrame()
{
    // The depth is range-checked before it indexes mFrames. The frame pointer itself may still be
    // null, so callers test the result.
    TaskRecord* t = g_pCurTask;
    if (!t || t->mCallDepth < 0 || t->mCallDepth >= kMaxCallDepth) return nullptr;
    return t->mFrames[t->mCallDepth];
}

// Computes the new value of an integer element from its current one. An operator outside 0 to 8
// leaves the value as it was.
int64_t ApplyIntOp(int32_t op, int64_t cur, int64_t value)
{
    switch (op) {
    case 0: return value;
    case 1: return WrapAdd64(cur, value);
    case 2: return WrapSub64(cur, value);
    case 3: return WrapMul64(cur, value);
    // A zero divisor keeps the current value instead of failing: 7 divided by 0 stays 7. The
    // remainder below follows the same rule.
    case 4: return value == 0 ? cur : SafeDiv64(cur, value);
    case 5: return value == 0 ? cur : SafeMod64(cur, value);
    case 6: return cur & value;
    case 7: return cur | value;
    case 8: return cur ^ value;
    default: return cur;
    }
}

// ---------------------------------------------------------------------------
// Definitions (commands 50, 25, 92).

int32_t DefineVariable(int32_t command, uint8_t type)
{
    // Shared body of the three definition commands. The name is evaluated as a reference, its
    // index list becomes the dimensions, the initial value is evaluated, and only then is the
    // record changed and its storage allocated.
    if (FetchCommandArgs(command) != 0) return -1;
    const uint8_t* nameCode = SlotCode(1);
    if (!nameCode) return 0;
    // Definition mode: the reference and its index list, no bounds check.
    g_bExprRefOnly = 1;
    g_exprEval.mInt[SlotKind(1)](nameCode, SlotLen(1));
    // The flag is global, so it must be cleared before the initial value is evaluated, which is an
    // ordinary evaluation.
    g_bExprRefOnly = 0;
    if (int32_t named = EvalReference(); named <= 0) return named;
    int32_t id = g_exprVarId;
    ScriptVariable* v = VarRecord(id);
    // Ids below kFirstUserVariable belong to system variables, which a script cannot define.
    if (!v || id < kFirstUserVariable) {
        ReportScriptErrorText(108010, 1);
        return -1;
    }
    // The count is held within 0 to kMaxVarDims, the size of both the local copy and mDims.
    int32_t count = g_exprIndexCount;
    if (count < 0) count = 0;
    if (count > kMaxVarDims) count = kMaxVarDims;
    // The index list lives in evaluator globals. The copy keeps the dimensions intact while the
    // initial value is evaluated.
    int64_t indexes[kMaxVarDims];
    for (int32_t j = 0; j < count; ++j) indexes[j] = g_exprIndexValues[j];
    // The initial value (evaluating it may start a new index list).
    int64_t intValue = 0;
    double realValue = 0.0;
    size_t textLen = 0;
    if (type == kVarInt) intValue = EvalSlotInt(2);
    else if (type == kVarReal) realValue = EvalSlotReal(2, false);
    else textLen = EvalSlotText(2, s_work, kExprIntText);
    // Without a second parameter nothing was evaluated, so the last result says nothing about the
    // value and the default 0, 0.0 or "" stands.
    if (SlotCode(2) && EvalFailed()) return -1;
    // The allocators get only the id and the value, so the dimensions must be in the record before
    // they are called. Unused dimensions are set to 0.
    v->mDimCount = static_cast<uint8_t>(count);
    for (int32_t j = 0; j < kMaxVarDims; ++j) v->mDims[j] = j < count ? static_cast<uint32_t>(indexes[j]) : 0;
    if (type == kVarInt) return AllocVarInts(id, intValue);
    if (type == kVarReal) return AllocVarReals(id, realValue);
    return AllocVarStrings(id, s_work, textLen);
}

// ---------------------------------------------------------------------------
// Assignment to system variables.

int32_t AssignSystemInt(int32_t id, int64_t index, int32_t op, int64_t value)
{
    // Writes one integer system variable by its id. Ids that neither the switch nor the ranges
    // below accept are reported as error 101150.
    switch (id) {
    case 15: {
        // The count never names more names than the list holds.
        int32_t n = static_cast<int32_t>(value);
        // A negative count, or a missing list, becomes 0. With 5 names in the list, a value of 9
        // stays at 5 and a value of 3 shortens it to 3.
        if (!g_apszFileList || n < 0) n = 0;
        if (n > g_nFileListCount) n = g_nFileListCount;
        g_nFileListCount = n;
        return 0;
    }
    case 50: {
        // The index is a packed reference to another variable's element, so the assignment is
        // passed on to that user variable. It must exist and be of integer type, or error 108230
        // is reported.
        int32_t rid = RefId(index);
        const ScriptVariable* rv = rid >= kFirstUserVariable ? VarRecord(rid) : nullptr;
        if (!rv || rv->mType != kVarInt) {
            ReportScriptErrorText(108230, 1);
            return -1;
        }
        if (op >= 0 && op < kElemOpCount) g_intElemOps[op](rid, RefElem(index), value);
        return 0;
    }
    case 53: {
        CallFrame* f = CurrentFrame();
        // Arguments are numbered from 1. An index outside the array, or beyond the count the frame
        // holds for integers, is ignored without an error.
        if (!f || index < 1 || index > kTaskArgCount || index > f->mListCount[0]) return 0;
        f->mArgInt[index] = ApplyIntOp(op, f->mArgInt[index], value);
        return 0;
    }
    // The window procedure's values.
    case 117: g_nMaximizeRequest = static_cast<uint8_t>(value); return 0;
    case 118: g_nMinimizeRequest = static_cast<uint8_t>(value); return 0;
    case 119: g_bCloseRequest = static_cast<uint8_t>(value); return 0;
    case 120: g_nCaptionDoubleClick = static_cast<uint8_t>(value); return 0;
    case 132: g_llMenuCommand = value; return 0;
    case 145: g_nLastKeyDown = static_cast<int32_t>(value); return 0;
    case 146: g_nLastMouseButton = static_cast<int32_t>(value); return 0;
    default:
        break;
    }
    // Ids 145 and 146 were handled in the switch, which is why the range resumes at 147. An index
    // that maps to no key is ignored and still counts as success.
    if (id == 144 || (id >= 147 && id <= 280)) {
        if (id == 144 && index <= 0) return 0;
        int32_t key = SysVarKeyIndex(id, index);
        if (key >= 0) StoreInputSlot(key, value);
        return 0;
    }
    if (id >= 281 && id <= 414) {
        // Press counts, by a key index within the 1024 key states.
        const int32_t key = SysVarKeyIndex(id, index);
        if (key >= 0) g_anKeyPressCount[key] = value;
        return 0;
    }
    ReportScriptErrorText(101150, 1);
    return -1;
}

int32_t AssignSystemReal(int32_t id, int64_t index, int32_t op, double value)
{
    // The real counterpart of AssignSystemInt: id 51 writes through a packed reference and id 54
    // writes a real argument of the current call frame.
    switch (id) {
    case 51: {
        int32_t rid = RefId(index);
        const ScriptVariable* rv = rid >= kFirstUserVariable ? VarRecord(rid) : nullptr;
        if (!rv || rv->mType != kVarReal) {
            ReportScriptErrorText(108230, 1);
            return -1;
        }
        SetVarReal(rid, RefElem(index), value);
        return 0;
    }
    case 54: {
        CallFrame* f = CurrentFrame();
        // Real arguments have their own count, mListCount[1], apart from the integer count in
        // mListCount[0].
        if (!f || index < 1 || index > kTaskArgCount || index > f->mListCount[1]) return 0;
        double& e = f->mArgReal[index];
        switch (op) {
        case 0: e = value; break;
        case 1: e += value; break;
        case 2: e -= value; break;
        case 3: e *= value; break;
        // NaN passes the test against 0.0, so value == value is needed to reject it. In both cases
        // the element keeps its value.
        case 4: if (value != 0.0 && value == value) e /= value; break;
        default: break;
        }
        return 0;
    }
    default:
        ReportScriptErrorText(101150, 1);
        return -1;
    }
}

int32_t AssignSystemString(int32_t id, int64_t index, const char* text)
{
    // Text targets: an element named by a packed reference, the message text in two forms, and two
    // path buffers of kObjectPathBytes.
    switch (id) {
    case 52: {
        int32_t rid = RefId(index);
        const ScriptVariable* rv = rid >= kFirstUserVariable ? VarRecord(rid) : nullptr;
        if (!rv || rv->mType != kVarString) {
            ReportScriptErrorText(108230, 1);
            return -1;
        }
        SetVarString(rid, RefElem(index), text);
        return 0;
    }
    case 122: SetMessageTextBytes(text); return 0;
    case 123: SetMessageTextCodes(text); return 0;
    // A path longer than its buffer is cut at a character boundary.
    case 128: ClipSjisCopy(g_szLayerPath, kObjectPathBytes, text); return 0;
    case 131: ClipSjisCopy(g_szMenuPath, kObjectPathBytes, text); return 0;
    default:
        ReportScriptErrorText(101150, 1);
        return -1;
    }
}

// An integer result: an element outside the output stores nothing and is no
// failure; a string output is refused (101140) and fails.
int32_t StoreResult(int32_t id, int64_t index, int64_t value)
{
    // The type is checked first because the value is stored as an integer. An id without a record
    // is not refused here and goes on to SetVarInt.
    const ScriptVariable* v = VarRecord(id);
    if (v && v->mType == kVarString) {
        ReportScriptErrorText(101140, 1);
        return -1;
    }
    SetVarInt(id, index, value);
    return 0;
}

// ---------------------------------------------------------------------------
// Array element moves.

void ClearElement(ScriptVariable* v, int64_t i)
{
    // Resets one element in place. A text is cut to length 0 but keeps its buffer and recorded
    // size. The index is not checked, so callers pass one inside mCount.
    if (v->mType == kVarInt && v->mInts) v->mInts[i] = 0;
    else if (v->mType == kVarReal && v->mReals) v->mReals[i] = 0.0;
    else if (v->mType == kVarString && v->mStrs && v->mStrs[i]) v->mStrs[i][0] = '\0';
}

// Moves element from to element to (texts by pointer, with their sizes).
void RotateElements(ScriptVariable* v, int64_t first, int64_t last, bool up)
{
    // Shifts the elements from first to last by one place, upwards or downwards. For numbers this
    // is a plain shift: the vacated end keeps a stale copy that the caller clears. With 1 2 3 4,
    // first 1 and last 3, up gives 1 2 2 3 and down gives 1 3 4 4.
    if (first >= last) return;
    if (v->mType == kVarInt && v->mInts) {
        if (up) std::memmove(v->mInts + first + 1, v->mInts + first, static_cast<size_t>(last - first) * sizeof(int64_t));
        else std::memmove(v->mInts + first, v->mInts + first + 1, static_cast<size_t>(last - first) * sizeof(int64_t));
    } else if (v->mType == kVarReal && v->mReals) {
        if (up) std::memmove(v->mReals + first + 1, v->mReals + first, static_cast<size_t>(last - first) * sizeof(double));
        else std::memmove(v->mReals + first, v->mReals + first + 1, static_cast<size_t>(last - first) * sizeof(double));
    } else if (v->mType == kVarString && v->mStrs && v->mStrCaps) {
        // A rotation keeps every text buffer owned exactly once.
        size_t n = static_cast<size_t>(last - first);
        if (up) {
            // The memmove overwrites the last pointer, so it is saved with its size and put into
            // the vacated first place. Otherwise that buffer would be lost and another one would
            // be listed twice, and later freed twice.
            char* s = v->mStrs[last];
            uint32_t c = v->mStrCaps[last];
            std::memmove(v->mStrs + first + 1, v->mStrs + first, n * sizeof(char*));
            std::memmove(v->mStrCaps + first + 1, v->mStrCaps + first, n * sizeof(uint32_t));
            v->mStrs[first] = s;
            v->mStrCaps[first] = c;
        } else {
            // The mirror case: the first buffer would be overwritten, so it moves to the last
            // place, where the caller empties it.
            char* s = v->mStrs[first];
            uint32_t c = v->mStrCaps[first];
            std::memmove(v->mStrs + first, v->mStrs + first + 1, n * sizeof(char*));
            std::memmove(v->mStrCaps + first, v->mStrCaps + first + 1, n * sizeof(uint32_t));
            v->mStrs[last] = s;
            v->mStrCaps[last] = c;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

int32_t CountVarElements(int32_t id)
{
    // Recomputes the element count from the record and stores it in mCount. If the count is
    // refused, an error is reported and mCount keeps its previous value.
    ScriptVariable* v = VarRecord(id);
    if (!v) return -1;
    // The cast to a const pointer picks the overload that takes a record. That one returns the
    // count, while this one returns a status.
    int64_t n = CountVarElements(static_cast<const ScriptVariable*>(v));
    if (n < 0) {
        ReportScriptError(101100, 1, static_cast<int64_t>(kMaxVarElements));
        return -1;
    }
    if (n == 0) {
        ReportScriptErrorText(101110, 1);
        return -1;
    }
    v->mCount = n;
    return 0;
}

// Changes the element count and keeps the leading elements. Going from 3 to 5 keeps 3 and adds two
// that are 0, 0.0 or ""; going from 5 to 3 keeps 3 and drops two. The new storage is allocated
// before the old is released.
int32_t ResizeArray(int32_t id, int64_t newCount)
{
    ScriptVariable* v = VarRecord(id);
    if (!v || newCount <= 0) return -1;
    if (newCount > kMaxVarElements) {
        ReportScriptError(101100, 1, static_cast<int64_t>(kMaxVarElements));
        return -1;
    }
    int64_t old = v->mCount;
    int64_t keep = old < newCount ? old : newCount;
    size_t n = static_cast<size_t>(newCount);
    if (v->mType == kVarInt || v->mType == kVarReal) {
        size_t each = v->mType == kVarInt ? sizeof(int64_t) : sizeof(double);
        // Zeroed memory already reads as 0 and 0.0, so the added elements need no further setup.
        void* fresh = std::calloc(n, each);
        if (!fresh) {
            ReportScriptErrorText(100010, 1);
            return -1;
        }
        void* from = v->mType == kVarInt ? static_cast<void*>(v->mInts) : static_cast<void*>(v->mReals);
        if (from && keep > 0) std::memcpy(fresh, from, static_cast<size_t>(keep) * each);
        std::free(from);
        if (v->mType == kVarInt) v->mInts = static_cast<int64_t*>(fresh);
        else v->mReals = static_cast<double*>(fresh);
    } else if (v->mType == kVarString) {
        // Only the added elements get new one-byte empty texts at first. The kept ones are filled
        // in later by moving the old pointers over.
        char** strs = static_cast<char**>(std::calloc(n, sizeof(char*)));
        uint32_t* caps = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
        bool ok = strs && caps;
        for (int64_t i = keep; ok && i < newCount; ++i) {
            strs[i] = static_cast<char*>(std::calloc(1, 1));
            caps[i] = 1;
            ok = strs[i] != nullptr;
        }
        // The loop stops at the first failed allocation. The slots it did not reach are still null
        // from calloc, which free accepts. The variable itself has not been touched yet.
        if (!ok) {
            if (strs)
                for (int64_t i = keep; i < newCount; ++i) std::free(strs[i]);
            std::free(strs);
            std::free(caps);
            ReportScriptErrorText(100010, 1);
            return -1;
        }
        // Kept texts change owner by pointer and are not copied, so they must not be freed with
        // the old array. An element without a buffer gets an empty text.
        for (int64_t i = 0; i < keep; ++i) {
            strs[i] = v->mStrs ? v->mStrs[i] : nullptr;
            caps[i] = v->mStrCaps ? v->mStrCaps[i] : 0;
            if (!strs[i]) {
                strs[i] = static_cast<char*>(std::calloc(1, 1));
                caps[i] = strs[i] ? 1 : 0;
            }
        }
        // Texts beyond a shrunk end are freed by the old count.
        if (v->mStrs)
            for (int64_t i = keep; i < old; ++i) std::free(v->mStrs[i]);
        // Only the pointer and size arrays are released here, since the kept text buffers now
        // belong to the new array.
        std::free(v->mStrs);
        std::free(v->mStrCaps);
        v->mStrs = strs;
        v->mStrCaps = caps;
    } else {
        return -1;
    }
    v->mDims[0] = static_cast<uint32_t>(newCount);
    v->mCount = newCount;
    return CountVarElements(id);
}

// Walks the variable definition block and sets the selected variables back to their defined
// dimensions and initial values. Each type has its own group mask. A malformed record or a failed
// allocation stops the walk with -1, and variables already handled stay reset.
int32_t ReinitVariables(uint32_t intMask, uint32_t realMask, uint32_t stringMask)
{
    if (!g_pVarDefs || g_nVarDefsSize < 10) return 0;
    const uint8_t* p = g_pVarDefs;
    size_t size = g_nVarDefsSize;
    // The record count is the 16-bit number at offset 8, and the records follow from offset 10.
    // This is why a block under 10 bytes is ignored.
    size_t pos = 8;
    uint32_t count = ReadLe16(p + pos);
    pos += 2;
    for (uint32_t j = 0; j < count; ++j) {
        // Each read is preceded by a check that its bytes lie inside the block. A record is an
        // 8-byte head, 4 bytes per dimension and the value: an integer with two dimensions takes 8
        // + 8 + 8 = 24 bytes.
        if (!RangeInside(pos, 8, size)) return -1;
        uint8_t scope = p[pos];
        uint8_t group = p[pos + 1];
        int32_t id = ReadLe16(p + pos + 4);
        uint8_t type = p[pos + 6];
        uint8_t dimCount = p[pos + 7];
        pos += 8;
        if (dimCount > kMaxVarDims || !RangeInside(pos, 4u * dimCount, size)) return -1;
        const uint8_t* dims = p + pos;
        pos += 4u * dimCount;
        const uint8_t* value = p + pos;
        size_t valueLen;
        if (type == kVarInt || type == kVarReal) {
            valueLen = 8;
        } else {
            if (!RangeInside(pos, 2, size)) return -1;
            // A text value is a 16-bit length followed by that many bytes of expression code: 5
            // bytes of code make valueLen 7.
            valueLen = 2 + ReadLe16(p + pos);
        }
        if (!RangeInside(pos, valueLen, size)) return -1;
        // The position moves past the whole record before anything is skipped, so each continue
        // below lands on the next record.
        pos += valueLen;
        if (id >= g_nVariables) {
            ReportErrorText(900070, 1);
            return -1;
        }
        if (scope != 1) continue;
        uint32_t mask = type == kVarInt ? intMask : type == kVarReal ? realMask : stringMask;
        // Group g is selected by bit g - 1, so group 3 needs mask value 4. Groups outside 1 to 4
        // are not filtered and are reset whatever the mask.
        if (group >= 1 && group <= 4 && !(mask & (1u << (group - 1)))) continue;
        ScriptVariable* v = VarRecord(id);
        if (!v) continue;
        v->mGroup = group;
        v->mDimCount = dimCount;
        for (int32_t k = 0; k < kMaxVarDims; ++k) v->mDims[k] = k < dimCount ? ReadLe32(dims + 4 * k) : 0;
        int32_t rc;
        if (type == kVarInt) {
            rc = AllocVarInts(id, static_cast<int64_t>(ReadLe64(value)));
        } else if (type == kVarReal) {
            // The stored eight bytes are the bit pattern of the double, so they are copied as they
            // are and not converted as a number.
            uint64_t bits = ReadLe64(value);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            rc = AllocVarReals(id, d);
        } else {
            // The initial text is evaluated again from its code. A result length that is negative
            // or does not fit the buffer is treated as an empty text.
            int32_t n = EvalExprString(s_work, value + 2, static_cast<uint32_t>(valueLen - 2));
            s_work[kExprTextSize - 1] = '\0';
            if (n < 0 || n >= kExprTextSize) n = 0;
            rc = AllocVarStrings(id, s_work, static_cast<size_t>(n));
        }
        if (rc != 0) return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Commands.

int32_t CmdDefInt() { return DefineVariable(50, kVarInt); }
int32_t CmdDefReal() { return DefineVariable(25, kVarReal); }
int32_t CmdDefString() { return DefineVariable(92, kVarString); }

// Resolves the target first, then evaluates the value according to the target's type, and stores
// it only if no failure was reported. User variables go through the element operators or the
// allocators, system variables through the three AssignSystem functions.
int32_t CmdAssign()
{
    if (FetchCommandArgs(53) != 0) return -1;
    const uint8_t* targetCode = SlotCode(1);
    if (!targetCode) return 0;
    // The returned number is not used. What counts is the reference that the evaluation leaves in
    // the globals.
    EvalSlotInt(1);
    if (int32_t named = EvalReference(); named <= 0) return named;
    // Copied at once, because evaluating the value uses the same globals and may name other
    // variables.
    int32_t id = g_exprVarId;
    int64_t index = g_exprVarIndex;
    bool whole = g_exprVarFlag != 0;
    int32_t op = g_argOp[1];
    ScriptVariable* v = VarRecord(id);
    if (id >= kFirstUserVariable) {
        if (!v) {
            ReportScriptErrorText(108010, 1);
            return -1;
        }
        // A target flagged as whole is given back to the allocators that definitions use, with the
        // dimensions already in its record. The value is evaluated first, so it can still read the
        // old contents, and a reported failure leaves them in place.
        if (whole) {
            if (v->mType == kVarInt) {
                int64_t x = EvalSlotInt(2);
                return EvalFailed() ? -1 : (AllocVarInts(id, x) != 0 ? -1 : 0);
            }
            if (v->mType == kVarReal) {
                double x = EvalSlotReal(2, true);
                return EvalFailed() ? -1 : (AllocVarReals(id, x) != 0 ? -1 : 0);
            }
            if (v->mType == kVarString) {
                size_t n = EvalSlotText(2, s_work2, SlotKind(2));
                return EvalFailed() ? -1 : (AllocVarStrings(id, s_work2, n) != 0 ? -1 : 0);
            }
            ReportScriptErrorText(101140, 1);
            return -1;
        }
        switch (v->mType) {
        case kVarInt: {
            int64_t x = EvalSlotInt(2);
            if (EvalFailed()) return -1;
            // The operator indexes a table of element functions, and a number outside that table
            // stores nothing.
            if (op >= 0 && op < kElemOpCount) g_intElemOps[op](id, index, x);
            return 0;
        }
        case kVarReal: {
            double x = EvalSlotReal(2, true);
            if (EvalFailed()) return -1;
            if (op >= 0 && op < kElemOpCount) g_realElemOps[op](id, index, x);
            return 0;
        }
        case kVarString: {
            // Texts know two operators: 0 replaces and 1 appends. Any other is reported as error
            // 101140.
            if (op == 0) {
                size_t n = EvalSlotText(2, s_work, SlotKind(2));
                if (EvalFailed()) return -1;
                SetVarStringBytesChecked(id, index, s_work, n);
                return 0;
            }
            if (op == 1) {
                // The room is checked before the two texts are joined.
                size_t n = EvalSlotText(2, s_work2, SlotKind(2));
                if (EvalFailed()) return -1;
                const char* cur = GetVarString(id, index);
                if (!cur) return 0;
                size_t have = std::strlen(cur);
                // One byte is reserved for the terminator. A joined text that would not fit leaves
                // the element unchanged and is no failure.
                if (have + n > static_cast<size_t>(kExprTextSize - 1)) return 0;
                std::memcpy(s_work, cur, have);
                std::memcpy(s_work + have, s_work2, n);
                s_work[have + n] = '\0';
                SetVarStringBytesChecked(id, index, s_work, have + n);
                return 0;
            }
            ReportScriptErrorText(101140, 1);
            return -1;
        }
        default:
            ReportScriptErrorText(101140, 1);
            return -1;
        }
    }
    // System variables.
    if (whole) return 0;
    if (!v) {
        ReportScriptErrorText(101150, 1);
        return -1;
    }
    if (v->mType == kVarInt) {
        int64_t x = EvalSlotInt(2);
        if (EvalFailed()) return -1;
        return AssignSystemInt(id, index, op, x);
    }
    if (v->mType == kVarReal) {
        double x = EvalSlotReal(2, false);
        if (EvalFailed()) return -1;
        return AssignSystemReal(id, index, op, x);
    }
    if (v->mType == kVarString) {
        EvalSlotText(2, s_work, SlotKind(2));
        if (EvalFailed()) return -1;
        return AssignSystemString(id, index, s_work);
    }
    ReportScriptErrorText(101150, 1);
    return -1;
}

// Command 103: facts about a variable.
int32_t CmdVarInfo()
{
    // The first two parameters are the variable asked about and the output. Parameters 2 to 13
    // each ask a single fact, and 14 to 16 are searches that run only when none of those is
    // present.
    if (FetchCommandArgs(103) != 0) return -1;
    if (!ArgPresent(0) || !ArgPresent(1)) return 0;
    int32_t id = g_argVarId[ArgSlot(0)];
    int64_t index = g_argVarIndex[ArgSlot(0)];
    int32_t outId = g_argVarId[ArgSlot(1)];
    int64_t outIndex = g_argVarIndex[ArgSlot(1)];
    const ScriptVariable* v = VarRecord(id);
    if (!v) return 0;
    // The lowest-numbered query present wins, and the others are ignored.
    int32_t query = 0;
    for (int32_t q = 2; q <= 13 && !query; ++q)
        if (ArgPresent(q)) query = q;
    if (query) {
        if (query == 2) return StoreResult(outId, outIndex, v->mType);
        if (query == 4) return StoreResult(outId, outIndex, v->mDimCount);
        // Parameters 5 to 12 stand for dimensions 0 to 7. A dimension that was not defined reads
        // as 0.
        if (query >= 5 && query <= 12) return StoreResult(outId, outIndex, v->mDims[query - 5]);
        const char* text = GetVarString(id, index);
        if (query == 3) {
            if (!text || !text[0]) {
                const char* cmd = g_ppCmdNames[103] ? g_ppCmdNames[103] : "";
                const char* prm = (g_pppCmdParamNames[103] && g_anCmdParamCount[103] > 3 && g_pppCmdParamNames[103][3])
                                      ? g_pppCmdParamNames[103][3]
                                      : "";
                ReportScriptError(101450, 1, cmd, prm);
                return -1;
            }
            // The width in bytes of the first character: 2 for a lead byte with another byte after
            // it, otherwise 1. A lead byte at the very end counts as 1.
            int64_t width = (IsSjisLead(static_cast<uint8_t>(text[0])) && text[1]) ? 2 : 1;
            return StoreResult(outId, outIndex, width);
        }
        // query 13: characters of the text
        if (v->mType != kVarString) {
            ReportScriptErrorText(108220, 1);
            return -1;
        }
        // Characters are counted, not bytes: one single-byte and one double-byte character make 3
        // bytes and the result 2.
        int64_t chars = 0;
        for (const char* s = text ? text : ""; *s; ++chars) s += (IsSjisLead(static_cast<uint8_t>(*s)) && s[1]) ? 2 : 1;
        return StoreResult(outId, outIndex, chars);
    }
    int64_t start = ArgPresent(20) ? ArgInt(20) : 0;
    if (start < 0) start = 0;
    if (ArgPresent(14)) {
        // Search from start up to the first dimension (never past the elements).
        int64_t end = v->mDims[0];
        int64_t limit = end < v->mCount ? end : v->mCount;
        // Without a match the result is the first dimension, one past its last index: 10 for an
        // array of 10.
        int64_t found = end;
        for (int64_t i = start; i < limit; ++i) {
            bool eq = false;
            if (v->mType == kVarInt && v->mInts) eq = v->mInts[i] == ArgInt(17);
            else if (v->mType == kVarReal && v->mReals) eq = v->mReals[i] == static_cast<double>(ArgInt(18));
            else if (v->mType == kVarString && v->mStrs) eq = std::strcmp(v->mStrs[i] ? v->mStrs[i] : "", ArgStr(19)) == 0;
            if (eq) {
                found = i;
                break;
            }
        }
        if (StoreResult(outId, outIndex, found) != 0) return -1;
    }
    // Finds the index of the smallest text in byte order between start and last. The strict
    // comparison keeps the first of equal texts, and start is the answer when no text was
    // examined.
    if (ArgPresent(15)) {
        int64_t last = ArgPresent(21) ? ArgInt(21) : v->mCount - 1;
        int64_t best = start;
        const char* bestText = nullptr;
        if (v->mType == kVarString && v->mStrs) {
            for (int64_t i = start; i <= last && i < v->mCount; ++i) {
                const char* s = v->mStrs[i] ? v->mStrs[i] : "";
                if (!bestText || std::strcmp(s, bestText) < 0) {
                    best = i;
                    bestText = s;
                }
            }
        }
        if (StoreResult(outId, outIndex, best) != 0) return -1;
    }
    // The code of the first character, with a lead byte as the high half: bytes 130 and 160 give
    // 130 x 256 + 160 = 33440. An empty text gives 0. All three searches write to the same output,
    // so the last one present decides the final value.
    if (ArgPresent(16)) {
        const char* text = GetVarString(id, index);
        int64_t code = 0;
        if (text && text[0]) {
            uint8_t b0 = static_cast<uint8_t>(text[0]);
            code = (IsSjisLead(b0) && text[1]) ? b0 * 256 + static_cast<uint8_t>(text[1]) : b0;
        }
        if (StoreResult(outId, outIndex, code) != 0) return -1;
    }
    return 0;
}

// Command 98: a text file into a string array line by line, or the clear of
// the message-text buffer.
int32_t CmdTextFileLoad()
{
    if (FetchCommandArgs(98) != 0) return -1;
    // Without a file name the command only clears the message text, and only if parameter 2 is 1.
    if (!ArgPresent(0)) {
        if (ArgPresent(2) && ArgInt(2) == 1) {
            g_pMessageText->mClearPending = 1;
            ClearMessageText();
        }
        return 0;
    }
    if (!ArgPresent(1)) return 0;
    int32_t outId = g_argVarId[ArgSlot(1)];
    const ScriptVariable* out = VarRecord(outId);
    if (!out || out->mType != kVarString) {
        ReportScriptErrorText(101140, 1);
        return -1;
    }
    char name[kArgTextSize];
    ClipSjisCopy(name, sizeof name, ArgStr(0));
    LowerCaseSjis(name);
    // Slashes become backslashes. Double-byte characters are stepped over as a unit, so their
    // second byte is not examined.
    for (char* s = name; *s; ++s) {
        if (IsSjisLead(static_cast<uint8_t>(*s)) && s[1]) ++s;
        else if (*s == '/') *s = '\\';
    }
    uint8_t* data = nullptr;
    size_t size = 0;
    if (ReadProjectFile(name, &data, &size, false) != 0) return -1;
    StoreTextLines(data, size, outId);
    // The lines were copied out through s_work, so the file buffer can be released here.
    std::free(data);
    return 0;
}

// Stores one line per element up to the first dimension and returns how many were stored. Each
// stored line ends in a carriage return, so a blank line is not an empty text.
int64_t StoreTextLines(const uint8_t* data, size_t size, int32_t outId)
{
    const ScriptVariable* out = VarRecord(outId);
    const int64_t lines = out != nullptr ? out->mDims[0] : 0;
    int64_t line = 0;
    size_t pos = 0;
    // The data is read as if CR LF followed it: the last line always ends.
    while (line < lines) {
        size_t len = 0;
        bool cut = false;
        while (pos < size && data[pos] != '\r' && data[pos] != '\n') {
            size_t step = (IsSjisLead(data[pos]) && pos + 1 < size) ? 2 : 1;
            // A line longer than a slot keeps what fits (a character is never split).
            if (!cut && len + step <= static_cast<size_t>(kExprTextSize - 2)) {
                std::memcpy(s_work + len, data + pos, step);
                len += step;
            } else {
                cut = true;
            }
            pos += step;
        }
        // At most kExprTextSize - 2 bytes were collected, which leaves exactly the room for the
        // carriage return and the terminator.
        s_work[len++] = '\r';
        s_work[len] = '\0';
        SetVarStringBytes(outId, line, s_work, len);
        ++line;
        // This test comes after the store, so a final line break yields one more blank line: "a"
        // followed by CR LF gives two lines. An empty file gives one blank line.
        if (pos >= size) break;
        // CR LF counts as one break, while a lone CR or a lone LF is a break of its own.
        if (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n') pos += 2;
        else ++pos;
    }
    // Two empty texts follow the last line and mark the end. Elements beyond them keep what they
    // held before.
    SetVarString(outId, line, "");
    SetVarString(outId, line + 1, "");
    return line;
}

// Opens a gap at p by moving the later elements up. The count does not change, so the last element
// is lost: inserting at 1 in 1 2 3 4 gives 1 0 2 3. The index runs over all elements as one flat
// list.
int32_t InsertArrayElement(int32_t id, int64_t p)
{
    ScriptVariable* v = VarRecord(id);
    if (!v || v->mCount <= 0 || p < 0) return 0;
    int64_t n = v->mCount;
    // There is nothing to move at or past the last position, so only the last element is cleared.
    if (p >= n - 1) {
        ClearElement(v, n - 1);
        return 0;
    }
    RotateElements(v, p, n - 1, true);
    ClearElement(v, p);
    return 0;
}

// Closes the gap at p by moving the later elements down and clears the last one: removing at 1
// from 1 2 3 4 gives 1 3 4 0. The count stays the same, and a missing or empty variable or a
// negative p changes nothing.
int32_t RemoveArrayElement(int32_t id, int64_t p)
{
    ScriptVariable* v = VarRecord(id);
    if (!v || v->mCount <= 0 || p < 0) return 0;
    int64_t n = v->mCount;
    if (p < n - 1) RotateElements(v, p, n - 1, false);
    ClearElement(v, n - 1);
    return 0;
}
