// Start-up: from an empty process to the state in which the first frame can
// run (the command line, the user settings, the system probe, the companion
// libraries, the packs, the folder lock, the window records, the project
// settings, the main window, the trees, the scripts and the threads).
#pragma once

#include <cstdint>

struct PlatLibrary;

// The companion libraries bound at start-up (null when not loaded). The zlib
// library is held by the resource code (LoadZlibCompanion).
extern PlatLibrary* g_hPngDll;
extern PlatLibrary* g_hSnpDll;
extern PlatLibrary* g_hTouchDll;

// Entries of the PNG and Snappy libraries (null while not bound).
extern void* g_pfnPngPreload;
extern void* g_pfnPngLoad;
extern void* g_pfnPngEnd;
extern void* g_pfnSnpCompressedLength;
extern void* g_pfnSnpCompress;
extern void* g_pfnSnpUncompressedLength;
extern void* g_pfnSnpUncompress;
// Entries of the touch library.
extern void* g_apfnTouch[5];

// System probe.
extern uint8_t g_nOsVersion;        // OS code; 255 for a build not in the table
extern int8_t g_nCpuCount;
extern int32_t g_nMinWorkers;       // 1
extern int32_t g_nDesktopBpp;
extern int32_t g_nDesktopRefresh;   // -1 when below 60
extern int32_t g_nDirectXVersion;   // 0 when unknown
// The data folder (the game folder when the data are packed) and whether it
// can be written.
extern char g_szDataDir[261];
extern uint8_t g_bReadOnlyDataDir;
// Snappy compression of variable records is always on, so the Snappy
// library is needed.
extern uint8_t g_bSnappyVarRecords;
// Joysticks.
extern int32_t g_nJoystickCount;
extern uint8_t g_bJoysticksPresent;

// The local time at start-up (SYSTEMTIME), read by the date system variables.
struct SystemTime {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
extern SystemTime g_stStartTime;

// The desktop size and depth used when the platform cannot tell them.
constexpr int32_t kFallbackDesktopWidth = 1920;
constexpr int32_t kFallbackDesktopHeight = 1080;
constexpr int32_t kFallbackDesktopBpp = 32;
constexpr int32_t kFallbackDesktopRefresh = 60;

// Fills g_nArgCount and g_apszArgs from the process command line.
void CopyCommandLineArgs();
// The OS code of the running system from its build number; 255 when the
// platform names no build or one outside the table.
uint8_t GetOsVersionCode();
// 1: the system is of the NT line.
int32_t IsWindowsNT();
// OS code, processor and worker counts, desktop values. Returns 0.
int32_t QuerySystemInfo();
// The one-time initialisation of the process-wide tables (a second call
// does nothing).
void InitEngineGlobals();
// Sets g_bReadOnlyDataDir when no file can be made in the data folder. 0.
int32_t TestDataFolderWritable();
// 1 when a joystick is present, else 0.
int32_t InitJoysticks();
// Step 11: the size of the resource "KV_BIN" 148, or -1 when it is missing.
int32_t CheckBinResource(uint64_t module);
// Step 22: E-mote is bound on a recent system or when "d3dx9_43.dll" lies in
// the game folder (looked up through the four sources).
bool EmoteWanted();
// The whole start-up: 0 ready; -1 failed (the reason has been shown); 1 the
// scripts did not start (the quit has been requested).
int32_t StartEngine();
// Forgets what a start-up left for the next run in the same process (tests).
void ResetStartState();
