#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cg/cg_calls.h"
#include "codecs/codecs_calls.h"
#include "compositor/frame_calls.h"
#include "d3d/d3d_calls.h"
#include "include/blend_mode.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "include/script_variable.h"
#include "include/sjis.h"
#include "include/worker_job.h"
#include "media/media_calls.h"
#include "objects/roots.h"
#include "platform/desktop.h"
#include "platform/input_method.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "platform/system_info.h"
#include "resources/compiler_link.h"
#include "resources/file_locate.h"
#include "resources/packs.h"
#include "resources/single_file_link.h"
#include "resources/zlib_link.h"
#include "save/save_calls.h"
#include "shell/entry.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "shell/single_file.h"
#include "shell/system_info.h"
#include "sound/sound_calls.h"
#include "vm/data_commands.h"
#include "vm/expr.h"
#include "vm/message_text.h"
#include "vm/project_files.h"
#include "windows/play_clocks.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

PlatLibrary* g_hPngDll = nullptr;
PlatLibrary* g_hSnpDll = nullptr;
PlatLibrary* g_hTouchDll = nullptr;

void* g_pfnPngPreload = nullptr;
void* g_pfnPngLoad = nullptr;
void* g_pfnPngEnd = nullptr;
void* g_pfnSnpCompressedLength = nullptr;
void* g_pfnSnpCompress = nullptr;
void* g_pfnSnpUncompressedLength = nullptr;
void* g_pfnSnpUncompress = nullptr;
void* g_apfnTouch[5] = {};

uint8_t g_nOsVersion = 255;
int8_t g_nCpuCount = 1;
int32_t g_nMinWorkers = 1;
int32_t g_nDesktopBpp = 0;
int32_t g_nDesktopRefresh = 0;
int32_t g_nDirectXVersion = 0;
char g_szDataDir[261] = {};
uint8_t g_bReadOnlyDataDir = 0;
uint8_t g_bSnappyVarRecords = 1;
int32_t g_nJoystickCount = 0;
uint8_t g_bJoysticksPresent = 0;
SystemTime g_stStartTime = {};

