// Flow commands: jumps and calls to labels with arguments and results,
// returns, if-blocks with their further branches, exits, breaks and restarts
// of blocks, counted and endless loops, waits, the label test and the
// commands that do nothing.
#include "vm/flow_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/safe_math.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "platform/clock.h"
#include "shell/messages.h"
#include "vm/arg_plans.h"
#include "vm/command_args.h"
#include "vm/expr.h"
#include "vm/project_files.h"
#include "vm/task_runner.h"

namespace {

// Steers a script by setting a task's next instruction, mIp, and its block, loop and call depths.
// Opening commands record where a block or loop starts and ends in a per-depth stack entry, and
// exits, breaks and restarts later jump through that entry. Jumps to a block's or loop's end leave
// its depth counted, because the closing command found there takes it off. Calls park the return
// place and depths in the caller's frame, and returns read them back. Handlers give 0 to go on and
// -1 after a failure, a wait or a task's end.
constexpr int32_t kCmdIf = 44;
constexpr int32_t kCmdElse = 11;
constexpr int32_t kCmdLoop = 55;

// The first parameter records (up to max) of the running instruction; the
// count read.
int32_t InstrParams(const TaskRecord* t, ParamRecord* out, int32_t max)
{
    int32_t n = 0;
    // Ready plans are preferred; without them the records come from the task's own tables. Entries
    // of out past the returned count stay untouched, so callers that look further clear their
    // array first.
    if (const ArgPlan* plan = CurrentParamPlans(t, &n)) {
        if (n > max) n = max;
        for (int32_t k = 0; k < n; ++k) out[k] = plan[k].mRec;
        return n;
    }
    if (!t || !t->mParamCounts || !t->mFirstParams || g_curIp < 0 || g_curIp >= t->mInstrCount) return 0;
    n = t->mParamCounts[g_curIp] < max ? t->mParamCounts[g_curIp] : max;
    for (int32_t k = 0; k < n; ++k)
        out[k] = ReadParamRecord(t->mFirstParams[g_curIp] + static_cast<size_t>(k) * kParamRecordSize);
    return n;
}
// The k-th parameter record (0-based) of the running instruction.
bool InstrParam(const TaskRecord* t, int32_t k, ParamRecord* out)
{
    ParamRecord r[3];
    if (k < 0 || k >= 3) return false;
    if (InstrParams(t, r, k + 1) <= k) return false;
    *out = r[k];
    return true;
}

// Evaluates a parameter's code as a 64-bit integer by its own expression kind.
// False after a failed evaluation that reported; a failure without a message
// gives 0.
bool EvalParamInt(const TaskRecord* t, uint8_t kind, uint32_t offset, uint32_t length, int64_t* out)
{
    *out = 0;
    if (!RangeInside(offset, length, t->mExprSize) || !t->mExpr) return true;
    if (kind < 1 || kind > 4) {
        ReportScriptErrorText(900030, 1);
        return false;
    }
    *out = g_exprEval.mInt[kind](t->mExpr + offset, length);
    return !ExprFailureStops();
}

// A real argument or result: the parameter's code with real arithmetic.
bool EvalSlotReal(int32_t slot, double* out)
{
    *out = 0.0;
    if (slot <= 0 || !g_argCode[slot]) return true;
    *out = EvalExprReal(g_argCode[slot], static_cast<uint32_t>(g_argLen[slot]));
    return !ExprFailureStops();
}

// The level count N of a break, restart or continue: parameter 0's low 32
// bits, 1 when absent.
int32_t LevelCount()
{
    return ArgPresent(0) ? static_cast<int32_t>(ArgInt(0)) : 1;
}

// Reports and hands back -1, so a handler can return the call itself; NestingLimit and
// LabelMissing work the same way.
int32_t OutsideConstruct(int32_t command, int32_t opener)
{
    ReportScriptError(101300, 1, CommandName(command), CommandName(command), CommandName(opener));
    return -1;
}

int32_t NestingLimit(int32_t opener, int32_t limit)
{
    ReportScriptError(101600, 1, CommandName(opener), CommandName(opener), limit);
    return -1;
}

int32_t LabelMissing(const char* name)
{
    ReportScriptError(108180, 1, name);
    return -1;
}

// Fills one list set (arguments or results) of a call frame from the fetched
// parameters: integers from ids intBase + i, reals from realBase + i, texts
// from strBase + i, numbered i from 1 to the counts of the extra word.
int32_t FillValueLists(CallFrame* f, bool results, uint16_t extra, int32_t intBase, int32_t realBase, int32_t strBase,
                       bool fill)
{
    int32_t counts[3] = {ExtraIntCount(extra), ExtraRealCount(extra), ExtraStrCount(extra)};
    // The counts come from the instruction, so they are cut to kTaskArgCount before they bound
    // writes into the frame's lists.
    for (int32_t& c : counts) c = c > kTaskArgCount ? kTaskArgCount : c;
    // List groups 0 to 2 hold the integers, reals and texts of the arguments, 3 to 5 those of the
    // results; mListCount and mGiven share this numbering. Within a list, entry 0 is not written.
    int32_t base = results ? 3 : 0;
    int64_t* ints = results ? f->mResInt : f->mArgInt;
    double* reals = results ? f->mResReal : f->mArgReal;
    char** strs = results ? f->mResStr : f->mArgStr;
    for (int32_t k = 0; k < 3; ++k) f->mListCount[base + k] = static_cast<uint8_t>(counts[k]);
    // Without fill the counts are updated, but values and given marks keep what an earlier use of
    // this frame left.
    if (!fill) return 0;
    // A parameter left out stores 0 and a cleared given mark, so no value of an earlier call shows
    // through. For arguments intBase is 0 and entry 1 reads id 1, since id 0 is the label; for
    // results it is -1 and entry 1 reads id 0.
    for (int32_t i = 1; i <= counts[0]; ++i) {
        bool given = ArgPresent(intBase + i);
        ints[i] = given ? ArgInt(intBase + i) : 0;
        f->mGiven[base][i] = given ? 1 : 0;
    }
    for (int32_t i = 1; i <= counts[1]; ++i) {
        int32_t slot = ArgSlot(realBase + i);
        double v = 0.0;
        if (slot != 0 && !EvalSlotReal(slot, &v)) return -1;
        reals[i] = v;
        f->mGiven[base + 1][i] = slot != 0 ? 1 : 0;
    }
    for (int32_t i = 1; i <= counts[2]; ++i) {
        bool given = ArgPresent(strBase + i);
        if (given) {
            if (AssignStringBuffer(&strs[i], ArgStr(strBase + i)) != 0) return -1;
        } else if (strs[i]) {
            strs[i][0] = '\0';
        }
        f->mGiven[base + 2][i] = given ? 1 : 0;
    }
    return 0;
}

}  // namespace

