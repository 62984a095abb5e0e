// Fuzz target: a compiled script file, loaded and then every instruction's
// parameters fetched (which runs the expression evaluator over its code).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/engine_state.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "support/fuzz_input.h"
#include "vm/project_files.h"
#include "vm/script_builders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t kZeroKey[4] = {0, 0, 0, 0};
    std::memcpy(g_abScriptKey, kZeroKey, 4);
    // The project files are made once; each input parses copies of them.
    static const Bytes list = BuildListFile({{0, "fuzz.kvs"}});
    static const Bytes labels = BuildLabelFile({{"A", 0, 0}, {"B", 1, 0}});
    static const Bytes kvt = BuildVariableCountFile(1010);
    static const Bytes kvc = [] {
        // Every command: ids 0-5 as number, string, code, number, string, code.
        std::vector<CmdSpec> cmds;
        for (int c = 0; c < 121; ++c) {
            CmdSpec s{"c", {}};
            for (int k = 0; k < 6; ++k) s.mParams.push_back({"p", uint8_t(k % 3), uint8_t(c % 29)});
            cmds.push_back(s);
        }
        return BuildCommandFile(cmds);
    }();
    ParseScriptFileList(ToMalloc(list), list.size());
    ParseLabels(ToMalloc(labels), labels.size());
    ParseVariableCount(ToMalloc(kvt), kvt.size());
    ParseCommandTable(ToMalloc(kvc), kvc.size());
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(image, data, size);
    if (LoadScriptFileFromImage(0, image, size) == 1) {
        TaskRecord task;
        std::memset(&task, 0, sizeof task);
        EnterScriptFile(&task, 0);
        g_pCurTask = &task;
        for (int32_t ip = 0; ip < task.mInstrCount && ip < 4096; ++ip) {
            g_curIp = ip;
            FetchCommandArgs(ip % 121);
            g_bQuitRequested = 0;
        }
        g_pCurTask = nullptr;
    }
    ResetProjectTables();
    EndFuzzInput();
    return 0;
}
