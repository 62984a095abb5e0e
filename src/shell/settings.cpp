#include "shell/settings.h"

#include <cstring>
#include <string>

#include "include/engine_state.h"
#include "include/safe_math.h"
#include "include/sjis.h"
#include "platform/platform.h"
#include "shell/messages.h"

namespace {
// The save-folder suffix "\%s_SaveData\%s\save\" in its two halves: the
// folder of the brand's save data, then the title's save folder in it.
constexpr const char kSaveDataFormat[] = "\\%s_SaveData\\";
constexpr const char kTitleSaveFormat[] = "%s\\save\\";
// The words that fill them.
constexpr const char kBrandWord[] = "dara";
constexpr const char kTitleWord[] = "kestrelwind";

bool IsFlag(int32_t v) { return v == 0 || v == 1; }

// The title's save folder below the brand's save-data folder.
std::string TitleSaveFolder(const std::string& saveDataRoot)
{
    char tail[64];
    const MsgArg a[] = {MsgArg(kTitleWord)};
    FormatMessageText(tail, sizeof(tail), kTitleSaveFormat, a, 1);
    return saveDataRoot + tail;
}

// The user's folder of a save-folder mode with the brand's save-data folder
// below it (empty for mode 0 and when the user's folder is unknown).
std::string SaveDataRootText(int32_t mode)
{
    if (mode < 1 || mode > 3) return std::string();
    const char* folder = mode == 1 ? g_szAppDataDir : g_szDocumentsDir;
    if (folder[0] == '\0') return std::string();
    std::string root = folder;
    if (mode == 3) root += "\\My Games";
    char mark[64];
    const MsgArg a[] = {MsgArg(kBrandWord)};
    FormatMessageText(mark, sizeof(mark), kSaveDataFormat, a, 1);
    return root + mark;
}

// A save folder that cannot be built is said once on standard error.
bool g_bSaveFolderFallbackTold = false;

void TellSaveFolderFallback(int32_t mode, const std::string& wanted)
{
    if (g_bSaveFolderFallbackTold) return;
    g_bSaveFolderFallbackTold = true;
    const std::string instead = ": saves go to the game's own folder save/ instead";
    if (wanted.empty()) {
        PlatPrintDiagnostic(std::string("the ") + (mode == 1 ? "Application Data" : "My Documents") +
                            " folder is unknown or longer than 260 bytes" + instead);
    } else {
        PlatPrintDiagnostic("the save folder " + PlatResolvePath(wanted.c_str()) + " is longer than 260 bytes" + instead);
    }
}
}  // namespace

bool BuildSaveDataRoot(int32_t mode, char* out, size_t outBytes)
{
    if (outBytes > 0) out[0] = '\0';
    const std::string root = SaveDataRootText(mode);
    // The whole save folder must fit, never cut.
    if (root.empty() || TitleSaveFolder(root).size() + 1 > sizeof(g_szSaveDir) || root.size() + 1 > outBytes) {
        return false;
    }
    std::memcpy(out, root.c_str(), root.size() + 1);
    return true;
}

bool ReadSettingsFile(const char* enginePath, int32_t options[kSettingsOptionCount])
{
    for (int32_t i = 0; i < kSettingsOptionCount; ++i) options[i] = 0;
    PlatFile* f = PlatFileOpenRegular(enginePath);
    if (f == nullptr) return false;
    uint8_t bytes[kSettingsOptionCount * 4] = {};
    int64_t got = 0;
    while (got < static_cast<int64_t>(sizeof(bytes))) {
        const int64_t n = PlatFileRead(f, bytes + got, static_cast<int64_t>(sizeof(bytes)) - got);
        if (n <= 0) break;
        got += n;
    }
    PlatFileClose(f);
    // Whole integers only: a short file leaves the options it does not reach at 0.
    for (int64_t i = 0; i < got / 4; ++i) options[i] = static_cast<int32_t>(ReadLe32(bytes + i * 4));
    return true;
}

