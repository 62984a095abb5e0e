// Process-wide state of the application shell that every subsystem reads.
// Flags read by several threads are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct PlatLock;

// The one process-wide lock.
extern PlatLock* g_csEngine;
// RAII guard for g_csEngine (does nothing while the lock does not exist).
struct EngineLockGuard {
    EngineLockGuard();
    ~EngineLockGuard();
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;
};

extern std::atomic<uint8_t> g_bRunning;          // the main loop runs
extern std::atomic<uint8_t> g_bQuitRequested;    // the quit request
extern std::atomic<uint8_t> g_bRelaunch;         // start again after shutdown
extern uint8_t g_bGameThreadMode;                // frames run on the game thread
extern std::atomic<uint8_t> g_nGameThreadState;  // 0xFF never started, 0 running, 9 finished
extern std::atomic<uint8_t> g_nSoundThreadState; // 0xFF never started, 0 running, 1 finished
extern std::atomic<uint32_t> g_bGameThreadWaiting;
extern std::atomic<uint32_t> g_bWorkerIdle;
extern std::atomic<uint32_t> g_bWndProcBusy;

// Paths (CP932 engine form).
extern char g_szExePath[261];
extern char g_szGameDir[261];
extern char g_szInstanceKey[261];
extern char g_szFolderKey[261];
extern char g_szAppDataDir[261];
extern char g_szDocumentsDir[261];
extern char g_szSaveDir[261];

// User settings ("kvcfg.dat", "kvsfs.dat").
extern int32_t g_nMovieBackend;          // 0 MCI, 1 DirectShow
extern uint8_t g_bAllowSse;
extern uint8_t g_bAllowSse2;
extern int32_t g_nMaxWorkers;
extern uint8_t g_bChangeDisplayMode;
extern int32_t g_nScalingMode;
extern int32_t g_nDrawMethod;
extern uint8_t g_bBilinearScaling;
extern uint8_t g_bGpuDrawing;
extern uint8_t g_bGpuPresent;
extern uint8_t g_bReportCaptionDoubleClick;
extern uint8_t g_bUserOption10;
extern uint8_t g_bSkipHardwareVp;
extern uint8_t g_b16BitTextures;
extern uint8_t g_bDitherTextures16;
extern uint8_t g_bDisableComposition;
extern uint8_t g_bLayeredWindow;
extern int32_t g_nTextureBits;
extern int32_t g_nTextureFormat;
extern int32_t g_nTextureTileMaxWidth;
extern int32_t g_nTextureTileMaxHeight;
extern int32_t g_nSaveFolderMode;

// Frame state read by other subsystems.
extern int64_t g_llFrameCount;
extern uint32_t g_dwFrameTime;