namespace {

// "Windows95/NT3.5/NT4 では起動できません。"
constexpr const char kOldWindowsRefused[] =
    "Windows95/NT3.5/NT4 \x82\xC5\x82\xCD\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// "エンジン設定.exe"
constexpr const char kSettingsProgram[] = "\x83G\x83\x93\x83W\x83\x93\x90\xDD\x92\xE8.exe";
// "KVZLB.DLL エラーです。..." and the other boxes of the companion libraries.
constexpr const char kZlbDllError[] =
    "KVZLB.DLL \x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81" "B\r\n\r\n\x83G\x83\x89\x81[\x94\xD4\x8D\x86 = %d\r\n\r\n%s";
constexpr const char kZlbEntryMissing[] = "KVZLB_PRELOAD \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
constexpr const char kPngDllError[] =
    "KVPNG.DLL \x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81" "B\r\n\r\n\x83G\x83\x89\x81[\x94\xD4\x8D\x86 = %d\r\n\r\n%s";
constexpr const char kPngPreloadMissing[] = "KVPNG_PRELOAD \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
constexpr const char kPngLoadMissing[] = "KVPNG_LOAD \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
constexpr const char kPngEndMissing[] = "KVPNG_END \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
constexpr const char kSnpDllError[] =
    "KVSNP.DLL \x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81" "B\r\n\r\n\x83G\x83\x89\x81[\x94\xD4\x8D\x86 = %d\r\n\r\n%s";
constexpr const char kSnpUncompressMissing[] = "KVSnp_Uncompress \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
constexpr const char kSnpCompressMissing[] = "KVSnp_Compress \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
constexpr const char kSnpUncompressedLengthMissing[] =
    "KVSnp_UncompressedLength \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";

// A library that cannot be loaded is reported with the system's number and
// text for a module that was not found.
constexpr int32_t kModuleNotFound = 126;
constexpr const char kModuleNotFoundText[] = "The specified module could not be found.\r\n";
// The runtime's error number of a name that is taken ("file exists").
constexpr int32_t kErrorFileExists = 17;

uint8_t g_bEngineGlobalsDone = 0;

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Beside the box, standard error tells which file was looked for and where.
void PrintLibraryMissing(const char* windowsName)
{
    PlatPrintDiagnostic(std::string(windowsName) + ": " + PlatLibraryLoadFailure());
}

void LoadZlbDll()
{
    const int32_t r = LoadZlibCompanion();
    if (r == 1) {
        PrintLibraryMissing("KVZLB.DLL");
        ShowMessageBox("", kZlbDllError, kModuleNotFound, kModuleNotFoundText);
    } else if (r == 2) {
        ShowMessageBox(nullptr, kZlbEntryMissing);
    }
}

void LoadPngDll()
{
    g_hPngDll = PlatLoadLibrary("KVPNG.DLL");
    if (g_hPngDll == nullptr) {
        PrintLibraryMissing("KVPNG.DLL");
        ShowMessageBox("", kPngDllError, kModuleNotFound, kModuleNotFoundText);
        return;
    }
    g_pfnPngPreload = PlatGetProcByOrdinal(g_hPngDll, 1);
    if (g_pfnPngPreload == nullptr) ShowMessageBox(nullptr, kPngPreloadMissing);
    g_pfnPngLoad = PlatGetProcByOrdinal(g_hPngDll, 2);
    if (g_pfnPngLoad == nullptr) ShowMessageBox(nullptr, kPngLoadMissing);
    g_pfnPngEnd = PlatGetProcByOrdinal(g_hPngDll, 3);
    if (g_pfnPngEnd == nullptr) ShowMessageBox(nullptr, kPngEndMissing);
}

void LoadSnpDll()
{
    if (g_bSnappyVarRecords == 0) return;
    g_hSnpDll = PlatLoadLibrary("KVSNP.DLL");
    if (g_hSnpDll == nullptr) {
        PrintLibraryMissing("KVSNP.DLL");
        ShowMessageBox("", kSnpDllError, kModuleNotFound, kModuleNotFoundText);
        return;
    }
    g_pfnSnpCompressedLength = PlatGetProcByName(g_hSnpDll, "KVSnp_CompressedLength");
    g_pfnSnpCompress = PlatGetProcByName(g_hSnpDll, "KVSnp_Compress");
    g_pfnSnpUncompressedLength = PlatGetProcByName(g_hSnpDll, "KVSnp_UncompressedLength");
    g_pfnSnpUncompress = PlatGetProcByName(g_hSnpDll, "KVSnp_Uncompress");
    // The entries are tested in this order; the uncompress entry twice.
    if (g_pfnSnpUncompress == nullptr) ShowMessageBox(nullptr, kSnpUncompressMissing);
    if (g_pfnSnpCompress == nullptr) ShowMessageBox(nullptr, kSnpCompressMissing);
    if (g_pfnSnpUncompressedLength == nullptr) ShowMessageBox(nullptr, kSnpUncompressedLengthMissing);
    if (g_pfnSnpUncompress == nullptr) ShowMessageBox(nullptr, kSnpUncompressMissing);
}

void LoadTouchDll()
{
    g_hTouchDll = PlatLoadLibrary("kvtch.dll");
    if (g_hTouchDll == nullptr) return;
    static const char* const kNames[5] = {"KVTCH_DLLVersion", "KVTCH_DecodeGesture", "KVTCH_RegisterTouchWindow",
                                          "KVTCH_UnregisterTouchWindow", "KVTCH_TouchInfo"};
    for (int32_t i = 0; i < 5; ++i) g_apfnTouch[i] = PlatGetProcByName(g_hTouchDll, kNames[i]);
}

// ---------------------------------------------------------------------------
// A folder that holds no game.

// The exit status of a start that found no game to run, or scripts that do
// not compile.
constexpr int32_t kExitNotAGame = 1;

bool EndsWithIgnoringCase(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && EqualsIgnoringCase(s.substr(s.size() - n), tail);
}

// Development mode needs the script compiler (its test opens it the same way).
bool CompilerReadable()
{
    PlatFile* f = PlatFileOpen(kCompilerPath, PlatOpenMode::Read);
    if (f == nullptr) return false;
    PlatFileClose(f);
    return true;
}

// The ".kpf" files of a folder that registration passed over: empty, or
// without the pack header ("data.kpf (empty)").
void ListDamagedPacks(const std::string& folder, const std::string& shownPrefix, std::vector<std::string>& out)
{
    std::vector<PlatDirEntry> entries;
    if (!PlatListDirectory(folder.c_str(), entries)) return;
    for (const PlatDirEntry& e : entries) {
        if (e.mIsDir || !EndsWithIgnoringCase(e.mName, ".kpf")) continue;
        uint8_t magic[4] = {};
        int64_t got = 0;
        if (PlatFile* f = PlatFileOpen((folder + e.mName).c_str(), PlatOpenMode::Read)) {
            got = PlatFileRead(f, magic, 4);
            PlatFileClose(f);
        }
        const std::string shown = shownPrefix + PlatSjisToUtf8(e.mName.c_str());
        if (e.mSize == 0) {
            out.push_back(shown + " (empty)");
        } else if (got != 4 || std::memcmp(magic, "KPF", 4) != 0) {
            out.push_back(shown + " (not a pack)");
        }
    }
}

// How a folder comes to hold a game, behind the line that names what it lacks.
std::string HowToMakeAGame(const std::string& shown)
{
    return "; to make one, build the game's sources into this folder with kvbuild: kvbuild <source folder> \"" +
           shown + "\"";
}

// The game folder as it was given (the game folder global is lower-cased).
std::string ShownGameFolder() { return ShownFolderOf(PlatGetModuleFileName()); }

// One line naming the folder and what it lacks, and how to make a game there
// (UTF-8).
std::string DescribeNotAGame()
{
    const std::string shown = ShownGameFolder();
    if (!PlatDirectoryExists(g_szGameDir)) return shown + ": the game folder does not exist" + HowToMakeAGame(shown);
    const std::string dir = g_szGameDir;
    if (PlatFileExists((dir + "kvbin\\kvcfg.kbn").c_str())) {
        return shown + ": the project files in kvbin are not packed, and the script compiler that runs " +
               "them (system/KVCom/KVCom.exe) is missing; build the game without --loose, or link kvbuild " +
               "there as that compiler";
    }
    std::vector<std::string> damaged;
    ListDamagedPacks(dir, "", damaged);
    ListDamagedPacks(dir + "pac\\", "pac/", damaged);
    const std::string noProject =
        g_nPackCount == 0 ? "no project files (kvbin)" : "no pack holds the project files (kvbin\\kvcfg.kbn)";
    std::string what;
    if (!damaged.empty()) {
        what = "damaged pack";
        for (size_t i = 0; i < damaged.size(); ++i) what += (i == 0 ? " " : ", ") + damaged[i];
        what += "; " + noProject;
    } else if (g_nPackCount == 0) {
        what = "no pack (.kpf) and " + noProject;
    } else {
        what = noProject;
    }
    return shown + ": not a game: " + what + HowToMakeAGame(shown);
}

// Scripts that do not compile in development mode: the compiler's messages
// have gone to standard error; a box shows them too (the first lines), and
// the line that names the folder ends standard error.
constexpr size_t kCompileBoxLines = 12;
void ReportCompileFailure()
{
    const std::string line = ShownGameFolder() + ": the game's scripts do not compile";
    std::string shown;
    size_t lines = 0, more = 0, at = 0;
    const std::string messages = PlatSjisToUtf8(g_strCompilerMessages.c_str());
    while (at < messages.size()) {
        size_t end = messages.find('\n', at);
        if (end == std::string::npos) end = messages.size();
        if (end > at) {
            if (lines < kCompileBoxLines) shown += messages.substr(at, end - at) + "\n";
            else ++more;
            ++lines;
        }
        at = end + 1;
    }
    if (more > 0) shown += "(" + std::to_string(more) + " more on standard error)\n";
    const std::string box = line + (shown.empty() ? std::string() : ":\n\n" + shown);
    ShowMessageBox("kavren", "%s", PlatUtf8ToSjis(box.c_str()).c_str());
    PlatPrintDiagnostic(line + (shown.empty() ? std::string() : " (the compiler's messages are above)"));
    g_nMainExitCode = kExitNotAGame;
}

// The time and date functions of the runtime library seed its own generator.
void SeedRuntimeRandom() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

// A close from outside (a termination or interrupt signal) ends the start-up
// before its next step; the entry then releases what exists, as after any
// start-up that ends early. A box open meanwhile has been answered already.
bool StartInterrupted() { return PlatClosingFromOutside(); }

// A start-up step failed after its message or box: the game was stopped by
// an error, not ended by the user.
int32_t StartFailed()
{
    StopForError();
    return -1;
}

}  // namespace

