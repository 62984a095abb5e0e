/*
 * Defines the engine's process-wide settings, thread flags and frame-pacing state with their
 * start-up values, and the guard that holds the engine lock for a scope. Flags handed between
 * threads are atomics; RunFrame and PaceFrame carry the plain pacing values from one frame to the
 * next.
 */
#include "include/engine_state.h"
#include "platform/platform.h"

PlatLock* g_csEngine = nullptr;

// Constructor and destructor each test g_csEngine, so the pointer must not change while a guard
// lives: a lock set in between would be left without having been entered.
EngineLockGuard::EngineLockGuard()
{
    if (g_csEngine != nullptr) PlatEnterLock(g_csEngine);
}
EngineLockGuard::~EngineLockGuard()
{
    if (g_csEngine != nullptr) PlatLeaveLock(g_csEngine);
}

std::atomic<uint8_t> g_bRunning{1};
std::atomic<uint8_t> g_bQuitRequested{0};
std::atomic<uint8_t> g_bRelaunch{0};
uint8_t g_bGameThreadMode = 0;
// FrameStateReadable takes 0 as a running game thread, so 0xFF starts as not running.
std::atomic<uint8_t> g_nGameThreadState{0xFF};
std::atomic<uint8_t> g_nSoundThreadState{0xFF};
std::atomic<uint32_t> g_bGameThreadWaiting{0};
std::atomic<uint32_t> g_bWorkerIdle{0};
std::atomic<uint32_t> g_bWndProcBusy{0};

char g_szExePath[261] = {};
char g_szGameDir[261] = {};
char g_szInstanceKey[261] = {};
char g_szFolderKey[261] = {};
char g_szAppDataDir[261] = {};
char g_szDocumentsDir[261] = {};
char g_szSaveDir[261] = "save\\";

int32_t g_nMovieBackend = 1;
uint8_t g_bAllowSse = 1;
uint8_t g_bAllowSse2 = 1;
int32_t g_nMaxWorkers = 4;
uint8_t g_bChangeDisplayMode = 1;
int32_t g_nScalingMode = 1;
int32_t g_nDrawMethod = 0;
uint8_t g_bBilinearScaling = 1;
uint8_t g_bGpuDrawing = 0;
uint8_t g_bGpuPresent = 0;
uint8_t g_bReportCaptionDoubleClick = 0;
uint8_t g_bUserOption10 = 0;
uint8_t g_bSkipHardwareVp = 0;
uint8_t g_b16BitTextures = 0;
uint8_t g_bDitherTextures16 = 1;
uint8_t g_bDisableComposition = 0;
uint8_t g_bLayeredWindow = 0;
int32_t g_nTextureBits = 32;
int32_t g_nTextureFormat = 21;
int32_t g_nTextureTileMaxWidth = 512;
int32_t g_nTextureTileMaxHeight = 256;
int32_t g_nSaveFolderMode = 0;

int64_t g_llFrameCount = 0;
uint32_t g_dwFrameTime = 0;

PlatNamedLock* g_ahLockMutex[3] = {};
uint64_t g_hInstance = 0;
int32_t g_nCmdShow = SW_SHOWNORMAL;
uint8_t g_bCloseOnSecondStart = 0;
std::atomic<uint8_t> g_bQuitPosted{0};
std::atomic<uint8_t> g_bOutsideCloseRequest{0};
uint8_t g_bWorkersStarted = 0;
int32_t g_nMainExitCode = 0;
std::atomic<uint8_t> g_bStoppedByError{0};

int32_t g_nArgCount = 0;
std::string g_apszArgs[9];

int32_t g_nFps = 60;
uint32_t g_bAllowFrameSkip = 1;
// 16.16 fixed-point milliseconds; PaceFrame keeps the low 16 bits as the carried fraction. At 60
// fps the step is 1092266, which gives a 16 ms period first and 17 ms next.
uint32_t g_dwFrameStepAccum = 0;
uint32_t g_dwLastFrameTime = 0;
uint8_t g_bSkipDraw = 0;
uint8_t g_bFirstFrameDone = 0;
std::atomic<uint8_t> g_bSuspendFrames{0};
// Cleared before each task pass; non-zero afterwards makes RunFrame run the tree again within the
// same frame.
int64_t g_nRunAgain = 0;
int64_t g_taskPassCount = 0;
uint8_t g_bDrawDuringMovie = 0;
uint8_t g_nPopupMenuRequest = 0;
int32_t g_ptPopupMenu[2] = {};