const char* CommandName(int32_t command)
{
    const char* s = (command >= 0 && command < kCommandCount) ? g_ppCmdNames[command] : nullptr;
    return s ? s : "";
}

BlockEntry* TaskBlockEntry(TaskRecord* t, int32_t depth)
{
    if (!t || depth < 0 || depth >= kMaxBlockDepth) return nullptr;
    if (!t->mBlocks[depth]) {
        t->mBlocks[depth] = static_cast<BlockEntry*>(std::calloc(1, sizeof(BlockEntry)));
        if (!t->mBlocks[depth]) ReportErrorText(100010, 1);
    }
    return t->mBlocks[depth];
}

LoopEntry* TaskLoopEntry(TaskRecord* t, int32_t depth)
{
    if (!t || depth < 0 || depth >= kMaxLoopDepth) return nullptr;
    if (!t->mLoops[depth]) {
        t->mLoops[depth] = static_cast<LoopEntry*>(std::calloc(1, sizeof(LoopEntry)));
        if (!t->mLoops[depth]) ReportErrorText(100010, 1);
    }
    return t->mLoops[depth];
}

// Frames stay allocated when a call returns and are reused with their text buffers, so a later
// call at the same depth can still find earlier arguments.
CallFrame* TaskCallFrame(TaskRecord* t, int32_t depth)
{
    if (!t || depth < 0 || depth >= kMaxCallDepth) return nullptr;
    if (!t->mFrames[depth]) {
        t->mFrames[depth] = static_cast<CallFrame*>(std::calloc(1, sizeof(CallFrame)));
        if (!t->mFrames[depth]) ReportErrorText(100010, 1);
    }
    return t->mFrames[depth];
}