void CopyCommandLineArgs()
{
    const std::vector<std::string>& args = GetProcessCommandLine();
    g_nArgCount = 0;
    for (std::string& a : g_apszArgs) a.clear();
    if (!args.empty()) g_apszArgs[0] = args[0];
    for (size_t i = 1; i < args.size() && i <= 8; ++i) {
        g_apszArgs[i] = args[i];
        g_nArgCount = static_cast<int32_t>(i);
    }
}

uint8_t GetOsVersionCode()
{
    const int32_t build = PlatGetWindowsBuildNumber();
    if (build < 0) return 255;  // no Windows build: the code of an unknown one
    struct Builds {
        uint8_t mCode;
        uint16_t mBuilds[9];
    };
    static constexpr Builds kTable[] = {
        {1, {950}},     {2, {1111}},    {3, {1212}},    {4, {1214}},    {12, {1057}},
        {13, {1381}},   {20, {1998}},   {21, {2222}},   {30, {3000}},   {40, {2195}},
        {45, {2211, 2223, 2239, 2247, 2250, 2257}},     {50, {2600}},   {60, {3790}},
        {65, {5219, 5260, 5270, 5381, 5384, 5536, 5568, 5600, 5743}},
        {70, {6000, 6001, 6002}},                       {80, {6801, 7000, 7100, 7600}},
        {90, {8158, 8250, 8375, 9200}},                 {91, {9374, 9600}},
    };
    const uint16_t low = static_cast<uint16_t>(build & 0xFFFF);
    for (const Builds& b : kTable) {
        for (uint16_t n : b.mBuilds) {
            if (n != 0 && n == low) return b.mCode;
        }
    }
    return 255;
}

