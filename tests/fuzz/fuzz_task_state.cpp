// Fuzz target: a task-state text decoded into a task (the text comes from
// string variables and save files). A text that decodes is encoded again and
// must give the bytes that were read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "include/engine_state.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "vm/project_files.h"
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
    ResetProjectTables();
    g_bQuitRequested = 0;
    return 0;
}
