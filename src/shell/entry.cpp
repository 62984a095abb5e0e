#include "shell/entry.h"

#include <cstring>

#include "cg/cg_calls.h"
#include "codecs/codecs_calls.h"
#include "compositor/frame_calls.h"
#include "include/command_args.h"
#include "d3d/d3d_calls.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/sjis.h"
#include "include/task_record.h"
#include "media/media_calls.h"
#include "objects/roots.h"
#include "platform/platform.h"
#include "resources/compiler_link.h"
#include "resources/file_cache.h"
#include "resources/packs.h"
#include "resources/path_rule.h"
#include "resources/zlib_link.h"
#include "save/save_calls.h"
#include "shell/debug_log.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/single_file.h"
#include "shell/startup.h"
#include "sound/sound_calls.h"
#include "vm/project_files.h"
#include "windows/screen_modes.h"
#include "windows/system_services.h"
#include "windows/window_calls.h"

namespace {

PlatThread* g_hGameThread = nullptr;
std::vector<std::string> g_processArgs;
uint8_t g_bTimerPeriodRaised = 0;
uint32_t g_uTimerPeriod = 0;

// Character-wise walks over CP932 paths: the byte after a lead byte is never
// changed or taken for a separator.
void LowerCasePath(char* s)
{
    for (; *s != '\0'; ++s) {
        if (IsSjisLead(static_cast<uint8_t>(*s)) && s[1] != '\0') {
            ++s;
            continue;
        }
        if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
    }
}
void ReplaceSeparator(char* s, char from, char to)
{
    for (; *s != '\0'; ++s) {
        if (IsSjisLead(static_cast<uint8_t>(*s)) && s[1] != '\0') {
            ++s;
            continue;
        }
        if (*s == from) *s = to;
    }
}
}  // namespace