int32_t IsWindowsNT() { return 1; }

int32_t QuerySystemInfo()
{
    g_nOsVersion = GetOsVersionCode();
    int32_t cpus = PlatProcessorCount();
    if (cpus < 1) cpus = 1;
    if (cpus > 127) cpus = 127;
    g_nCpuCount = static_cast<int8_t>(cpus);
    // Compared as signed bytes.
    const int8_t minWorkers = static_cast<int8_t>(g_nMinWorkers);
    const int8_t maxWorkers = static_cast<int8_t>(g_nMaxWorkers);
    int8_t n = g_nCpuCount < minWorkers ? minWorkers : g_nCpuCount;
    if (n > maxWorkers) n = maxWorkers;
    g_nWorkers = n;
    // The desktop is the primary monitor; a common desktop stands in when
    // the platform cannot tell.
    PlatMonitorInfo monitor;
    if (PlatGetMonitorInfo(PlatPrimaryMonitor(), &monitor) && monitor.mRect.mRight > monitor.mRect.mLeft &&
        monitor.mRect.mBottom > monitor.mRect.mTop) {
        g_nDesktopWidth = monitor.mRect.mRight - monitor.mRect.mLeft;
        g_nDesktopHeight = monitor.mRect.mBottom - monitor.mRect.mTop;
        g_nDesktopBpp = monitor.mBitsPerPixel;
        g_nDesktopRefresh = monitor.mRefresh;
        g_rcMonitor[0] = monitor.mRect.mLeft;
        g_rcMonitor[1] = monitor.mRect.mTop;
    } else {
        g_nDesktopWidth = kFallbackDesktopWidth;
        g_nDesktopHeight = kFallbackDesktopHeight;
        g_nDesktopBpp = kFallbackDesktopBpp;
        g_nDesktopRefresh = kFallbackDesktopRefresh;
    }
    g_rcMonitor[2] = g_nDesktopWidth;
    g_rcMonitor[3] = g_nDesktopHeight;
    if (static_cast<uint32_t>(g_nDesktopRefresh) < 60u) g_nDesktopRefresh = -1;
    return 0;
}

