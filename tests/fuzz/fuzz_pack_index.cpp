// A pack file's bytes: registering it and reading every entry it names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "pack/pack_writer.h"
#include "platform/file.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "resources/packs.h"
#include "shell/messages.h"
#include "support/fuzz_game_dir.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = SetUpFuzzGameDir("kvfuzzpack_");
    std::vector<uint8_t> bytes(data, data + size);
    if (!WriteBytesToFile(dir + "/a.kpf", bytes)) return 0;
    ClearPackRegistry();
    ResetReportState();
    if (RegisterPacks() == 0) {
        // Every registered entry, looked up by the name its record holds.
        int32_t count = g_nPackEntryCount < 64 ? g_nPackEntryCount : 64;
        for (int32_t i = 0; i < count; ++i) {
            uint64_t pos = g_adwPackEntryPos[i];
            if (pos >= size) continue;
            uint32_t length = g_abPackNameLength[255 - data[pos]];
            if (length > size - pos - 1) continue;
            char name[256];
            memcpy(name, data + pos + 1, length);
            PackNameScramble(reinterpret_cast<uint8_t*>(name), length);
            name[length] = '\0';
            FileLookup lookup;
            if (LocateFile(&lookup, name, 1) > 0 && ReadFoundFile(&lookup, name) == 0) free(lookup.mpData);
        }
    }
    ClearPackRegistry();
    EndFuzzInput();
    return 0;
}