size_t DriveAndFolderLength(const char* path)
{
    size_t end = 0;
    size_t i = 0;
    while (path[i] != '\0') {
        if (IsSjisLead(static_cast<uint8_t>(path[i])) && path[i + 1] != '\0') {
            i += 2;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/') end = i + 1;
        ++i;
    }
    if (end == 0 && path[0] != '\0' && path[1] == ':') end = 2;
    return end;
}

// ---------------------------------------------------------------------------
// Paths and locks.

bool InitPathsFrom(const char* modulePath)
{
    if (modulePath == nullptr) modulePath = "";
    // The folder with the "\\" that it may get must fit as well as the path.
    const size_t n = DriveAndFolderLength(modulePath);
    const bool slashEnded = n > 0 && (modulePath[n - 1] == '\\' || modulePath[n - 1] == '/');
    if (std::strlen(modulePath) + 1 > sizeof(g_szExePath) || n + (slashEnded ? 0 : 1) + 1 > sizeof(g_szGameDir)) {
        for (char* p : {g_szExePath, g_szGameDir, g_szInstanceKey, g_szFolderKey}) p[0] = '\0';
        return false;
    }
    ClipSjisCopy(g_szExePath, sizeof(g_szExePath), modulePath);
    LowerCasePath(g_szExePath);

    char dir[sizeof(g_szGameDir)] = {};
    for (size_t i = 0; i < n && i + 1 < sizeof(dir); ++i) dir[i] = g_szExePath[i];
    LowerCasePath(dir);
    ReplaceSeparator(dir, '/', '\\');
    if (!EndsWithCharSjis(dir, '\\')) ClipSjisAppend(dir, sizeof(dir), "\\");
    ClipSjisCopy(g_szGameDir, sizeof(g_szGameDir), dir);

    ClipSjisCopy(g_szInstanceKey, sizeof(g_szInstanceKey), g_szExePath);
    ReplaceSeparator(g_szInstanceKey, '\\', ':');
    ClipSjisCopy(g_szFolderKey, sizeof(g_szFolderKey), g_szGameDir);
    ReplaceSeparator(g_szFolderKey, '\\', ':');
    return true;
}

std::string ShownFolderOf(const std::string& path)
{
    size_t end = DriveAndFolderLength(path.c_str());
    // Without the separator that ends it; a root keeps its own.
    if (end > 1 && (path[end - 1] == '\\' || path[end - 1] == '/')) --end;
    return PlatResolvePath(path.substr(0, end).c_str());
}

std::string DescribeGameFolderTooLong(const std::string& modulePath)
{
    return "the game folder " + ShownFolderOf(modulePath) + " is too long: its path with the program's name must " +
           "fit in " + std::to_string(sizeof(g_szExePath) - 1) + " bytes";
}

std::string DescribeGameFolderNotText(const std::string& shown)
{
    return "the game folder " + shown + " has a name that is not valid text (UTF-8): a game folder's name must " +
           "be valid text; rename the folder";
}

bool InitPaths()
{
    const bool fits = InitPathsFrom(PlatGetModuleFileName().c_str());
    // A folder too long for its text stays unknown rather than cut.
    const std::string appData = PlatGetSpecialFolder(PlatFolder::AppData);
    const std::string documents = PlatGetSpecialFolder(PlatFolder::Documents);
    ClipSjisCopy(g_szAppDataDir, sizeof(g_szAppDataDir), appData.size() < sizeof(g_szAppDataDir) ? appData.c_str() : "");
    ClipSjisCopy(g_szDocumentsDir, sizeof(g_szDocumentsDir),
                 documents.size() < sizeof(g_szDocumentsDir) ? documents.c_str() : "");
    return fits;
}

int32_t ActivateRunningInstance(const char* className)
{
    if (g_bCloseOnSecondStart != 0) {
        const PlatWnd hwnd = PlatFindWindow(className);
        if (hwnd != kNullWnd) {
            PlatSendMessage(hwnd, WM_USER + 20, 0, 0);
            PlatSleep(1000);
        }
        return 0;
    }
    // The running copy listens under its instance key and comes forward
    // (restored when minimised) when asked.
    PlatActivateInstance(className);
    return 0;
}

void ReleaseLockMutexes()
{
    for (PlatNamedLock*& lock : g_ahLockMutex) {
        if (lock != nullptr) {
            PlatReleaseNamedLock(lock);
            lock = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------
// Quit, relaunch and the game thread.

void RequestQuit()
{
    g_bQuitRequested = 1;
    g_bQuitPosted = 1;
    GameWindow* main = g_apWindows[0];
    if (main != nullptr && main->mHwnd != kNullWnd && PlatIsWindow(main->mHwnd)) {
        main->mCloseMode = 2;
        PlatPostMessage(main->mHwnd, WM_CLOSE, 0, 0);
    } else if (PlatIsMainThread()) {
        // No main window is left to close: end the main loop directly.
        PlatPostQuitMessage(0);
    }
}

void LaunchProcess(const char* commandLine)
{
    PlatLaunchCommandLine(commandLine);  // a failure is ignored
}

void RunFramesUntilQuit()
{
    while (RunFrame() == 0) {
        // While the close-confirmation box holds the frames, wait instead of spinning.
        if (g_bSuspendFrames.load() != 0) PlatSleep(1);
    }
    RequestQuit();
}

uint32_t GameThreadProc(void*)
{
    {
        EngineLockGuard guard;
        g_nGameThreadState = 0;
    }
    RunFramesUntilQuit();
    {
        EngineLockGuard guard;
        g_nGameThreadState = 9;
    }
    return 0;
}

void StartGameThread()
{
    if (g_bGameThreadMode == 0 || g_hGameThread != nullptr) return;
    g_hGameThread = PlatCreateThread(GameThreadProc, nullptr);
}

int32_t BeginTimerResolution()
{
    g_uTimerPeriod = PlatTimerMinPeriod();
    PlatTimeBeginPeriod(g_uTimerPeriod);
    g_bTimerPeriodRaised = 1;
    return 0;
}

void EndTimerResolution()
{
    if (g_bTimerPeriodRaised == 0) return;
    PlatTimeEndPeriod(g_uTimerPeriod);
    g_bTimerPeriodRaised = 0;
}

// ---------------------------------------------------------------------------
// Outside close requests.

void RequestOutsideClose() { g_bOutsideCloseRequest = 1; }

// A close from outside that ended a box, dialog or popup menu: the script that
// opened it goes no further (the quit is raised before the modal's answer
// reaches it), and the main window closes as for any close from outside.
static void StopForOutsideClose()
{
    g_bQuitRequested = 1;
    RequestOutsideClose();
}

// ---------------------------------------------------------------------------
// The main loop.

bool MainLoopPumpAllowed()
{
    if (g_bGameThreadMode == 0) return true;
    if (g_bGameThreadWaiting.load() != 0 && (g_bWorkerIdle.load() != 0 || g_bWorkersStarted == 0)) return true;
    // Once the game thread has ended (or never ran) or the quit is requested,
    // no frame waits for the pump any more: the close must get through.
    const uint8_t state = g_nGameThreadState.load();
    return state != 0 || g_bQuitRequested.load() != 0;
}

static void PumpMessages()
{
    PlatServeMainThreadCalls();
    PlatMsg msg;
    // The look comes first: it serves what other threads send to this one
    // (the game thread's window calls) even while dispatching is not allowed.
    while (PlatPeekMessage(&msg, false)) {
        // The busy mark comes before the test, and the game thread looks at
        // it again after clearing its waiting flag (PaceFrame): a message is
        // handled only while no frame runs.
        g_bWndProcBusy.fetch_add(1);
        if (!MainLoopPumpAllowed()) {
            g_bWndProcBusy.fetch_sub(1);
            break;
        }
        const bool got = PlatGetMessage(&msg);
        if (got) {
            PlatTranslateMessage(&msg);
            PlatDispatchMessage(&msg);
        }
        g_bWndProcBusy.fetch_sub(1);
        if (!got) {
            g_nMainExitCode = static_cast<int32_t>(msg.mWParam);
            g_bRunning = 0;
            return;
        }
    }
}

// A frame whose scripts run on and on (a script that never waits) still lets
// the windows be served now and then, as between frames: the close box, a
// repaint, the toolkit. On the main thread the messages are handled here; the
// game thread waits as in its pacing, so that the main thread handles them.
void ServeWindowsDuringFrame()
{
    if (g_bGameThreadMode == 0) {
        if (!PlatIsMainThread()) return;
        PumpMessages();
        // The quit message ended the main loop: the frame goes no further.
        if (g_bRunning.load() == 0) g_bQuitRequested = 1;
        return;
    }
    if (PlatIsMainThread()) return;
    g_bGameThreadWaiting = 1;
    PlatSleep(10);
    EndFrameWait();
}

bool WaitServingWindows(bool (*over)(void* ctx, uint32_t ms), void* ctx)
{
    // The close box in close mode 0 is a request the scripts answer: one
    // pressed during the wait ends it, so that they can.
    const bool closeBoxWasSet = g_bCloseRequest != 0;
    for (;;) {
        if (over(ctx, kWaitLookMs)) return true;
        ServeWindowsDuringFrame();
        if (PlatClosingFromOutside()) g_bQuitRequested = 1;
        if (g_bQuitRequested.load() != 0 || g_bRunning.load() == 0) return false;
        if (!closeBoxWasSet && g_bCloseRequest != 0) return false;
    }
}

void RunMainLoop()
{
    // Termination signals have been close requests since the process began
    // (KavrenMain); this loop takes them and closes the main window.
    PumpMessages();
    while (g_bRunning.load() != 0) {
        // A termination signal is a close from outside, like the close box.
        if (PlatTakeCloseSignal()) RequestOutsideClose();
        if (g_bOutsideCloseRequest.exchange(0) != 0) {
            GameWindow* main = g_apWindows[0];
            if (main != nullptr && main->mHwnd != kNullWnd) {
                PlatPostMessage(main->mHwnd, WM_CLOSE, 0, 0);
            } else {
                g_bQuitRequested = 1;
            }
        }
        if (g_bQuitRequested.load() != 0) {
            // A request raised while no frame ran (start-up, the sound
            // thread) closes the main window once; in game-thread mode the
            // game thread does so at its next frame while it still runs.
            if (g_bQuitPosted.load() == 0 && (g_bGameThreadMode == 0 || g_nGameThreadState.load() != 0)) {
                RequestQuit();
            }
            PlatSleep(1);
        } else {
            SnapshotInput();
            if (g_bGameThreadMode != 0) {
                PlatSleep(1);
            } else if (RunFrame() != 0) {
                RequestQuit();
            }
        }
        PumpMessages();
    }
}

// ---------------------------------------------------------------------------
// Shutdown.

void ShutdownEngine()
{
    // The threads watch the request: raise it before waiting for them.
    g_bQuitRequested = 1;
    if (g_nSoundThreadState.load() != 0xFF) {
        for (;;) {
            uint8_t state;
            {
                EngineLockGuard guard;
                state = g_nSoundThreadState.load();
            }
            if (state != 0) break;
            // The sound thread does not wait for a virtual clock once the
            // quit is raised: the clock is left standing meanwhile.
            PlatSleep(PlatVirtualClockOn() ? 0 : 1);
        }
        JoinSoundThread();
    }
    if (g_nGameThreadState.load() != 0xFF) {
        for (;;) {
            uint8_t state;
            {
                EngineLockGuard guard;
                state = g_nGameThreadState.load();
            }
            if (state == 9) break;
            PlatSleep(1);
        }
    }
    if (g_hGameThread != nullptr) {
        PlatJoinThread(g_hGameThread);
        g_hGameThread = nullptr;
    }
    // The pool wakes and joins only the workers it started (none is no wait).
    StopWorkerThreads();
    g_bWorkersStarted = 0;
    if (g_bEmoteEnabled != 0) ReleaseAllEmotePlayers();
    if (g_bGpuDrawing != 0 || g_bGpuPresent != 0) {
        ReleaseFrameTextures();
        ReleaseDirect3D();
    }
    DShowRelease();
    MciCloseMovie();
    ShutdownDirectSound();
    DestroyMenuSets();
    if (g_bFullscreen != 0 && g_apWindows[0] != nullptr && LeaveFullscreen(g_apWindows[0]) == 0) {
        g_bFullscreen = 0;
        g_bMaximized = 0;
    }
    ShowCursor(true);
    EndTimerResolution();
    ReleaseTextStyleSlots();
    FreeDataBlocks(-1);
    FlashRelease();
    DestroyFlashWindow();
    for (PlatLibrary** lib : {&g_hTouchDll, &g_hSnpDll, &g_hPngDll}) {
        if (*lib != nullptr) {
            PlatFreeLibrary(*lib);
            *lib = nullptr;
        }
    }
    FreeZlibCompanion();
    if (g_bEmoteEnabled != 0) FreeEmoteLibrary();
    if (g_bWebpLoaded != 0 && g_hWebpDll != nullptr) {
        PlatFreeLibrary(g_hWebpDll);
        g_hWebpDll = nullptr;
        g_bWebpLoaded = 0;
    }
}

// ---------------------------------------------------------------------------
// The entry point.

int32_t WinMain(uint64_t hInstance, uint64_t, const char*, int32_t nCmdShow)
{
    // 1. The start-up lock guards the paths and the instance lock.
    if (PlatTakeNamedLock("kavren1", &g_ahLockMutex[0]) != PlatNamedLockResult::Taken) {
        g_ahLockMutex[0] = nullptr;
        return 0;
    }
    // 2. A game folder whose name is not text is refused: the engine's form
    // of its name names no folder. One too long for the paths is refused,
    // never cut to a parent folder (which might hold another game).
    std::string notText;
    if (PlatModuleFolderNotText(&notText)) {
        const std::string line = DescribeGameFolderNotText(notText);
        ShowMessageBox("kavren", "%s", PlatUtf8ToSjis(line.c_str()).c_str());
        PlatPrintDiagnostic(line);
        ReleaseLockMutexes();
        return kExitStoppedByError;
    }
    if (!InitPaths()) {
        PlatPrintDiagnostic(DescribeGameFolderTooLong(PlatGetModuleFileName()));
        ReleaseLockMutexes();
        return 1;
    }
    // 3. The instance lock.
    if (PlatTakeNamedLock(g_szInstanceKey, &g_ahLockMutex[1]) != PlatNamedLockResult::Taken) {
        g_ahLockMutex[1] = nullptr;
        ActivateRunningInstance(g_szInstanceKey);
        ReleaseLockMutexes();
        return 0;
    }
    // 4.
    PlatReleaseNamedLock(g_ahLockMutex[0]);
    g_ahLockMutex[0] = nullptr;
    // 5.
    g_hInstance = hInstance;
    g_nCmdShow = nCmdShow;
    PlatSetCurrentDirectory(g_szGameDir);
    // 6, 7.
    if (DetectSingleFileData() < 0) {
        ReleaseLockMutexes();
        return kExitStoppedByError;
    }
    if (g_bScreenSaver != 0 && HandleScreenSaverCommandLine() != 0) {
        ReleaseLockMutexes();
        return 0;
    }
    // 8.
    g_csEngine = PlatCreateLock();
    // 9, 10.
    g_nMainExitCode = 0;
    const int32_t started = StartEngine();
    if ((started & 0xFF) == 0) RunMainLoop();
    // 11.
    ShutdownEngine();
    PlatCloseInstanceChannel();
    PlatDeleteLock(g_csEngine);
    g_csEngine = nullptr;
    ReleaseLockMutexes();
    // 12. The path is quoted so that a folder with blanks names the same program.
    if (g_bRelaunch.load() != 0) {
        std::string commandLine = std::string("\"") + g_szExePath + "\"";
        LaunchProcess(commandLine.c_str());
    }
    // 13. A launcher tells a game stopped by an error from a normal end.
    if (g_nMainExitCode == 0 && g_bStoppedByError.load() != 0) return kExitStoppedByError;
    return g_nMainExitCode;
}

void SetProcessCommandLine(const std::vector<std::string>& args) { g_processArgs = args; }
const std::vector<std::string>& GetProcessCommandLine() { return g_processArgs; }

int32_t KavrenMain(int argc, char** argv)
{
    // First of all: from here on a termination or interrupt signal is a close
    // request that start-up, the boxes, the frames and the main loop answer
    // by ending through the usual shutdown.
    PlatInstallCloseSignals();
    PlatSetModalCloseHook(StopForOutsideClose);
    PlatInit(argc > 0 ? argv[0] : "kavren");
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(PlatUtf8ToSjis(argv[i] != nullptr ? argv[i] : ""));
    SetProcessCommandLine(args);
    const int32_t code = WinMain(1, 0, "", SW_SHOWNORMAL);
    PlatSetModalCloseHook(nullptr);
    PlatRemoveCloseSignals();
    return code;
}

void ResetShellState()
{
    for (GameWindow*& w : g_apWindows) {
        if (w != nullptr && w->mHwnd != kNullWnd && PlatIsWindow(w->mHwnd)) {
            w->mCloseMode = 3;
            PlatDestroyWindow(w->mHwnd);
        }
        if (w != nullptr) FreeWindowScreenLayer(w);
        delete w;
        w = nullptr;
    }
    for (int32_t& s : g_anWindowSlot) s = -1;
    ResetSoundState();
    ReleaseLockMutexes();
    g_bRunning = 1;
    g_bQuitRequested = 0;
    g_bRelaunch = 0;
    g_bGameThreadMode = 0;
    g_nGameThreadState = 0xFF;
    g_nSoundThreadState = 0xFF;
    g_bGameThreadWaiting = 0;
    g_bWorkerIdle = 0;
    g_bWndProcBusy = 0;
    g_bQuitPosted = 0;
    g_bOutsideCloseRequest = 0;
    g_bWorkersStarted = 0;
    g_nMainExitCode = 0;
    g_bStoppedByError = 0;
    g_hGameThread = nullptr;
    for (char* p : {g_szExePath, g_szGameDir, g_szInstanceKey, g_szFolderKey, g_szAppDataDir, g_szDocumentsDir}) {
        p[0] = '\0';
    }
    ClipSjisCopy(g_szSaveDir, sizeof(g_szSaveDir), "save\\");
    g_nMovieBackend = 1;
    g_bAllowSse = 1;
    g_bAllowSse2 = 1;
    g_nMaxWorkers = 4;
    g_bChangeDisplayMode = 1;
    g_nScalingMode = 1;
    g_nDrawMethod = 0;
    g_bBilinearScaling = 1;
    g_bGpuDrawing = 0;
    g_bGpuPresent = 0;
    g_bReportCaptionDoubleClick = 0;
    g_bUserOption10 = 0;
    g_bSkipHardwareVp = 0;
    g_b16BitTextures = 0;
    g_bDitherTextures16 = 1;
    g_bDisableComposition = 0;
    g_bLayeredWindow = 0;
    g_nTextureBits = 32;
    g_nTextureFormat = 21;
    g_nTextureTileMaxWidth = 512;
    g_nTextureTileMaxHeight = 256;
    g_nSaveFolderMode = 0;
    g_llFrameCount = 0;
    g_dwFrameTime = 0;
    g_nArgCount = 0;
    for (std::string& a : g_apszArgs) a.clear();
    g_nFps = 60;
    g_bAllowFrameSkip = 1;
    g_dwFrameStepAccum = 0;
    g_dwLastFrameTime = 0;
    g_bSkipDraw = 0;
    g_bFirstFrameDone = 0;
    g_bSuspendFrames = 0;
    g_nRunAgain = 0;
    g_taskPassCount = 0;
    g_bDrawDuringMovie = 0;
    g_nPopupMenuRequest = 0;
    g_ptPopupMenu[0] = g_ptPopupMenu[1] = 0;
    g_bFullscreen = 0;
    g_bMaximized = 0;
    g_bTimerPeriodRaised = 0;
    ResetEngineWindowState();
    ResetWindowProcState();
    ResetCursorState();
    ResetScreenModeState();
    ResetMenuState();
    ResetSystemServiceState();
    ResetInputState();
    ResetProjectTables();
    ResetMessageTable();
    ResetReportState();
    ClearPackRegistry();
    FreeZlibCompanion();
    ResetStartState();
    ResetDebugLogState();
    ResetSingleFileState();
    FreeCompilerFileList();
    ClearFileCache();
    ClearUserChosenPaths();
    // The trees of the last run are kept, reachable, for the life of the
    // process (nodes and layers are never freed); the next start makes new ones.
    g_pCurTask = nullptr;
    g_pCurTaskNode = nullptr;
    static std::vector<ObjectNode*>* s_pRetiredRoots = new std::vector<ObjectNode*>();
    for (ObjectNode** root : {&g_pLayerRoot, &g_pMenuRoot, &g_pTaskRoot, &g_pSoundRoot}) {
        if (*root != nullptr) s_pRetiredRoots->push_back(*root);
        *root = nullptr;
    }
    // Shutdown released the text styles' drawing records, and start-up lists
    // the fonts only once per process: list them again for the next run.
    EnumerateFonts();
}

int32_t CmdEndProgram()
{
    if (FetchCommandArgs(13) != 0) return -1;
    if (ArgPresent(0)) g_bRelaunch = static_cast<uint8_t>(ArgInt(0) & 0xFF);
    g_bQuitRequested = 1;
    return 0;
}