void InitEngineGlobals()
{
    if (g_bEngineGlobalsDone != 0) return;
    g_bEngineGlobalsDone = 1;
    SeedRandom(PlatTimeGetTime());
    SeedRuntimeRandom();
    BuildSignedProductTables();
    BuildBlendTables();
    InstallKeyCallbacks();
    InstallElementAssignOps();
    InstallExprOpcodes(1);
    for (uint8_t& sw : g_engineSwitches) sw = 1;
    CreateMessageText();
    EnumerateFonts();
    int32_t major = 0, minor = 0;
    char letter = ' ';
    g_nDirectXVersion = DetectDirectXVersion(&major, &minor, &letter) == 0 ? major : 0;
}

int32_t TestDataFolderWritable()
{
    // A new file "ini*.tmp" made and removed in the data folder. Each name is
    // created only where nothing stands (a link, a user's file, what a killed
    // run left): a name found taken is passed over for the next.
    char name[300];
    PlatFile* f = nullptr;
    uint32_t unique = PlatTimeGetTime() & 0xFFFFu;
    for (uint32_t tries = 0; tries <= 0xFFFFu; ++tries, ++unique) {
        ClipSjisCopy(name, sizeof(name), g_szDataDir);
        char tail[16];
        std::snprintf(tail, sizeof(tail), "ini%X.tmp", unique & 0xFFFFu);
        ClipSjisAppend(name, sizeof(name), tail);
        f = PlatFileOpen(name, PlatOpenMode::CreateNew);
        if (f != nullptr || PlatFileLastError() != kErrorFileExists) break;
    }
    if (f == nullptr) {
        g_bReadOnlyDataDir = 1;
        return 0;
    }
    PlatFileClose(f);
    PlatDeleteFile(name);
    return 0;
}

int32_t CheckBinResource(uint64_t)
{
    std::vector<uint8_t> bytes;
    if (!PlatFindResource("KV_BIN", 148, bytes)) return -1;
    return static_cast<int32_t>(bytes.size());
}

bool EmoteWanted()
{
    if (g_nOsVersion >= 65) return true;
    char name[600];
    ClipSjisCopy(name, sizeof(name), g_szGameDir);
    if (!EndsWithCharSjis(name, '\\')) ClipSjisAppend(name, sizeof(name), "\\");
    ClipSjisAppend(name, sizeof(name), "d3dx9_43.dll");
    FileLookup lookup;
    return LocateFile(&lookup, name, 0) > 0;
}

