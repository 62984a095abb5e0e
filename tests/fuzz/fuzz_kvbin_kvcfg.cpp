// Fuzz target: the loader of "kvbin\kvcfg.kbn" over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "include/project_config.h"
#include "include/engine_state.h"
#include "include/script_file.h"
#include "vm/project_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ParseProjectConfig(data, size);
    if (g_nLabels > 0) FindLabel("SYSTEM_START", 12);
    ResetProjectTables();
    g_bQuitRequested = 0;
    return 0;
}
