// Task commands: start, end and query tasks, the script-file facts, and the
// text form of a task's position and stacks (TaskStateString).
#include "vm/task_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/object_node.h"
#include "include/safe_math.h"
#include "include/script_file.h"
#include "include/script_variable.h"
#include "media/media_calls.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "shell/messages.h"
#include "vm/flow_commands.h"
#include "vm/project_files.h"
#include "vm/task_runner.h"

namespace {

// Lets scripts start, restart, end and query tasks, and turns a task's position and stacks into
// text and back. Each command fetches its parameters first, then resolves a path to a node in the
// task tree and works on the record in its payload. CmdTaskInfo hands out the text from
// EncodeTaskState, and CmdTaskStart feeds such a text to DecodeTaskState. The decoder gathers
// everything in a DecodedState before it writes to the task. A handler's nonzero result ends the
// running task's turn, so a command returns -1 both on failure and when the running task has been
// ended.
constexpr int32_t kCmdTaskStart = 95;
constexpr int32_t kCmdTaskEnd = 96;
constexpr size_t kStateNameMax = 262;
constexpr uint8_t kStateHeader[kTaskStateHeaderSize] = {1, 2, 3, 4, 5, 6, 7, 8};

// ---------------------------------------------------------------------------
// Letters: every 4-bit nibble is one letter 'a' + nibble, high nibble first.

struct StateWriter {
    char* mOut;
    size_t mCap;
    size_t mLen = 0;
    // Stays set once a byte did not fit. Later bytes are dropped, so the encoder can write
    // everything and test this once at the end.
    bool mFull = false;
    void Byte(char c)
    {
        if (mLen >= mCap) {
            mFull = true;
            return;
        }
        mOut[mLen++] = c;
    }
    // Writes the lowest nibbles * 4 bits of v. For example 0x2F in two letters is "cp" (2 is 'c',
    // 15 is 'p'), and -1 cast to unsigned in eight letters is "pppppppp". The fixed widths let the
    // reader work without separators.
    void Letters(uint32_t v, int32_t nibbles)
    {
        for (int32_t i = nibbles - 1; i >= 0; --i) Byte(static_cast<char>('a' + ((v >> (4 * i)) & 15)));
    }
};

// Reads back what StateWriter::Letters wrote. A bad letter or the end of the text sets mBad, which
// is not cleared again, and gives 0. That 0 looks like a real value, so a caller must test mBad
// before it relies on what it read.
struct StateReader {
    const char* mText;
    size_t mLen;
    size_t mPos = 0;
    bool mBad = false;
    uint32_t Letters(int32_t nibbles)
    {
        uint32_t v = 0;
        for (int32_t i = 0; i < nibbles; ++i) {
            if (mPos >= mLen) {
                mBad = true;
                return 0;
            }
            char c = mText[mPos++];
            if (c < 'a' || c > 'p') {
                mBad = true;
                return 0;
            }
            // Shifts the earlier letters up by one nibble: "cp" gives 2, then 2 * 16 + 15 = 47.
            v = (v << 4) | static_cast<uint32_t>(c - 'a');
        }
        return v;
    }
};

// One decoded state, checked whole before it is applied.
struct DecodedState {
    int32_t mBlockDepth;
    BlockEntry mBlocks[kMaxBlockDepth];
    int32_t mCallDepth;
    // Holds just the parts of a call frame that the text carries. A real CallFrame also owns
    // argument and result strings, which the text does not have.
    struct Level {
        uint8_t mBlockDepth;
        uint8_t mLoopDepth;
        int32_t mReturnIp;
        uint16_t mReturnFile;
    } mLevels[kMaxCallDepth];
    int32_t mLoopDepth;
    LoopEntry mLoops[kMaxLoopDepth];
    // Corresponds to slot 0 of the task's mTextMark; slot 1 is not part of the text.
    int32_t mTextMark;
    int32_t mIp;
    uint16_t mFile;
};

// Compares n bytes ignoring ASCII case.
int32_t CompareIgnoringCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Unsigned bytes make values from 128 up sort after the ASCII letters whatever the
        // signedness of char. They are not folded and must match exactly.
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Reports the shared error for a malformed text and gives the -1 that the decoder passes on.
int32_t BadState()
{
    ReportErrorText(900000, 1);
    return -1;
}

// The task node named by parameter 0 (normalised against the task tree's
// current path into full), or the running task when the parameter is absent
// or empty. Returns -1 after a reported path error, 1 for a group path, 0
// otherwise; *node is null when no such task exists.
int32_t NamedTask(char* full, size_t bytes, ObjectNode** node)
{
    full[0] = '\0';
    *node = nullptr;
    if (!ArgPresent(0) || ArgStr(0)[0] == '\0') {
        *node = g_pCurTaskNode;
        // Here full receives the node's own name, not its whole path. It stays empty when no task
        // is current, and CmdTaskStart uses that to tell "no running task" from "no task of that
        // name".
        if (*node && (*node)->mName) std::snprintf(full, bytes, "%s", (*node)->mName);
        return 0;
    }
    int32_t r = NormalizeObjectPath(full, bytes, ArgStr(0), g_szTaskPath, 0);
    if (r < 0) return -1;
    if (r == 1) return 1;
    if (g_pTaskRoot) *node = FindObject(g_pTaskRoot, full, FindLeaf);
    return 0;
}

// The result can be null for an existing node too, when its payload is null, so callers test the
// record and not just the node.
TaskRecord* RecordOf(ObjectNode* node) { return node ? static_cast<TaskRecord*>(node->mPayload) : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------

int32_t EncodeTaskState(char* buffer, size_t capacity, const TaskRecord* t)
{
    if (!buffer || !t) return -1;
    // The limits are strict, as in the decoder: a depth equal to the maximum is refused on both
    // sides. This also keeps the loops below inside the pointer arrays.
    if (t->mBlockDepth < 0 || t->mBlockDepth >= kMaxBlockDepth || t->mCallDepth < 0 ||
        t->mCallDepth >= kMaxCallDepth || t->mLoopDepth < 0 || t->mLoopDepth >= kMaxLoopDepth)
        return -1;
    StateWriter w{buffer, capacity};
    for (uint8_t b : kStateHeader) w.Byte(static_cast<char>(b));
    w.Letters(static_cast<uint32_t>(t->mBlockDepth), 2);
    for (int32_t d = 0; d < t->mBlockDepth; ++d) {
        // A missing entry is written as zeros and not left out, because the decoder expects
        // exactly 18 letters (2 + 8 + 8) for each block level counted above.
        const BlockEntry* e = t->mBlocks[d];
        w.Letters(e ? e->mLoopDepth : 0, 2);
        w.Letters(e ? static_cast<uint32_t>(e->mOpenIp) : 0, 8);
        w.Letters(e ? static_cast<uint32_t>(e->mCloseIp) : 0, 8);
    }
    w.Letters(static_cast<uint32_t>(t->mCallDepth), 2);
    for (int32_t d = 0; d < t->mCallDepth; ++d) {
        const CallFrame* f = t->mFrames[d];
        w.Letters(f ? f->mBlockDepth : 0, 2);
        w.Letters(f ? f->mLoopDepth : 0, 2);
        w.Letters(f ? static_cast<uint32_t>(f->mReturnIp) : 0, 8);
        w.Letters(f ? f->mReturnFile : 0, 8);
    }
    w.Letters(static_cast<uint32_t>(t->mLoopDepth), 2);
    for (int32_t d = 0; d < t->mLoopDepth; ++d) {
        const LoopEntry* e = t->mLoops[d];
        w.Letters(e ? e->mBlockDepth : 0, 2);
        w.Letters(e ? static_cast<uint32_t>(e->mBodyIp) : 0, 8);
        w.Letters(e ? static_cast<uint32_t>(e->mEndIp) : 0, 8);
        w.Letters(e ? static_cast<uint32_t>(e->mCounter) : 0, 8);
        w.Letters(e ? static_cast<uint32_t>(e->mCount) : 0, 8);
    }
    w.Letters(static_cast<uint32_t>(t->mTextMark[0]), 8);
    w.Letters(static_cast<uint32_t>(t->mIp), 8);
    // The current file is stored by name, not by index, and the decoder looks its index up again.
    // An unknown file gives an empty name with length 0.
    const char* name = (g_ppScriptFileNames && t->mFile < g_nScriptFiles && g_ppScriptFileNames[t->mFile])
                           ? g_ppScriptFileNames[t->mFile]
                           : "";
    size_t n = std::strlen(name);
    w.Letters(static_cast<uint32_t>(n), 8);
    // The name follows its length as raw bytes, not as letters.
    for (size_t i = 0; i < n; ++i) w.Byte(name[i]);
    if (w.mFull) return -1;
    return static_cast<int32_t>(w.mLen);
}

int32_t DecodeTaskState(const char* text, size_t length, TaskRecord* t)
{
    if (!text || !t) return -1;
    if (length < kTaskStateHeaderSize || std::memcmp(text, kStateHeader, kTaskStateHeaderSize) != 0) return BadState();
    // Static storage keeps the full stacks off the call stack. The buffer is shared by all calls,
    // so it is cleared on each one and the function must not be entered again while it runs.
    static DecodedState s;
    std::memset(&s, 0, sizeof s);
    StateReader r{text, length, kTaskStateHeaderSize};
    // Depths beyond the stacks are refused before any entry is read.
    s.mBlockDepth = static_cast<int32_t>(r.Letters(2));
    // mBad is tested before the depth is used, since a failed read gives 0, which would pass as an
    // empty stack. The limit keeps the writes into mBlocks inside the array.
    if (r.mBad || s.mBlockDepth >= kMaxBlockDepth) return BadState();
    for (int32_t d = 0; d < s.mBlockDepth; ++d) {
        s.mBlocks[d].mLoopDepth = static_cast<uint8_t>(r.Letters(2));
        s.mBlocks[d].mOpenIp = static_cast<int32_t>(r.Letters(8));
        s.mBlocks[d].mCloseIp = static_cast<int32_t>(r.Letters(8));
        // A failed read inside the loop needs no test here: mBad stays set and is tested before
        // anything reaches the task.
        if (s.mBlocks[d].mLoopDepth >= kMaxLoopDepth) return BadState();
    }
    s.mCallDepth = static_cast<int32_t>(r.Letters(2));
    if (r.mBad || s.mCallDepth >= kMaxCallDepth) return BadState();
    for (int32_t d = 0; d < s.mCallDepth; ++d) {
        auto& l = s.mLevels[d];
        uint32_t block = r.Letters(2);
        uint32_t loop = r.Letters(2);
        l.mReturnIp = static_cast<int32_t>(r.Letters(8));
        uint32_t file = r.Letters(8);
        // The values are checked at full width before they are narrowed below. Otherwise a file
        // number of 65536 would become 0 in the 16-bit field and pass as the first file.
        if (block >= kMaxBlockDepth || loop >= kMaxLoopDepth || file >= static_cast<uint32_t>(g_nScriptFiles) ||
            file > 0xFFFF)
            return BadState();
        l.mBlockDepth = static_cast<uint8_t>(block);
        l.mLoopDepth = static_cast<uint8_t>(loop);
        l.mReturnFile = static_cast<uint16_t>(file);
    }
    s.mLoopDepth = static_cast<int32_t>(r.Letters(2));
    if (r.mBad || s.mLoopDepth >= kMaxLoopDepth) return BadState();
    for (int32_t d = 0; d < s.mLoopDepth; ++d) {
        s.mLoops[d].mBlockDepth = static_cast<uint8_t>(r.Letters(2));
        s.mLoops[d].mBodyIp = static_cast<int32_t>(r.Letters(8));
        s.mLoops[d].mEndIp = static_cast<int32_t>(r.Letters(8));
        s.mLoops[d].mCounter = static_cast<int32_t>(r.Letters(8));
        s.mLoops[d].mCount = static_cast<int32_t>(r.Letters(8));
        if (s.mLoops[d].mBlockDepth >= kMaxBlockDepth) return BadState();
    }
    s.mTextMark = static_cast<int32_t>(r.Letters(8));
    s.mIp = static_cast<int32_t>(r.Letters(8));
    uint32_t nameLength = r.Letters(8);
    // Comparing with the remaining length cannot overflow, as mPos + nameLength might; mPos never
    // passes length, so the subtraction does not wrap.
    if (r.mBad || nameLength > length - r.mPos) return BadState();
    const char* name = text + r.mPos;
    // The input name has no terminator of its own, so a copy cut to 262 bytes is made for the
    // error message. The search below compares the original bytes.
    size_t used = nameLength < kStateNameMax ? nameLength : kStateNameMax;
    char shown[kStateNameMax + 1];
    std::memcpy(shown, name, used);
    shown[used] = '\0';
    int32_t file = -1;
    if (nameLength <= kStateNameMax && g_ppScriptFileNames) {
        // Stops at 0xFFFF because the task keeps its file index in 16 bits. The first matching
        // entry wins.
        for (int32_t i = 0; i < g_nScriptFiles && i <= 0xFFFF; ++i) {
            const char* n = g_ppScriptFileNames[i];
            if (n && std::strlen(n) == nameLength && CompareIgnoringCase(n, name, nameLength) == 0) {
                file = i;
                break;
            }
        }
    }
    if (file < 0) {
        ReportError(102130, 1, CommandName(kCmdTaskStart), shown);
        return -1;
    }
    s.mFile = static_cast<uint16_t>(file);
    // Instruction indexes are checked where they are used: the runner refuses
    // one outside the file it runs in. The task's own file must be loadable.
    if (LoadScriptFile(s.mFile) != 1) {
        char kbn[32];
        std::snprintf(kbn, sizeof kbn, "kvbin\\kvt%05d.kbn", static_cast<int32_t>(s.mFile));
        ReportError(104060, 1, kbn);
        return -1;
    }
    // The entries the state needs (kept zeroed when the task lacks them).
    for (int32_t d = 0; d <= s.mBlockDepth; ++d)
        if (!TaskBlockEntry(t, d)) return -1;
    // The loop includes the current depth itself, so depth 0 still needs entry 0. CreateTaskRecord
    // sets up a new task the same way, with one entry in each stack.
    for (int32_t d = 0; d <= s.mCallDepth; ++d)
        if (!TaskCallFrame(t, d)) return -1;
    for (int32_t d = 0; d <= s.mLoopDepth; ++d)
        if (!TaskLoopEntry(t, d)) return -1;

    // Nothing from here on can fail. All checks, the file load and the allocations come earlier,
    // so a refused text does not leave the task with half of its new position.
    t->mBlockDepth = s.mBlockDepth;
    for (int32_t d = 0; d < s.mBlockDepth; ++d) *t->mBlocks[d] = s.mBlocks[d];
    t->mCallDepth = s.mCallDepth;
    for (int32_t d = 0; d < s.mCallDepth; ++d) {
        // The fields are copied one by one because the frame owns heap strings that FreeTaskRecord
        // frees. Overwriting the whole frame would lose those pointers.
        CallFrame* f = t->mFrames[d];
        f->mBlockDepth = s.mLevels[d].mBlockDepth;
        f->mLoopDepth = s.mLevels[d].mLoopDepth;
        f->mReturnIp = s.mLevels[d].mReturnIp;
        f->mReturnFile = s.mLevels[d].mReturnFile;
    }
    t->mLoopDepth = s.mLoopDepth;
    for (int32_t d = 0; d < s.mLoopDepth; ++d) *t->mLoops[d] = s.mLoops[d];
    t->mTextMark[0] = s.mTextMark;
    t->mIp = s.mIp;
    // Sets the file index and points the task at that file's instruction tables. It leaves mIp
    // alone, and RunTurn checks mIp against the new instruction count before using it.
    EnterScriptFile(t, s.mFile);
    // Counts the header, the letters and the name. Text after the name is not an error and is left
    // out of the count.
    return static_cast<int32_t>(r.mPos + nameLength);
}

// ---------------------------------------------------------------------------

int32_t CmdScriptInfo()
{
    if (FetchCommandArgs(94) != 0) return -1;
    int32_t out = ArgSlot(5);
    if (out == 0) return 0;
    int32_t id = g_argVarId[out];
    int64_t index = g_argVarIndex[out];
    // Parameter 4 is a file number counted from 1, so 1 reads entry 0. When it is absent n is 0,
    // which is outside the list and yields 0 or an empty string below.
    int64_t n = ArgPresent(4) ? ArgInt(4) : 0;
    bool inList = n >= 1 && n <= g_nScriptFiles;
    // One fact is answered per call. If several selectors are present, the order of these tests
    // decides: 1, 2, 0, then 3.
    if (ArgPresent(1)) {
        SetVarInt(id, index, g_nScriptFiles);
    } else if (ArgPresent(2)) {
        SetVarInt(id, index, inList && g_anScriptFileValue ? g_anScriptFileValue[n - 1] : 0);
    } else if (ArgPresent(0)) {
        const char* name = inList && g_ppScriptFileNames ? g_ppScriptFileNames[n - 1] : nullptr;
        SetVarString(id, index, name ? name : "");
    } else if (ArgPresent(3)) {
        SetVarInt(id, index, g_bEmoteEnabled ? 1 : 0);
    } else {
        SetVarInt(id, index, 0);
    }
    return 0;
}

int32_t CmdTaskStart()
{
    if (FetchCommandArgs(kCmdTaskStart) != 0) return -1;
    char full[kObjectPathBytes];
    ObjectNode* node = nullptr;
    int32_t r = NamedTask(full, sizeof full, &node);
    if (r < 0) return -1;
    if (r == 1) {
        ReportScriptError(101293, 1, CommandName(kCmdTaskStart), full);
        return -1;
    }
    TaskRecord* t = RecordOf(node);
    if (node && !t) node = nullptr;
    // Without a name the running task is meant; there is none outside a turn.
    if (!node && full[0] == '\0') return -1;

    bool haveKey = false;
    int64_t key = 1;
    // With parameter 37 present, parameter 3 is a re-run key, handled at the end, and must not
    // change the task's order.
    if (ArgPresent(3) && !ArgPresent(37)) {
        int64_t base = node ? static_cast<int32_t>(node->mOrderKey) : 1;
        int64_t value = ArgInt(3);
        int32_t op = g_argOp[ArgSlot(3)];
        switch (op) {
        case kArgOpSet: key = value; break;
        case kArgOpAdd: key = WrapAdd64(base, value); break;
        case kArgOpSub: key = WrapSub64(base, value); break;
        case kArgOpMul: key = WrapMul64(base, value); break;
        // Division by zero keeps the old order key.
        case kArgOpDiv: key = value == 0 ? base : SafeDiv64(base, value); break;
        default: key = base; break;
        }
        // Results of these operators are held at 1 or more: key 10 minus 15 gives -5, which
        // becomes 1.
        if (op >= kArgOpSub && op <= kArgOpDiv && key < 1) key = 1;
        key = static_cast<int32_t>(key);
        haveKey = true;
        if (node) SetObjectOrder(node, key);
    }
    // A missing task can be created only with a label, which supplies its file and first
    // instruction.
    if (!node && !ArgPresent(34)) {
        ReportScriptError(101400, 1, CommandName(kCmdTaskStart), full);
        return -1;
    }
    if (!node && (!haveKey || key == -1)) key = 1;

    if (ArgPresent(34)) {
        const char* name = ArgStr(34);
        // The label is looked up before any node is created, so an unknown label adds no task to
        // the tree.
        int32_t label = FindLabel(name, std::strlen(name));
        if (label < 0) {
            ReportScriptError(108180, 1, name);
            return -1;
        }
        if (!node) {
            if (!g_pTaskRoot) return -1;
            node = CreateObjectNode(g_pTaskRoot, full, 0, key);
            if (!node) return -1;
            t = CreateTaskRecord(node);
            if (!t) {
                // No node stays in the tree without its record.
                DetachObjectNode(node);
                FreeObjectNode(node);
                return -1;
            }
        }
        const LabelEntry& e = g_pLabels[label];
        if (SwitchTaskFile(t, e.mFile) != 0) return -1;
        // RunTurn has already moved mIp past this command. When a task restarts itself, this write
        // therefore acts as a jump, and the turn goes on at the label.
        t->mIp = e.mIp;
        // Clears what an earlier start left behind, so arguments not given this time read as 0 or
        // empty. String buffers are emptied but kept allocated.
        for (int32_t i = 1; i <= kTaskArgCount; ++i) {
            t->mArgInt[i] = 0;
            t->mArgReal[i] = 0.0;
            if (t->mArgStr[i]) t->mArgStr[i][0] = '\0';
        }
        for (int32_t i = 1; i <= 10; ++i) {
            // Parameters 4 to 13 fill integer arguments 1 to 10, and 14 to 23 fill real arguments
            // 1 to 10. Parameter 5 sets mArgInt[2], and 15 sets mArgReal[2].
            if (ArgPresent(3 + i)) t->mArgInt[i] = ArgInt(3 + i);
            if (ArgPresent(13 + i)) t->mArgReal[i] = static_cast<double>(ArgInt(13 + i));
        }
    }
    // From here on t is set: a missing task has either returned above or received its record in
    // the label branch.
    if (ArgPresent(1)) t->mEnabled[0] = static_cast<uint8_t>(ArgInt(1));
    if (ArgPresent(2)) t->mEnabled[1] = static_cast<uint8_t>(ArgInt(2));
    // Comes after the label jump, so when both are given the file and position from the state text
    // replace those of the label.
    if (ArgPresent(35)) {
        const char* state = ArgStr(35);
        if (DecodeTaskState(state, std::strlen(state), t) < 0) return -1;
    }
    if (ArgPresent(37)) {
        g_nRunAgain = 1;
        // RunTaskTree takes this key when the next pass starts. RunChildren can then skip tasks
        // with a higher order key until it reaches one at or below it.
        if (ArgPresent(3)) g_rerunFromKey = ArgInt(3);
    }
    return 0;
}

int32_t CmdTaskEnd()
{
    if (FetchCommandArgs(kCmdTaskEnd) != 0) return -1;
    if (!ArgPresent(0)) {
        TaskRecord* t = g_pCurTask;
        if (!t || t->mIsSystem) {
            ReportScriptError(101420, 1, CommandName(kCmdTaskEnd));
            return -1;
        }
        // EndTaskNode only detaches the node and queues it; the memory is freed after the turn.
        // The -1 makes RunTurn stop without touching the record again.
        EndTaskNode(g_pCurTaskNode);
        return -1;
    }
    char full[kObjectPathBytes] = {};
    if (NormalizeObjectPath(full, sizeof full, ArgStr(0), g_szTaskPath, 0) < 0) return -1;
    ObjectNode* node = g_pTaskRoot ? FindObject(g_pTaskRoot, full, FindLeaf) : nullptr;
    TaskRecord* t = RecordOf(node);
    if (std::strcmp(full, "SYSTEM") == 0 || (t && t->mIsSystem)) {
        ReportScriptError(101420, 1, CommandName(kCmdTaskEnd));
        return -1;
    }
    if (!node) {
        ReportScriptError(101400, 1, CommandName(kCmdTaskEnd), full);
        return -1;
    }
    // The turn ends when the removed task bears the running task's name (its
    // last path part), as well as when it is the running task itself.
    const char* last = std::strrchr(full, '/');
    // Only the part after the last slash is compared, so ending "a/b" also ends the turn of a
    // running task named "b" in another group.
    last = last ? last + 1 : full;
    const ObjectNode* running = g_pCurTaskNode;
    bool self = node == running || (running && running->mName && std::strcmp(last, running->mName) == 0);
    EndTaskNode(node);
    return self ? -1 : 0;
}

int32_t CmdTaskInfo()
{
    if (FetchCommandArgs(97) != 0) return -1;
    char full[kObjectPathBytes];
    ObjectNode* node = nullptr;
    if (NamedTask(full, sizeof full, &node) < 0) return -1;
    TaskRecord* t = RecordOf(node);
    int32_t out = ArgSlot(1);
    if (out == 0) return 0;
    int32_t id = g_argVarId[out];
    int64_t index = g_argVarIndex[out];
    const ScriptVariable* v = VarRecord(id);
    bool textOut = v && v->mType == kVarString;
    // The order sets the priority when several queries are present. 10 stands before 19 so that
    // both together reach case 10, which stores the file index and then goes on to the state text.
    static const int32_t kQueries[] = {2, 3, 4, 5, 6, 9, 8, 11, 12, 13, 16, 17, 18, 7, 10, 19};
    int32_t query = -1;
    for (int32_t q : kQueries) {
        if (ArgPresent(q)) {
            query = q;
            break;
        }
    }
    if (query < 0) return 0;
    // A group path also lands here, since NamedTask leaves the node null for it. For query 2 the 0
    // means that the task does not exist, against the 1 stored below.
    if (!t) {
        if (textOut) SetVarString(id, index, "");
        else if (v && v->mType == kVarReal) SetVarReal(id, index, 0.0);
        else SetVarInt(id, index, 0);
        return 0;
    }
    bool running = t == g_pCurTask;
    // RunTurn advances mIp before it calls a handler, so for a task that is not running the last
    // instruction started is mIp - 1. For the running task g_curIp names it directly.
    int32_t ip = running ? g_curIp : t->mIp - 1;
    bool inCall = t->mCallDepth > 0 && t->mFrames[0];
    // Frame 0 belongs to the outermost call, so its return file is the one the task was in before
    // it made any call. Without a call that is the current file.
    uint16_t baseFile = inCall ? t->mFrames[0]->mReturnFile : t->mFile;
    auto fileName = [](uint16_t f) -> const char* {
        const char* s = (g_ppScriptFileNames && f < g_nScriptFiles) ? g_ppScriptFileNames[f] : nullptr;
        return s ? s : "";
    };
    switch (query) {
    case 2:
        if (textOut) ReportScriptErrorText(101140, 1);
        else SetVarInt(id, index, 1);
        return 0;
    case 3: SetVarInt(id, index, t->mEnabled[0]); return 0;
    case 4: SetVarInt(id, index, t->mEnabled[1]); return 0;
    case 5: SetVarInt(id, index, node->mOrderKey); return 0;
    case 6:
        // A variable that is not text is left as it was.
        if (textOut) SetVarString(id, index, fileName(t->mFile));
        return 0;
    case 9:
        if (textOut) SetVarString(id, index, fileName(baseFile));
        return 0;
    case 8: SetVarInt(id, index, ScriptLineOf(t, ip)); return 0;
    case 11: SetVarInt(id, index, inCall ? t->mFrames[0]->mCallLine : ScriptLineOf(t, ip)); return 0;
    case 12: SetVarInt(id, index, t->mTextMark[0]); return 0;
    case 13: SetVarInt(id, index, t->mTextMark[1]); return 0;
    case 16: SetVarInt(id, index, t->mBlockDepth); return 0;
    case 17: SetVarInt(id, index, t->mCallDepth); return 0;
    case 18: SetVarInt(id, index, t->mLoopDepth); return 0;
    case 7: SetVarInt(id, index, t->mFile); return 0;
    case 10:
        SetVarInt(id, index, baseFile);
        if (!ArgPresent(19)) return 0;
        break;
    default: break;
    }
    // Reached by query 19, or by 10 with 19 also present. The text needs a string variable;
    // another type gets no state.
    if (textOut) {
        static char s_state[kTaskStateMaxSize + 1];
        // The encoder writes no terminator, so the length it returns is passed along with the
        // bytes. On failure the variable keeps its value.
        int32_t n = EncodeTaskState(s_state, sizeof s_state, t);
        if (n >= 0) SetVarStringBytesChecked(id, index, s_state, static_cast<size_t>(n));
    }
    return 0;
}