void ApplyEngineConfig(const EngineConfig& config)
{
    const int32_t* o = config.mOptions;
    if (IsFlag(o[0])) g_nMovieBackend = o[0];
    if (IsFlag(o[2])) g_bAllowSse = static_cast<uint8_t>(o[2]);
    if (IsFlag(o[3])) g_bAllowSse2 = static_cast<uint8_t>(o[3]);
    if (o[4] == 0) g_nMaxWorkers = 1;
    if (IsFlag(o[6])) g_bChangeDisplayMode = static_cast<uint8_t>(o[6]);
    switch (o[7]) {
    case 0: g_nScalingMode = 1; break;
    case 1: g_nScalingMode = 2; break;
    case 2: g_nScalingMode = 3; break;
    case 3: g_nScalingMode = 0; break;
    default: break;
    }
    if (IsFlag(o[9])) g_bReportCaptionDoubleClick = static_cast<uint8_t>(o[9]);
    if (IsFlag(o[10])) g_bUserOption10 = static_cast<uint8_t>(o[10]);
    if (IsFlag(o[12])) g_bSkipHardwareVp = static_cast<uint8_t>(o[12]);
    if (IsFlag(o[13])) g_b16BitTextures = static_cast<uint8_t>(o[13]);
    if (IsFlag(o[14])) g_bDitherTextures16 = static_cast<uint8_t>(o[14]);
    if (IsFlag(o[22])) g_bDisableComposition = static_cast<uint8_t>(o[22]);
    // The drawing method last.
    int32_t method = o[8];
    if (method == 0 && g_bLayeredWindow != 0) method = 1;
    switch (method) {
    case 0:
        g_nDrawMethod = 3;
        g_bBilinearScaling = 1;
        break;
    case 1:
        g_nDrawMethod = 2;
        g_bBilinearScaling = 1;
        break;
    case 2:
        g_nDrawMethod = 1;
        g_bBilinearScaling = 1;
        g_bGpuDrawing = 0;
        break;
    case 3:
        g_nDrawMethod = 0;
        g_bBilinearScaling = 0;
        g_bGpuDrawing = 0;
        break;
    default: break;
    }
}

int32_t LoadEngineConfig()
{
    char path[300] = {};
    ClipSjisCopy(path, sizeof(path), g_szGameDir);
    ClipSjisAppend(path, sizeof(path), "\\kvcfg.dat");
    EngineConfig config;
    if (ReadSettingsFile(path, config.mOptions)) ApplyEngineConfig(config);
    // Fixed by every read, the file present or not.
    if (g_b16BitTextures != 0) {
        g_nTextureBits = 16;
        g_nTextureFormat = 26;  // A4R4G4B4
    } else {
        g_nTextureBits = 32;
        g_nTextureFormat = 21;  // A8R8G8B8
    }
    g_nTextureTileMaxWidth = 512;
    g_nTextureTileMaxHeight = 256;
    g_bGpuPresent = 0;
    if (g_bBilinearScaling > 1) g_bBilinearScaling = 1;
    return 0;
}

void BuildSaveFolderPath(int32_t mode)
{
    ClipSjisCopy(g_szSaveDir, sizeof(g_szSaveDir), "save\\");
    if (mode < 1 || mode > 3) return;
    char root[sizeof(g_szSaveDir)];
    if (!BuildSaveDataRoot(mode, root, sizeof(root))) {
        // Rather than a cut path, the folder of mode 0.
        const std::string wanted = SaveDataRootText(mode);
        TellSaveFolderFallback(mode, wanted.empty() ? wanted : TitleSaveFolder(wanted));
        g_nSaveFolderMode = 0;
        return;
    }
    ClipSjisCopy(g_szSaveDir, sizeof(g_szSaveDir), TitleSaveFolder(root).c_str());
}

int32_t LoadSaveFolderConfig()
{
    char path[300] = {};
    ClipSjisCopy(path, sizeof(path), g_szGameDir);
    ClipSjisAppend(path, sizeof(path), "\\kvsfs.dat");
    SaveFolderConfig config;
    if (ReadSettingsFile(path, config.mOptions)) {
        const int32_t mode = config.mOptions[21];
        if (mode >= 0 && mode <= 3) g_nSaveFolderMode = mode;
    }
    BuildSaveFolderPath(g_nSaveFolderMode);
    return 0;
}
