// The user settings files on any bytes, read and applied as at start-up.
// Input: one byte of choices, then the bytes of "kvcfg.dat"; "kvsfs.dat"
// holds the same bytes from a later start (choice bits 2 to 7), and bits 0
// and 1 leave either file out. The rest of the input after 128 bytes also
// stands for the Application Data and My Documents folders, so the save
// folder is built from long and two-byte paths. Every value the settings
// set stays in its range; the save folder is never a cut path: it is the
// user's folder followed by the whole suffix, or "save\" in mode 0.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/engine_state.h"
#include "shell/settings.h"
#include "support/fuzz_ram_dir.h"

namespace {

// The folder text from the input's bytes past the settings (up to its first
// zero byte, as long as the buffer holds).
void FillFolder(char* folder, size_t capacity, const uint8_t* data, size_t size)
{
    size_t n = 0;
    while (n < size && n + 1 < capacity && data[n] != 0) ++n;
    std::memcpy(folder, data, n);
    folder[n] = '\0';
}

bool Terminated(const char* text, size_t capacity) { return std::memchr(text, 0, capacity) != nullptr; }

// The save folder of the mode: "save\" in mode 0, else the mode's folder
// followed by the whole suffix.
bool WholeSaveFolder(int32_t mode)
{
    const std::string save = g_szSaveDir;
    if (mode == 0) return save == "save\\";
    std::string want = mode == 1 ? g_szAppDataDir : g_szDocumentsDir;
    if (mode == 3) want += "\\My Games";
    want += "\\dara_SaveData\\kestrelwind\\save\\";
    return save == want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = SetUpFuzzGameDir("kvfuzzsettings_");
    if (size == 0) return 0;
    const uint8_t choices = data[0];
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    const size_t later = std::min<size_t>(choices >> 2, fileSize);
    std::remove((dir + "/kvcfg.dat").c_str());
    std::remove((dir + "/kvsfs.dat").c_str());
    if ((choices & 1) == 0 && !WriteFuzzFile(dir + "/kvcfg.dat", file, fileSize)) return 0;
    if ((choices & 2) == 0 && !WriteFuzzFile(dir + "/kvsfs.dat", file + later, fileSize - later)) return 0;
    const size_t tail = fileSize > 128 ? 128 : fileSize;
    FillFolder(g_szAppDataDir, sizeof g_szAppDataDir, file + tail, fileSize - tail);
    FillFolder(g_szDocumentsDir, sizeof g_szDocumentsDir, file + tail, fileSize - tail);

    LoadEngineConfig();
    LoadSaveFolderConfig();
    if (g_nMovieBackend < 0 || g_nMovieBackend > 1) std::abort();
    if (g_nScalingMode < 0 || g_nScalingMode > 3) std::abort();
    if (g_nDrawMethod < 0 || g_nDrawMethod > 3 || g_bBilinearScaling > 1) std::abort();
    if (g_nMaxWorkers < 1) std::abort();
    if (g_nTextureBits != 16 && g_nTextureBits != 32) std::abort();
    if (g_nSaveFolderMode < 0 || g_nSaveFolderMode > 3) std::abort();
    if (!Terminated(g_szSaveDir, sizeof g_szSaveDir)) std::abort();
    if (!WholeSaveFolder(g_nSaveFolderMode)) std::abort();
    return 0;
}
