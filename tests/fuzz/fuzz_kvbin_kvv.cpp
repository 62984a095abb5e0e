// Fuzz target: the variable definitions "kvbin\kvv.kbn" and their application.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "include/engine_state.h"
#include "support/fuzz_input.h"
#include "vm/project_files.h"
#include "vm/script_builders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Bytes kvt = BuildVariableCountFile(1100);
    ParseVariableCount(ToMalloc(kvt), kvt.size());
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(image, data, size);
    if (ParseVariableDefinitions(image, size) == 0) {
        InitVariables(-1);
        InitVariables(0);
    }
    ResetProjectTables();
    EndFuzzInput();
    return 0;
}
