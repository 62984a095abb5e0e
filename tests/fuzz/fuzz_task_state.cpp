// Fuzz target: a task-state text decoded into a task (the text comes from
// string variables and save files). A text that decodes is encoded again and
// must give the bytes that were read. The same bytes also shape a task (its
// depths, stack entries, indexes and file): every text the encoder writes for
// it must decode to the same task.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "include/engine_state.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "vm/project_files.h"
#include "vm/flow_commands.h"
#include "vm/script_builders.h"
#include "vm/task_commands.h"

namespace {

// Two script files ("main.kvs" with 12 instructions, "sub.kvs" with 3).
void LoadFiles()
{
    static const uint8_t kZeroKey[4] = {0, 0, 0, 0};
    std::memcpy(g_abScriptKey, kZeroKey, 4);
    Bytes list = BuildListFile({{0, "main.kvs"}, {1, "sub.kvs"}});
    ParseScriptFileList(ToMalloc(list), list.size());
    for (int32_t f = 0; f < 2; ++f) {
        std::vector<InstrSpec> ins(f == 0 ? 12 : 3, InstrSpec{0, {}});
        Bytes image = BuildScriptFile(ins, false);
        LoadScriptFileFromImage(f, ToMalloc(image), image.size());
    }
}

// Reads the input as a stream of values (zeros past its end).
struct Bytes32 {
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    uint32_t Next()
    {
        uint32_t v = 0;
        for (int32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(mPos < mSize ? mData[mPos++] : 0) << (8 * i);
        return v;
    }
};

// A task as the commands can leave it: depths within the stacks, entries
// with any instruction indexes (stale ones too), files from the list.
void ShapeTask(TaskRecord* t, const uint8_t* data, size_t size)
{
    Bytes32 in{data, size};
    t->mBlockDepth = static_cast<int32_t>(in.Next() % kMaxBlockDepth);
    t->mCallDepth = static_cast<int32_t>(in.Next() % kMaxCallDepth);
    t->mLoopDepth = static_cast<int32_t>(in.Next() % kMaxLoopDepth);
    for (int32_t d = 0; d < t->mBlockDepth; ++d) {
        BlockEntry* b = TaskBlockEntry(t, d);
        b->mLoopDepth = static_cast<uint8_t>(in.Next() % kMaxLoopDepth);
        b->mOpenIp = static_cast<int32_t>(in.Next());
        b->mCloseIp = static_cast<int32_t>(in.Next());
    }
    for (int32_t d = 0; d < t->mCallDepth; ++d) {
        CallFrame* f = TaskCallFrame(t, d);
        f->mBlockDepth = static_cast<uint8_t>(in.Next() % kMaxBlockDepth);
        f->mLoopDepth = static_cast<uint8_t>(in.Next() % kMaxLoopDepth);
        f->mReturnIp = static_cast<int32_t>(in.Next());
        f->mReturnFile = static_cast<uint16_t>(in.Next() % 2);
    }
    for (int32_t d = 0; d < t->mLoopDepth; ++d) {
        LoopEntry* l = TaskLoopEntry(t, d);
        l->mBlockDepth = static_cast<uint8_t>(in.Next() % kMaxBlockDepth);
        l->mBodyIp = static_cast<int32_t>(in.Next());
        l->mEndIp = static_cast<int32_t>(in.Next());
        l->mCounter = static_cast<int32_t>(in.Next());
        l->mCount = static_cast<int32_t>(in.Next());
    }
    t->mTextMark[0] = static_cast<int32_t>(in.Next());
    t->mIp = static_cast<int32_t>(in.Next());
    EnterScriptFile(t, static_cast<uint16_t>(in.Next() % 2));
}

bool SameTask(const TaskRecord* a, const TaskRecord* b)
{
    if (a->mBlockDepth != b->mBlockDepth || a->mCallDepth != b->mCallDepth || a->mLoopDepth != b->mLoopDepth ||
        a->mTextMark[0] != b->mTextMark[0] || a->mIp != b->mIp || a->mFile != b->mFile ||
        a->mInstrCount != b->mInstrCount)
        return false;
    for (int32_t d = 0; d < a->mBlockDepth; ++d) {
        const BlockEntry &x = *a->mBlocks[d], &y = *b->mBlocks[d];
        if (x.mLoopDepth != y.mLoopDepth || x.mOpenIp != y.mOpenIp || x.mCloseIp != y.mCloseIp) return false;
    }
    for (int32_t d = 0; d < a->mCallDepth; ++d) {
        const CallFrame &x = *a->mFrames[d], &y = *b->mFrames[d];
        if (x.mBlockDepth != y.mBlockDepth || x.mLoopDepth != y.mLoopDepth || x.mReturnIp != y.mReturnIp ||
            x.mReturnFile != y.mReturnFile)
            return false;
    }
    for (int32_t d = 0; d < a->mLoopDepth; ++d) {
        const LoopEntry &x = *a->mLoops[d], &y = *b->mLoops[d];
        if (x.mBlockDepth != y.mBlockDepth || x.mBodyIp != y.mBodyIp || x.mEndIp != y.mEndIp ||
            x.mCounter != y.mCounter || x.mCount != y.mCount)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadFiles();
    TaskRecord* task = CreateTaskRecord(nullptr);
    const char* text = reinterpret_cast<const char*>(data);
    int32_t n = DecodeTaskState(text, size, task);
    if (n > 0) {
        static char s_out[kTaskStateMaxSize];
        int32_t m = EncodeTaskState(s_out, sizeof s_out, task);
        // Everything but the name comes back byte for byte (the encoder writes
        // the list's own spelling of the name, which matched ignoring case).
        size_t name = std::strlen(g_ppScriptFileNames[task->mFile]);
        if (m != n || std::memcmp(s_out, text, static_cast<size_t>(n) - name) != 0) std::abort();
        if (task->mBlockDepth >= kMaxBlockDepth || task->mCallDepth >= kMaxCallDepth ||
            task->mLoopDepth >= kMaxLoopDepth || task->mFile >= g_nScriptFiles)
            std::abort();
    }
    FreeTaskRecord(task);

    // Whatever the encoder writes decodes to the same task, with no report.
    g_bQuitRequested = 0;
    TaskRecord* shaped = CreateTaskRecord(nullptr);
    TaskRecord* restored = CreateTaskRecord(nullptr);
    ShapeTask(shaped, data, size);
    static char s_text[kTaskStateMaxSize];
    int32_t written = EncodeTaskState(s_text, sizeof s_text, shaped);
    if (written <= 0 || DecodeTaskState(s_text, static_cast<size_t>(written), restored) != written ||
        !SameTask(shaped, restored) || g_bQuitRequested.load() != 0)
        std::abort();
    FreeTaskRecord(shaped);
    FreeTaskRecord(restored);
    ResetProjectTables();
    g_bQuitRequested = 0;
    return 0;
}