int32_t AssignStringBuffer(char** buffer, const char* text)
{
    if (!text) {
        if (*buffer) (*buffer)[0] = '\0';
        return 0;
    }
    size_t length = std::strlen(text);
    // The capacity is not recorded; the length of the present text serves as a lower bound for it.
    // With "abcd" in the buffer, "xyz" is copied in place, while "abcdef" first asks for 7 bytes.
    if (!*buffer || std::strlen(*buffer) < length) {
        char* grown = static_cast<char*>(std::realloc(*buffer, length + 1));
        if (!grown) {
            ReportErrorText(100010, 1);
            return -1;
        }
        *buffer = grown;
    }
    std::memcpy(*buffer, text, length + 1);
    return 0;
}

int32_t SwitchTaskFile(TaskRecord* t, uint16_t fileIndex)
{
    if (t->mHandlers && t->mFile == fileIndex) return 0;
    if (LoadScriptFile(fileIndex) != 1) {
        char name[32];
        std::snprintf(name, sizeof name, "kvbin\\kvt%05d.kbn", static_cast<int32_t>(fileIndex));
        ReportError(104060, 1, name);
        return -1;
    }
    EnterScriptFile(t, fileIndex);
    return 0;
}

int32_t FetchCallArgs(int32_t command) { return DecodeCommandArgs(command, true); }

// ---------------------------------------------------------------------------

int32_t CmdNop() { return 0; }

int32_t CmdEmpty51() { return 0; }

int32_t CmdJump()
{
    TaskRecord* t = g_pCurTask;
    ParamRecord p;
    if (!InstrParam(t, 0, &p)) return LabelMissing("");
    int32_t label = -1;
    static char s_name[kExprTextSize];
    s_name[0] = '\0';
    // The top four bits of the length mark a label already resolved, with its index in the low 28
    // bits: 0x10000005 means label 5. Otherwise the length is a real one and the name is
    // evaluated.
    if (p.mLen & 0xF0000000u) {
        label = static_cast<int32_t>(p.mLen & 0x0FFFFFFFu);
        if (label >= g_nLabels) return LabelMissing("");
    } else {
        int32_t n = 0;
        if (RangeInside(p.mOffset, p.mLen, t->mExprSize) && t->mExpr) {
            n = g_exprEval.mString[kExprIntText](s_name, t->mExpr + p.mOffset, p.mLen);
            if (ExprFailureStops()) return -1;
        }
        label = FindLabel(s_name, static_cast<size_t>(n < 0 ? 0 : n));
        if (label < 0) return LabelMissing(s_name);
    }
    const LabelEntry& e = g_pLabels[label];
    int32_t block = e.mBlockDepth;
    int32_t loop = e.mLoopDepth;
    if (t->mCallDepth > 0) {
        // The label's depths are relative to the surrounding call, so those saved in the caller's
        // frame are added: a label at block depth 1, reached in a call made from depth 2, gives 3.
        const CallFrame* caller = t->mFrames[t->mCallDepth - 1];
        if (caller) {
            block += caller->mBlockDepth;
            loop += caller->mLoopDepth;
        }
    }
    if (block >= kMaxBlockDepth) return NestingLimit(kCmdIf, kMaxBlockDepth);
    if (loop >= kMaxLoopDepth) return NestingLimit(kCmdLoop, kMaxLoopDepth);
    if (SwitchTaskFile(t, e.mFile) != 0) return -1;
    t->mBlockDepth = block;
    t->mLoopDepth = loop;
    t->mIp = e.mIp;
    return 0;
}

int32_t CmdCall()
{
    if (FetchCallArgs(kCmdCall) != 0) return -1;
    TaskRecord* t = g_pCurTask;
    int32_t d = t->mCallDepth;
    if (d + 1 >= kMaxCallDepth) return NestingLimit(kCmdCall, kMaxCallDepth);
    CallFrame* caller = TaskCallFrame(t, d);
    CallFrame* callee = TaskCallFrame(t, d + 1);
    if (!caller || !callee) return -1;
    uint16_t extra = t->mExtra ? t->mExtra[g_curIp] : 0;
    // A call with nothing but its label leaves the argument values already in the upper frame in
    // place; only the counts are replaced.
    bool onlyLabel = g_curArgCount == 1 && ArgPresent(0);
    if (FillValueLists(callee, false, extra, 0, 16, 32, !onlyLabel) != 0) return -1;

    int32_t label = -1;
    int32_t labelSlot = ArgSlot(0);
    if (labelSlot != 0) {
        const uint8_t* rec = t->mFirstParams[g_curIp] + static_cast<size_t>(labelSlot - 1) * kParamRecordSize;
        uint16_t resolved = ParamCallLabel(rec);
        if (resolved != 0 && resolved < g_nLabels) label = resolved;
    }
    const char* name = ArgStr(0);
    if (label < 0) label = FindLabel(name, std::strlen(name));
    if (label < 0) return LabelMissing(name);
    const LabelEntry& e = g_pLabels[label];

    // The return state is taken before the file switch, since mFile and the line lookup must still
    // refer to the calling file. The return goes to the instruction after this one: a call at 10
    // comes back to 11.
    caller->mReturnIp = g_curIp + 1;
    caller->mReturnFile = t->mFile;
    caller->mCallLine = ScriptLineOf(t, g_curIp);
    caller->mBlockDepth = static_cast<uint8_t>(t->mBlockDepth);
    caller->mLoopDepth = static_cast<uint8_t>(t->mLoopDepth);
    if (SwitchTaskFile(t, e.mFile) != 0) return -1;
    t->mCallDepth = d + 1;
    t->mIp = e.mIp;
    return 0;
}

