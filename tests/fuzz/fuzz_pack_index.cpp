// A pack file's bytes: registering it and reading every entry it names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "pack/pack_writer.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "resources/packs.h"
#include "resources/zlib_link.h"
#include "shell/messages.h"

namespace {

std::string g_dir;

void SetUpOnce()
{
    if (!g_dir.empty()) return;
    setenv("KAVREN_PLATFORM", "headless", 1);
    PlatInit("kavren");
    InitScrambleTables();
    LoadZlibCompanion();
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvfuzzpack_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) abort();
    g_dir = buf.data();
    std::string engine = PlatToEnginePath(g_dir.c_str());
    if (engine.empty() || engine.back() != '\\') engine += '\\';
    if (engine.size() >= sizeof(g_szGameDir)) abort();
    strcpy(g_szGameDir, engine.c_str());
    PlatSetCurrentDirectory(g_szGameDir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    std::vector<uint8_t> bytes(data, data + size);
    if (!WriteBytesToFile(g_dir + "/a.kpf", bytes)) return 0;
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
    return 0;
}
