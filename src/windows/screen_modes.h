// Screen geometry of the main window: the game, client, display and monitor
// sizes, the scaled frame that the presenter scales into, the monitor lookup
// and the screen-mode switches.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop.h"

struct GameWindow;

extern uint8_t g_bStartFullscreen;     // fullscreen asked at start-up (nothing sets it)
extern int32_t g_nFullscreenBpp;       // bits per pixel asked of a fullscreen mode
extern int32_t g_nGameWidth, g_nGameHeight;
extern int32_t g_nClientWidth, g_nClientHeight;
extern int32_t g_nDisplayWidth, g_nDisplayHeight;
extern int32_t g_nDisplayOffsetX, g_nDisplayOffsetY;
extern int32_t g_nDesktopWidth, g_nDesktopHeight;  // desktop size at start-up, then the monitor's
extern uint8_t g_nScaleFit;            // 0 unscaled, 1 fitted to the width, 2 to the height, 3 stretched
extern uint8_t* g_pScaledFrame;        // display width x 4 x height + width x 4 + 4 bytes
extern uint64_t g_nScaledFrameBytes;   // what g_pScaledFrame holds
extern int32_t g_rcMonitor[4];         // the main window's monitor: x, y, width, height
extern int32_t g_nMonitorIndex;        // its display device number (0 when none is found)
extern uint8_t g_bDeviceResetRequest;

// The scaler tables hold this many entries: no display side goes beyond it.
constexpr int32_t kMaxDisplaySide = 16448;

// (Re)allocates g_pScaledFrame for a display size. 0, or -1 after the box and
// the fatal report (no frame is left then).
int32_t AllocScaledFrame(int32_t width, int32_t height);
// True when g_pScaledFrame holds an image of that size (with its spare row),
// allocating it when it does not.
bool EnsureScaledFrame(int32_t width, int32_t height);
// Chooses the display size for a game size in a target area by the scaling mode.
int32_t ComputeDisplaySize(int32_t gameWidth, int32_t gameHeight, int32_t targetWidth, int32_t targetHeight);

// MONITORINFOEX as the engine reads it.
struct MonitorInfoEx {
    uint32_t mSize = 72;
    PlatRect mMonitor;
    PlatRect mWork;
    uint32_t mFlags = 0;        // 1: the primary monitor
    char mDevice[32] = {};
};
constexpr uint64_t kFallbackMonitor = 0x12340042;
// -1 not looked up yet, 0 the multi-monitor functions are missing, 1 present.
extern int32_t g_nMonitorApi;
// 1 when the multi-monitor functions exist (looked up once).
int32_t LoadMonitorApi();
// The monitor of a screen point (the nearest one), as a handle.
uint64_t MonitorFromPointCompat(int32_t x, int32_t y);
// Non-zero on success.
int32_t GetMonitorInfoCompat(uint64_t monitor, MonitorInfoEx* info);
// The monitor of the window's centre: fills g_rcMonitor; returns the display
// device number and its name (empty: the current device).
int32_t FindMonitorOfWindow(GameWindow* window, std::string* deviceName);

// Switches the main window to fullscreen (1) or back: 1 when the mode changed.
int32_t SetFullscreenMode(uint8_t mode);
// Turns desktop composition off (start-up switch): 0, or -1 when unavailable.
int32_t DisableDesktopComposition();
// Builds the menu-bar popup at start-up.
void CreateMenuBarPopup();
// Back to the start-up state (tests; a new run).
void ResetScreenModeState();

// Fullscreen: entering and leaving on the main window's monitor.
extern int32_t g_nWindowedClientWidth, g_nWindowedClientHeight;
extern int32_t g_nWindowedDisplayWidth, g_nWindowedDisplayHeight;
int32_t EnterFullscreen(GameWindow* window);
int32_t RestoreWindowedMode(GameWindow* window);
// Applies the fullscreen client size as a display mode: 0, or -1 after the
// window went back to windowed mode (the failure already shown).
int32_t ChangeDisplayMode(GameWindow* window, const char* device, int32_t deviceIndex);
void SaveOtherWindowPlacements();
void RestoreOtherWindowPlacements();
void RefreshWindowPos(PlatWnd hwnd);
