// Entering and leaving fullscreen on the main window's monitor, the display
// mode that goes with it, other windows' placements around it, and the
// start-up composition switch.
#include <climits>
#include <cstring>
#include <string>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/project_config.h"
#include "platform/display_modes.h"
#include "platform/input.h"
#include "platform/menus.h"
#include "shell/messages.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

// EnterFullscreen saves the windowed sizes here before it overwrites them; LeaveFullscreen copies
// them back and zeroes these.
int32_t g_nWindowedClientWidth = 0, g_nWindowedClientHeight = 0;
int32_t g_nWindowedDisplayWidth = 0, g_nWindowedDisplayHeight = 0;

namespace {

// "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。"
constexpr const char kNoSuchMode[] =
    "PC\x8a\xc2\x8b\xab\x82\xaa %d x %d \x89\xf0\x91\x9c\x93\x78\x82\xc5\x82\xcc\x83\x74\x83\x8b\x83\x58\x83\x4e"
    "\x83\x8a\x81\x5b\x83\x93\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42";

constexpr int32_t kMaxModes = 10000;

bool GpuDrawingOn() { return g_bGpuDrawing != 0 || g_bGpuPresent != 0; }

void CentreCursorOnMonitor()
{
    // g_rcMonitor holds left, top, width and height, not right and bottom: a 1280 x 720 monitor at
    // 1920, 0 puts the cursor at 2560, 360.
    PlatSetCursorPos(g_rcMonitor[0] + g_rcMonitor[2] / 2, g_rcMonitor[1] + g_rcMonitor[3] / 2);
}

// The platform's monitor of the window's centre (for the fullscreen placement).
int32_t PlatformMonitorOf(PlatWnd hwnd)
{
    PlatRect rc;
    if (!PlatGetWindowRect(hwnd, &rc)) return PlatPrimaryMonitor();
    return PlatMonitorFromPoint(static_cast<int32_t>((int64_t(rc.mLeft) + rc.mRight) / 2),
                                static_cast<int32_t>((int64_t(rc.mTop) + rc.mBottom) / 2), true);
}

}  // namespace

void SaveOtherWindowPlacements()
{
    g_nSavedPlacements = 0;
    PlatEnumWindows(SaveWindowPlacementProc, nullptr);
}

void RestoreOtherWindowPlacements() { PlatEnumWindows(RestoreWindowPlacementProc, nullptr); }

