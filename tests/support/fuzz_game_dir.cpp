// The game folder of a fuzz target that reads files.
#include "support/fuzz_game_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "include/engine_state.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "resources/packs.h"
#include "resources/zlib_link.h"
#include "support/temp_folder.h"

const std::string& SetUpFuzzGameDir(const char* prefix)
{
    static std::string s_dir;
    if (!s_dir.empty()) return s_dir;
    setenv("KAVREN_PLATFORM", "headless", 1);
    PlatInit("kavren");
    InitScrambleTables();
    LoadZlibCompanion();
    // Every input is written to a file, and some are flushed to the disk:
    // a folder in memory where the system has one, removed at exit.
    const char* memory = "/dev/shm";
    s_dir = MakeTempFolder(prefix, access(memory, W_OK) == 0 ? memory : "");
    if (s_dir.empty()) abort();
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(s_dir, e);
    });
    std::string engine = PlatToEnginePath(s_dir.c_str());
    if (engine.empty() || engine.back() != '\\') engine += '\\';
    if (engine.size() >= sizeof(g_szGameDir)) abort();
    std::strcpy(g_szGameDir, engine.c_str());
    PlatSetCurrentDirectory(g_szGameDir);
    return s_dir;
}