int32_t CmdReturn()
{
    if (FetchCommandArgs(kCmdReturn) != 0) return -1;
    TaskRecord* t = g_pCurTask;
    int32_t d = t->mCallDepth;
    // With no call to return from, an ordinary task ends here, while a system task reports the
    // error and is not ended.
    if (d <= 0) {
        if (t->mIsSystem) return OutsideConstruct(kCmdReturn, kCmdCall);
        EndTaskNode(g_pCurTaskNode);
        return -1;
    }
    CallFrame* caller = TaskCallFrame(t, d - 1);
    if (!caller) return -1;
    uint16_t extra = t->mExtra ? t->mExtra[g_curIp] : 0;
    if (FillValueLists(caller, true, extra, -1, 15, 31, g_curArgCount > 0) != 0) return -1;
    if (SwitchTaskFile(t, caller->mReturnFile) != 0) return -1;
    t->mCallDepth = d - 1;
    t->mIp = caller->mReturnIp;
    // The depths of the call come back, so a return from inside a block or a
    // loop leaves the caller's depths as they were.
    t->mBlockDepth = caller->mBlockDepth < kMaxBlockDepth ? caller->mBlockDepth : kMaxBlockDepth - 1;
    t->mLoopDepth = caller->mLoopDepth < kMaxLoopDepth ? caller->mLoopDepth : kMaxLoopDepth - 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Blocks.

int32_t CmdIf()
{
    TaskRecord* t = g_pCurTask;
    int32_t d = t->mBlockDepth;
    if (d + 1 >= kMaxBlockDepth) return NestingLimit(kCmdIf, kMaxBlockDepth);
    BlockEntry* e = TaskBlockEntry(t, d);
    if (!e || !TaskBlockEntry(t, d + 1)) return -1;
    ParamRecord r[3]{};
    int32_t n = 0;
    const ArgPlan* plan = CurrentParamPlans(t, &n);
    if (plan) {
        if (n > 3) n = 3;
        for (int32_t k = 0; k < n; ++k) r[k] = plan[k].mRec;
    } else {
        n = InstrParams(t, r, 3);
    }
    // In the second and third records mLen is an instruction index, not a length: the next branch
    // and the block's end.
    const ParamRecord &cond = r[0], &next = r[1], &close = r[2];
    bool hasCond = n >= 1, hasNext = n >= 2, hasClose = n >= 3;
    e->mOpenIp = g_curIp;
    e->mLoopDepth = static_cast<uint8_t>(t->mLoopDepth);
    e->mCloseIp = hasClose ? static_cast<int32_t>(close.mLen) : 0;
    // The block counts as open even when the condition is false, because the jump lands on a
    // further branch or on the closing command, both of which expect it open.
    t->mBlockDepth = d + 1;
    int64_t v = 0;
    // QuickPlanInt is tried first when there is a plan; if it gives no value, the code is
    // evaluated. A missing condition leaves v at 0 and so counts as false.
    if (hasCond && !(plan && QuickPlanInt(plan[0], &v)) && !EvalParamInt(t, cond.mExprKind, cond.mOffset, cond.mLen, &v))
        return -1;
    if (v != 0) return 0;
    int32_t target = hasNext ? static_cast<int32_t>(next.mLen) : 0;
    t->mIp = target != 0 ? target : e->mCloseIp;
    return 0;
}

int32_t CmdElse()
{
    TaskRecord* t = g_pCurTask;
    if (t->mBlockDepth <= 0) return OutsideConstruct(kCmdElse, kCmdIf);
    ParamRecord r[2]{};
    const int32_t n = InstrParams(t, r, 2);
    if (n < 1) return 0;
    int64_t v = 0;
    if (!EvalParamInt(t, r[0].mExprKind, r[0].mOffset, r[0].mLen, &v)) return -1;
    if (v != 0) return 0;
    int32_t target = n >= 2 ? static_cast<int32_t>(r[1].mLen) : 0;
    if (target == 0) {
        BlockEntry* e = TaskBlockEntry(t, t->mBlockDepth - 1);
        if (!e) return -1;
        target = e->mCloseIp;
    }
    t->mIp = target;
    return 0;
}

// The depth is left alone, since the closing command at mCloseIp lowers it.
int32_t CmdBlockExit()
{
    TaskRecord* t = g_pCurTask;
    if (t->mBlockDepth <= 0) return OutsideConstruct(45, kCmdIf);
    BlockEntry* e = TaskBlockEntry(t, t->mBlockDepth - 1);
    if (!e) return -1;
    t->mIp = e->mCloseIp;
    return 0;
}

int32_t CmdBlockBreak()
{
    if (FetchCommandArgs(46) != 0) return -1;
    TaskRecord* t = g_pCurTask;
    int32_t n = LevelCount();
    if (n <= 0) return 0;
    if (n > t->mBlockDepth) return OutsideConstruct(46, kCmdIf);
    // The target block itself stays open for its closing command to take off. At depth 3 with N =
    // 2 the depth becomes 2, entry 1 gives the end, and the close there leaves 1.
    int32_t depth = t->mBlockDepth - n + 1;
    BlockEntry* e = TaskBlockEntry(t, depth - 1);
    if (!e) return -1;
    t->mBlockDepth = depth;
    t->mIp = e->mCloseIp;
    t->mLoopDepth = e->mLoopDepth < kMaxLoopDepth ? e->mLoopDepth : kMaxLoopDepth - 1;
    return 0;
}

int32_t CmdBlockRestart()
{
    if (FetchCommandArgs(47) != 0) return -1;
    TaskRecord* t = g_pCurTask;
    int32_t n = LevelCount();
    if (n <= 0) return 0;
    if (n > t->mBlockDepth) return OutsideConstruct(47, kCmdIf);
    // Unlike a break, the block is taken off here as well, because CmdIf runs again and reopens
    // it: depth 3 with N = 2 goes to 1, then CmdIf raises it to 2 and tests its condition afresh.
    int32_t e = t->mBlockDepth - n;
    BlockEntry* b = TaskBlockEntry(t, e);
    if (!b) return -1;
    t->mIp = b->mOpenIp;
    t->mLoopDepth = b->mLoopDepth < kMaxLoopDepth ? b->mLoopDepth : kMaxLoopDepth - 1;
    t->mBlockDepth = e;
    return 0;
}

int32_t CmdBlockClose()
{
    TaskRecord* t = g_pCurTask;
    if (t->mBlockDepth <= 0) return OutsideConstruct(48, kCmdIf);
    t->mBlockDepth -= 1;
    if (BlockEntry* e = t->mBlocks[t->mBlockDepth]) e->mCloseIp = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Loops.

int32_t CmdLoopStart()
{
    if (FetchCommandArgs(kCmdLoop) != 0) return -1;
    TaskRecord* t = g_pCurTask;
    int32_t l = t->mLoopDepth;
    if (l + 1 >= kMaxLoopDepth) return NestingLimit(kCmdLoop, kMaxLoopDepth);
    LoopEntry* e = TaskLoopEntry(t, l);
    if (!e || !TaskLoopEntry(t, l + 1)) return -1;
    // An absent count stays 0 and skips the body; -1 runs without end. Another negative count runs
    // the body once, because the end command compares only after it: 1 >= -5 already holds.
    int64_t count = 0;
    if (g_curArgCount >= 1 && g_argCode[1]) {
        int32_t kind = g_argExprKind[1];
        if (kind < 1 || kind > 4) {
            ReportScriptErrorText(900030, 1);
            return -1;
        }
        if (!QuickArgInt(1, &count)) {
            count = g_exprEval.mInt[kind](g_argCode[1], static_cast<uint32_t>(g_argLen[1]));
            if (ExprFailureStops()) return -1;
        }
    }
    e->mBodyIp = g_curIp + 1;
    e->mBlockDepth = static_cast<uint8_t>(t->mBlockDepth);
    e->mEndIp = g_curArgCount >= 2 ? g_argLen[2] : 0;
    e->mCounter = 1;
    e->mCount = count;
    t->mLoopDepth = l + 1;
    // A zero count still leaves the loop open and jumps to its end, where counter 0 >= count 0
    // closes it.
    if (count == 0) {
        e->mCounter = 0;
        t->mIp = e->mEndIp;
    }
    return 0;
}

int32_t CmdLoopEnd()
{
    TaskRecord* t = g_pCurTask;
    if (t->mLoopDepth <= 0) {
        ReportScriptErrorText(108120, 1);
        return -1;
    }
    LoopEntry* e = TaskLoopEntry(t, t->mLoopDepth - 1);
    if (!e) return -1;
    // The counter is the number of the pass just finished. With count 3 the end command sees 1 and
    // 2 and goes back, then sees 3 and leaves; a count of -1 is exempt, so the counter cannot stop
    // it.
    if (e->mCount != -1 && e->mCounter >= e->mCount) {
        t->mLoopDepth -= 1;
        e->mCounter = 0;
        e->mCount = 0;
        e->mBodyIp = 0;
        return 0;
    }
    e->mCounter = WrapAdd64(e->mCounter, 1);
    t->mIp = e->mBodyIp;
    t->mBlockDepth = e->mBlockDepth < kMaxBlockDepth ? e->mBlockDepth : kMaxBlockDepth - 1;
    return 0;
}

namespace {

// Shared by break and continue: both go to the loop's end command with that loop still counted. At
// depth 3 with N = 2 the depth becomes 2 and entry 1 gives the end.
int32_t LeaveLoops(int32_t command, bool stop)
{
    if (FetchCommandArgs(command) != 0) return -1;
    TaskRecord* t = g_pCurTask;
    int32_t n = LevelCount();
    if (n <= 0) return 0;
    if (n > t->mLoopDepth) return OutsideConstruct(command, kCmdLoop);
    int32_t depth = t->mLoopDepth - n + 1;
    LoopEntry* e = TaskLoopEntry(t, depth - 1);
    if (!e) return -1;
    t->mLoopDepth = depth;
    t->mIp = e->mEndIp;
    t->mBlockDepth = e->mBlockDepth < kMaxBlockDepth ? e->mBlockDepth : kMaxBlockDepth - 1;
    // A break makes counter and count both 0, which closes even an endless loop at the end
    // command; a continue leaves them, so the end command counts the pass.
    if (stop) {
        e->mCounter = 0;
        e->mCount = 0;
    }
    return 0;
}

}  // namespace

int32_t CmdLoopBreak() { return LeaveLoops(56, true); }

int32_t CmdLoopContinue() { return LeaveLoops(57, false); }

// ---------------------------------------------------------------------------

int32_t CmdWait()
{
    if (FetchCommandArgs(104) != 0) return -1;
    TaskRecord* t = g_pCurTask;
    // A negative frame count waits no frames (it would otherwise count down
    // through the whole 32-bit range).
    int32_t frames = ArgPresent(0) ? static_cast<int32_t>(ArgInt(0)) : 0;
    // Frames win over the time limit: when a positive frame count is given, parameter 1 is not
    // looked at.
    if (frames > 0) {
        t->mWaitFrames = frames;
        return -1;
    }
    if (ArgPresent(1) && ArgInt(1) != 0) {
        t->mWaitUntil = PlatTimeGetTime() + static_cast<uint32_t>(ArgInt(1));
        return -1;
    }
    return 0;
}

int32_t CmdLabelExists()
{
    if (FetchCommandArgs(52) != 0) return -1;
    static char s_name[kArgTextSize];
    std::snprintf(s_name, sizeof s_name, "%s", ArgStr(0));
    // The result is stored only when parameters 1 and 2 are both given; the value of parameter 2
    // is not used.
    if (!ArgPresent(2)) return 0;
    int64_t found = FindLabel(s_name, std::strlen(s_name)) >= 0 ? 1 : 0;
    int32_t slot = ArgSlot(1);
    if (slot == 0) return 0;
    SetVarInt(g_argVarId[slot], g_argVarIndex[slot], found);
    return 0;
}