int32_t StartEngine()
{
    if (StartInterrupted()) return -1;
    // 1.
    CopyCommandLineArgs();
    LoadEngineConfig();
    LoadSaveFolderConfig();
    SelectPixelKernels();
    QuerySystemInfo();
    if (StartInterrupted()) return -1;
    // 2.
    if (g_nOsVersion >= 1 && g_nOsVersion <= 19) {
        ShowMessageBox(kCaptionError, kOldWindowsRefused);
        return StartFailed();
    }
    // 3.
    if (InitScrambleTables() != 0) return StartFailed();
    // 4.
    if (g_nArgCount >= 1 && EqualsIgnoringCase(g_apszArgs[1], "/kvcfg")) {
        PlatShellOpen(kSettingsProgram, "/kvcfg");
        return -1;
    }
    if (g_nArgCount >= 1 && EqualsIgnoringCase(g_apszArgs[1], "/info")) {
        g_pszErrorCaption = "License Information";
        ReportErrorText(100000, 1);
        return -1;
    }
    // 5. A missing library or entry is shown and start-up goes on.
    LoadZlbDll();
    LoadPngDll();
    LoadSnpDll();
    if (StartInterrupted()) return -1;
    // 6.
    if (RegisterPacks() != 0) return StartFailed();
    if (StartInterrupted()) return -1;
    // 7. Snappy records are always on, so the Snappy library is required (its
    // box has been shown in step 5).
    if (g_bSnappyVarRecords != 0 && g_hSnpDll == nullptr) return StartFailed();
    // 8.
    if (g_bSingleFile == 0) {
        if (PlatTakeNamedLock(g_szFolderKey, &g_ahLockMutex[2]) != PlatNamedLockResult::Taken) {
            g_ahLockMutex[2] = nullptr;
            ActivateRunningInstance(g_szInstanceKey);
            ReleaseLockMutexes();
            return -1;
        }
        PlatReleaseNamedLock(g_ahLockMutex[1]);
        g_ahLockMutex[1] = nullptr;
    }
    // 9.
    if (g_bDataPacked != 0) {
        ClipSjisCopy(g_szDataDir, sizeof(g_szDataDir), g_szGameDir);
    } else {
        // Without packed project files and without the compiler there is no
        // game here: besides the notices, say why and end with a failure.
        // The line is shown in a box before the notices, and ends standard
        // error after them.
        const std::string notAGame = CompilerReadable() ? std::string() : DescribeNotAGame();
        if (!notAGame.empty()) ShowMessageBox("kavren", "%s", PlatUtf8ToSjis(notAGame.c_str()).c_str());
        if (RunScriptCompiler() != 0) {
            if (!notAGame.empty()) {
                PlatPrintDiagnostic(notAGame);
                g_nMainExitCode = kExitNotAGame;
            } else if (g_bCompilerReportedFailure != 0 && !StartInterrupted()) {
                ReportCompileFailure();
            }
            // A close from outside also ends the wait for the compiler.
            return StartInterrupted() ? -1 : StartFailed();
        }
    }
    if (StartInterrupted()) return -1;
    // 10.
    InitEngineGlobals();
    TestDataFolderWritable();
    if (StartInterrupted()) return -1;
    // 11.
    const int32_t binSize = CheckBinResource(g_hInstance);
    if (binSize < 0 || binSize > 4) {
        ShowMessageBox(nullptr, "IDR miss.");
        return StartFailed();
    }
    // 12.
    if (CreateGameWindows() != 0) return StartFailed();
    // 13. Width and height 0 in the project settings stand for the desktop.
    g_nDefaultGameWidth = g_nDesktopWidth;
    g_nDefaultGameHeight = g_nDesktopHeight;
    if (LoadProjectConfig() != 0) return StartFailed();
    if (StartInterrupted()) return -1;
    // 14.
    if (g_bDisableComposition != 0 && g_nOsVersion >= 65) DisableDesktopComposition();
    // 15.
    GameWindow* main = g_apWindows[0];
    g_nClientWidth = main->mGameWidth;
    g_nClientHeight = main->mGameHeight;
    if (g_bScreenSaver != 0) {
        main->mGameWidth = g_nDesktopWidth;
        main->mGameHeight = g_nDesktopHeight;
    }
    g_nGameWidth = main->mGameWidth;
    g_nGameHeight = main->mGameHeight;
    g_nDisplayWidth = g_nGameWidth;
    g_nDisplayHeight = g_nGameHeight;
    if (g_nGameWidth > g_nDesktopWidth || g_nGameHeight > g_nDesktopHeight) {
        g_nDisplayWidth = g_nDesktopWidth / 2;
        g_nDisplayHeight = g_nDesktopHeight / 2;
    }
    // 16.
    if (AllocScaledFrame(g_nDisplayWidth, g_nDisplayHeight) != 0) return StartFailed();
    // 17. The main window stays hidden until the first frame.
    InitGameWindow(main, g_szTitle);
    g_anWindowSlot[0] = 1;
    if (CreateEngineWindow(main, g_hInstance, g_nCmdShow, g_szInstanceKey, g_szTitle) == 0) {
        ShowMessageBox(kCaptionError, kWindowCreateFailed);
        return StartFailed();
    }
    // The running copy answers a second start under its instance key.
    PlatListenInstanceChannel(g_szInstanceKey, main->mHwnd);
    if (StartInterrupted()) return -1;
    // 18.
    if (g_bScreenSaver != 0) PlatImmRemoveContext(main->mHwnd);
    // 19.
    BeginTimerResolution();
    g_nFullscreenBpp = g_nDesktopBpp;
    CreateMenuBarPopup();
    CreateRootTrees();
    // 20.
    if (g_nSoundMode != 0) {
        if (InitDirectSound() == 1) {
            g_nSoundMode = 1;
        } else {
            const int32_t was = g_nSoundMode;
            g_nSoundMode = 0;
            if (was == 2) return StartFailed();
        }
    }
    if (StartInterrupted()) return -1;
    // 21.
    g_bJoysticksPresent = static_cast<uint8_t>(InitJoysticks());
    g_dwFrameTime = 0;
    {
        PlatLocalTime now;
        PlatGetLocalTime(&now);
        g_stStartTime = {now.mYear, now.mMonth, now.mDayOfWeek,  now.mDay,
                         now.mHour, now.mMinute, now.mSecond, now.mMilliseconds};
    }
    // 22. Without a build number the system counts as recent enough.
    if (EmoteWanted()) {
        BindEmoteDlls();
        if (g_bEmoteEnabled != 0) {
            g_bGpuDrawing = 1;
            g_bGpuPresent = 0;
            if (g_bBilinearScaling > 1) g_bBilinearScaling = 1;
            g_bChangeDisplayMode = 0;
        }
    }
    // 23.
    if (g_nOsVersion >= 80) LoadTouchDll();
    // 24. A missing WebP library shows no box, but is named on standard
    // error like the others.
    LoadWebpDll();
    if (g_hWebpDll == nullptr) PrintLibraryMissing("KVWBP.DLL");
    // 25.
    if (g_bGpuDrawing != 0 || g_bGpuPresent != 0) DumpSystemInfo();
    if (StartInterrupted()) return -1;
    // 26.
    if (StartScripts() != 0) {
        StopForError();
        RequestQuit();
        return 1;
    }
    // 27. The memory slots are emptied before the game thread starts: its
    // first frames (a fullscreen start waits 1.5 s below) keep what they
    // write into them.
    ClearMemorySlots();
    if (StartWorkerThreads() != 0) return StartFailed();
    g_bWorkersStarted = 1;
    if (StartSoundSystem() != 0) return StartFailed();
    StartGameThread();
    if (StartInterrupted()) return -1;
    // 28.
    if (SetFullscreenMode(g_bStartFullscreen) == 1) {
        PlatShowWindow(main->mHwnd, SW_SHOW);
        const uint32_t start = PlatTimeGetTime();
        while (PlatTimeGetTime() - start < 1500u && !StartInterrupted()) PlatSleep(1);
    }
    // 29.
    {
        EngineLockGuard guard;
        const uint32_t now = PlatTimeGetTime();
        for (uint32_t& base : g_adwPlayClockBase) base = now;
    }
    // 30.
    if (g_bGpuDrawing != 0 || g_bGpuPresent != 0) {
        const int32_t r = InitDirect3D();
        if (r == 1 || r == -1) {
            g_nDrawMethod = 0;
            g_bBilinearScaling = 1;
            g_bGpuDrawing = 0;
            g_bGpuPresent = 0;
        }
        if (r == 1) {
            ShowMessageBox("", kGpuFallback);
        } else if (r == -1) {
            StopForError();
            return -1;
        }
    }
    if (StartInterrupted()) return -1;
    return 0;
}

void ResetStartState()
{
    g_hPngDll = nullptr;
    g_hSnpDll = nullptr;
    g_hTouchDll = nullptr;
    g_pfnPngPreload = g_pfnPngLoad = g_pfnPngEnd = nullptr;
    g_pfnSnpCompressedLength = g_pfnSnpCompress = g_pfnSnpUncompressedLength = g_pfnSnpUncompress = nullptr;
    for (void*& p : g_apfnTouch) p = nullptr;
    g_szDataDir[0] = '\0';
    g_bReadOnlyDataDir = 0;
    g_nJoystickCount = 0;
    g_bJoysticksPresent = 0;
    g_stStartTime = {};
}
