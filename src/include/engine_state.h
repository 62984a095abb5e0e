// Process-wide state of the application shell that every subsystem reads.
// Flags read by several threads are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct PlatLock;

// The one process-wide lock. The main thread serves the calls and sends of
// other threads while it waits to enter it (a holder may be waiting for the
// main thread), so whatever it serves there runs in the middle of the main
// thread's own work, and a served call that takes the lock waits for its
// holder. Hence the rule: nobody sends to the main thread or hands it a call
// while holding this lock. Waits that can last (a started program, a helper's
// pipe, another process's lock, a movie's state) are never made under it.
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

// ---------------------------------------------------------------------------
// Process entry, main loop and shutdown.

struct PlatNamedLock;

// The three lock mutexes: 0 the start-up lock "kavren1", 1 the instance lock
// (g_szInstanceKey), 2 the folder lock (g_szFolderKey). Null when not held.
extern PlatNamedLock* g_ahLockMutex[3];
extern uint64_t g_hInstance;                     // the module instance (no meaning here beyond identity)
extern int32_t g_nCmdShow;                       // the show command handed to the entry point
extern uint8_t g_bCloseOnSecondStart;            // always 0: nothing sets it
extern std::atomic<uint8_t> g_bQuitPosted;       // RequestQuit has posted WM_CLOSE to the main window
extern std::atomic<uint8_t> g_bOutsideCloseRequest; // a close asked from outside (signal), served by the main loop
extern uint8_t g_bWorkersStarted;                // StartWorkerThreads succeeded
extern int32_t g_nMainExitCode;                  // wParam of the main loop's WM_QUIT (0 when start-up failed)
// An error stopped the game (a fatal numbered message, or a start-up that
// failed after its box): the process then ends with status 1, not 0.
extern std::atomic<uint8_t> g_bStoppedByError;
// An error box stopped the game: the quit, and status 1 at the end.
inline void StopForError()
{
    g_bQuitRequested = 1;
    g_bStoppedByError = 1;
}

// Command line: slot 0 the program's name as written, 1..8 the arguments.
extern int32_t g_nArgCount;
extern std::string g_apszArgs[9];

// ---------------------------------------------------------------------------
// Frame tick and pacing.

extern int32_t g_nFps;                           // frames per second (at least 1)
extern uint32_t g_bAllowFrameSkip;               // bit 0: pacing may ask the next frame to skip drawing
extern uint32_t g_dwFrameStepAccum;              // 16.16 ms accumulator; the fraction carries over
extern uint32_t g_dwLastFrameTime;               // the pacing reference
extern uint8_t g_bSkipDraw;                      // this frame composes and presents nothing
extern uint8_t g_bFirstFrameDone;                // the first-frame show decision has been made
extern std::atomic<uint8_t> g_bSuspendFrames;    // set while the close-confirmation box is open
extern int64_t g_nRunAgain;                      // another pass over the task tree in this frame
extern int64_t g_taskPassCount;                  // passes over the task tree
extern uint8_t g_bDrawDuringMovie;               // compose and present while an MPEG movie covers the window
extern uint8_t g_nPopupMenuRequest;              // 0 none, else the menu set to track this frame
extern int32_t g_ptPopupMenu[2];                 // its screen point (x, y)
