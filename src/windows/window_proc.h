// The window procedure of the four engine windows and the state it keeps
// for the input, the scripts and the screen modes.
#pragma once

#include <atomic>
#include <cstdint>

#include "include/game_window.h"
#include "platform/desktop.h"

// The system menu's "ウィンドウサイズ初期化" and its command id.
constexpr const char kResetSizeItem[] =
    "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x83\x54\x83\x43\x83\x59\x8f\x89\x8a\xfa\x89\xbb";
constexpr uint64_t kResetSizeCommand = 30001;

extern int64_t g_llMenuCommand;            // last WM_COMMAND id (or 30001)
extern int32_t g_nLastKeyDown;             // wParam of the last WM_KEYDOWN
extern int32_t g_nLastMouseButton;         // 1 left, 2 right, 4 middle
extern std::atomic<uint8_t> g_bMouseMoved; // 0x80 after a WM_MOUSEMOVE (taken by the input)
extern std::atomic<int16_t> g_nWheelDelta; // delta of the last WM_MOUSEWHEEL (taken by the input)
extern uint8_t g_nMaximizeRequest;         // window index + 1
extern uint8_t g_nMinimizeRequest;
extern uint8_t g_bCloseRequest;            // close box in close mode 0
extern uint8_t g_nCaptionDoubleClick;      // window index + 1
extern std::atomic<uint8_t> g_nDragRequestWindow;  // drag map hit: window index + 1
extern std::atomic<int32_t> g_lDragRequestPoint;   // its lParam
extern uint8_t g_bFrameExtraSaved;
extern int32_t g_nSavedFrameExtraW, g_nSavedFrameExtraH;
extern int32_t g_nSavedClientWidth, g_nSavedClientHeight;
extern int32_t g_nSavedDisplayWidth, g_nSavedDisplayHeight;
extern uint8_t g_bRestorePending;
extern uint8_t g_bMessageBoxUp;            // a message box of the engine is open
extern uint8_t g_bBlockScreenSaver;        // 1: the screen-saver command is swallowed
extern uint8_t g_bPauseWhileDragging;      // a caption drag pauses the engine

// Other programs' windows and their placements around a display-mode change.
constexpr int32_t kMaxSavedPlacements = 1024;
struct SavedPlacement {
    PlatWnd mHwnd;
    PlatWindowPlacement mPlacement;
};
extern SavedPlacement** g_apSavedPlacement;
extern int32_t g_nSavedPlacements;

int64_t EngineWndProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);
int64_t DispatchWindowMessage(GameWindow* window, PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);
// The frame of the window's current style around a 320 x 240 client area.
void GetFrameExtra(PlatWnd hwnd, int32_t* width, int32_t* height);
// 1 unless the main window is fullscreen or maximised.
int32_t IsWindowedDisplay();
bool SaveWindowPlacementProc(PlatWnd hwnd, void* ctx);
bool RestoreWindowPlacementProc(PlatWnd hwnd, void* ctx);

// The message handlers (the procedure's table calls them; tests too).
void OnLButtonDown(GameWindow* window, uint64_t wParam, int64_t lParam);
void OnActivate(GameWindow* window, uint64_t wParam);
int64_t OnSysCommand(GameWindow* window, uint64_t wParam);
void OnWindowPosChanged(GameWindow* window);
void OnSize(GameWindow* window);
void OnGetMinMaxInfo(GameWindow* window, PlatMinMaxInfo* info);
void OnSizing(GameWindow* window, uint64_t edge, PlatRect* rect);
void OnMove(GameWindow* window);
int64_t OnNcDoubleClick(GameWindow* window);
void OnDropFiles(GameWindow* window, uint64_t drop);
void OnClose(GameWindow* window);
void OnDestroy(GameWindow* window);

// Back to the start-up state (tests; a new run).
void ResetWindowProcState();