void RefreshWindowPos(PlatWnd hwnd)
{
    PlatSetWindowPosEx(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

// Shared by LeaveFullscreen and the failure path of ChangeDisplayMode. g_bFullscreen must already
// be 0, or SetWindowMenuBar attaches the bar to the fullscreen strip instead of hwnd. While
// quitting, the frame style and the bar are left alone.
int32_t RestoreWindowedMode(GameWindow* window)
{
    const PlatWnd hwnd = window->mHwnd;
    PlatChangeDisplayMode(nullptr, nullptr);
    PlatSetWindowFullscreen(hwnd, -1);
    if (g_bQuitRequested == 0) {
        uint32_t style = (GetWindowStyle(hwnd) | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX) & ~WS_POPUP;
        if (g_bResizableFrame == 0) style &= ~WS_THICKFRAME;
        SetWindowStyle(hwnd, style);
    }
    // The bar comes back before the placements: the saved outer rectangles
    // were taken with it, so the client area gets its old size at once.
    if (g_bQuitRequested == 0) SetWindowMenuBar(window->mMenuPath, hwnd);
    RestoreOtherWindowPlacements();
    // One move and one posted restore for a maximised window.
    if (g_bMaximized == 1) {
        PlatRect work;
        if (!PlatGetWorkArea(&work)) work = PlatRect{};
        // Centres by the game size, not the outer window size: a work area from 0 to 1920 and a
        // 1280-wide game give x = 320.
        const int32_t x = static_cast<int32_t>((int64_t(work.mLeft) + work.mRight - window->mGameWidth) / 2);
        const int32_t y = static_cast<int32_t>((int64_t(work.mTop) + work.mBottom - window->mGameHeight) / 2);
        MoveWindowTo(hwnd, x, y);
        PlatPostMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    return 0;
}

// Looks for a mode of exactly g_nClientWidth x g_nClientHeight at g_nFullscreenBpp. On failure it
// clears g_bFullscreen, restores the windowed state and shows the message itself, so the caller
// has nothing left to undo.
int32_t ChangeDisplayMode(GameWindow* window, const char* device, int32_t)
{
    if (GpuDrawingOn()) g_bDeviceResetRequest = 1;
    bool found = false;
    int32_t rc = DISP_CHANGE_FAILED;
    PlatDisplayMode mode;
    for (int32_t i = 0; i < kMaxModes && PlatEnumDisplayMode(device, i, &mode); ++i) {
        // The first match is the one tried; if the platform refuses it, the search does not go on.
        if (mode.mWidth == g_nClientWidth && mode.mHeight == g_nClientHeight && mode.mBitsPerPixel == g_nFullscreenBpp) {
            found = true;
            rc = PlatChangeDisplayMode(device, &mode);
            break;
        }
    }
    if (found && rc == DISP_CHANGE_SUCCESSFUL) return 0;
    // The box names the size asked, not the windowed size restored below.
    const int32_t askedW = g_nClientWidth, askedH = g_nClientHeight;
    if (GpuDrawingOn()) g_bDeviceResetRequest = 0;
    g_bFullscreen = 0;
    RestoreWindowedMode(window);
    if (!found) ShowMessageBox("", kNoSuchMode, askedW, askedH);
    else ReportErrorText(105210, 0);
    return -1;
}

// Expects g_bFullscreen to be 1 already, so that the menu built at the end goes to the strip. It
// returns 0 even when the mode change failed; g_bFullscreen, cleared by ChangeDisplayMode, tells
// the two apart.
int32_t EnterFullscreen(GameWindow* window)
{
    const PlatWnd hwnd = window->mHwnd;
    // 1.-2.
    std::string device;
    const int32_t index = FindMonitorOfWindow(window, &device);
    const int32_t platformMonitor = PlatformMonitorOf(hwnd);
    g_nDesktopWidth = g_rcMonitor[2];
    g_nDesktopHeight = g_rcMonitor[3];
    // Taken before the mode change, which can make the system move or resize other windows.
    SaveOtherWindowPlacements();
    // 3.
    g_nWindowedClientWidth = g_nClientWidth;
    g_nWindowedClientHeight = g_nClientHeight;
    g_nWindowedDisplayWidth = g_nDisplayWidth;
    g_nWindowedDisplayHeight = g_nDisplayHeight;
    PlatSetMenu(hwnd, 0);
    // 4. The smallest mode of the monitor's shape that holds the game.
    const int32_t mw = g_rcMonitor[2], mh = g_rcMonitor[3];
    // The monitor's own size stands when mode changes are off or no mode fits; ChangeDisplayMode
    // still looks that size up.
    int32_t cw = mw, ch = mh;
    if (g_bChangeDisplayMode != 0) {
        // A failed monitor query leaves a zero height: no shape to match.
        const int64_t r = mh > 0 ? int64_t(mw) * 1000 / mh : 0;
        int32_t bw = INT_MAX, bh = INT_MAX;
        PlatDisplayMode mode;
        for (int32_t i = 0; r > 0 && i < kMaxModes && PlatEnumDisplayMode(device.c_str(), i, &mode); ++i) {
            if (mode.mHeight <= 0 || mode.mWidth <= 0) continue;
            // The shape is width to height in whole thousandths: 1920 x 1080 and 1280 x 720 both
            // give 1777, while 1366 x 768 gives 1778 and does not match.
            const uint64_t shape = uint64_t(uint32_t(mode.mWidth)) * 1000 / uint32_t(mode.mHeight);
            // For an 800 x 600 game on a 1920 x 1080 monitor, 1024 x 576 is too low, and 1280 x
            // 720 replaces 1920 x 1080. A second entry of the same size changes nothing, since
            // both sides must be smaller.
            if (shape == static_cast<uint64_t>(r) && mode.mWidth >= window->mGameWidth &&
                mode.mHeight >= window->mGameHeight && mode.mBitsPerPixel == g_nFullscreenBpp && mode.mWidth < bw &&
                mode.mHeight < bh) {
                bw = mode.mWidth;
                bh = mode.mHeight;
            }
        }
        if (bw != INT_MAX && bh != INT_MAX) {
            cw = bw;
            ch = bh;
        }
    }
    // Set before step 7, because ChangeDisplayMode reads the wanted size from these globals.
    g_nClientWidth = cw;
    g_nClientHeight = ch;
    // 5.-6.
    ComputeDisplaySize(window->mGameWidth, window->mGameHeight, cw, ch);
    SetWindowStyle(hwnd, (GetWindowStyle(hwnd) | WS_POPUP) & ~(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX));
    // 7.
    if (ChangeDisplayMode(window, device.c_str(), index) != 0) return 0;
    // 8. The monitor now reports the mode's size: the window covers it.
    FindMonitorOfWindow(window, nullptr);
    PlatMoveWindow(hwnd, g_rcMonitor[0], g_rcMonitor[1], cw, ch, true);
    PlatSetWindowFullscreen(hwnd, platformMonitor);
    RefreshWindowPos(hwnd);
    CentreCursorOnMonitor();
    // 9.
    SetWindowMenuBar(window->mMenuPath, hwnd);
    return 0;
}

int32_t LeaveFullscreen(GameWindow* window)
{
    // 1.
    if (g_hMenuBarWnd != kNullWnd) PlatSetMenu(g_hMenuBarWnd, 0);
    // 2.
    g_nDisplayWidth = g_nWindowedDisplayWidth;
    g_nDisplayHeight = g_nWindowedDisplayHeight;
    g_nClientWidth = g_nWindowedClientWidth;
    g_nClientHeight = g_nWindowedClientHeight;
    g_nWindowedClientWidth = g_nWindowedClientHeight = 0;
    g_nWindowedDisplayWidth = g_nWindowedDisplayHeight = 0;
    // 3.-5. Windowed from here on: the menu bar goes back to the window.
    g_bFullscreen = 0;
    RestoreWindowedMode(window);
    if (GpuDrawingOn()) g_bDeviceResetRequest = 1;
    AllocScaledFrame(g_nDisplayWidth, g_nDisplayHeight);
    MarkWindowPicture(window);
    // 6.
    FindMonitorOfWindow(window, nullptr);
    // Read after the desktop's mode is back, so these sizes and the cursor centre do not come from
    // the fullscreen mode.
    g_nDesktopWidth = g_rcMonitor[2];
    g_nDesktopHeight = g_rcMonitor[3];
    CentreCursorOnMonitor();
    return 0;
}

// Returns 1 when a switch was attempted, and 0 when the state already matches or the main window
// does not exist.
int32_t SetFullscreenMode(uint8_t mode)
{
    // Every non-zero mode is fullscreen.
    const uint8_t want = mode != 0 ? 1 : 0;
    if (want == g_bFullscreen) return 0;
    GameWindow* main = g_apWindows[0];
    if (main == nullptr || main->mHwnd == kNullWnd) return 0;
    if (want == 1) {
        // Raised before the call, because a failure inside clears it again; setting it afterwards
        // would undo that.
        g_bFullscreen = 1;
        EnterFullscreen(main);
    } else {
        LeaveFullscreen(main);
        g_bFullscreen = 0;
        // Cleared last, since RestoreWindowedMode still reads it to decide on the recentring.
        g_bMaximized = 0;
    }
    return 1;
}

// Composition that is already off counts as success; -1 means that turning it off failed.
int32_t DisableDesktopComposition()
{
    if (!PlatCompositionEnabled()) return 0;
    return PlatDisableComposition() ? 0 : -1;
}
