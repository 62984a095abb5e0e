// Fuzz target: the loader of "kvbin\kvt.kbn" over arbitrary bytes.
//
// Speed: a file of 16 bytes may declare up to 65535 variables, and the loader
// makes a zeroed slot for each (the table is as large as the file says), so
// inputs with large counts cost some 65536 allocations and as many frees;
// instrumented, that holds this target near 600 inputs a second.
#include <cstdint>
#include <cstdlib>
#include <cstring>


#include "include/engine_state.h"
#include "include/script_file.h"
#include "support/fuzz_input.h"
#include "vm/project_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(image, data, size);
    ParseVariableCount(image, size);
    if (g_nLabels > 0) FindLabel("SYSTEM_START", 12);
    ResetProjectTables();
    EndFuzzInput();
    return 0;
}
