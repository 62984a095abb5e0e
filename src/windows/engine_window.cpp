#include <new>

#include "include/engine_state.h"
#include "include/sjis.h"
#include "media/mpeg.h"
#include "platform/movie.h"
#include "platform/platform.h"
#include "windows/window_calls.h"

GameWindow* g_apWindows[kWindowCount] = {};
int32_t g_anWindowSlot[kWindowCount] = {-1, -1, -1, -1};
uint8_t g_bFullscreen = 0;
uint8_t g_bMaximized = 0;

int32_t CreateGameWindows()
{
    for (int32_t i = 0; i < kWindowCount; ++i) {
        g_anWindowSlot[i] = -1;
        if (g_apWindows[i] == nullptr) {
            g_apWindows[i] = new (std::nothrow) GameWindow();
            if (g_apWindows[i] == nullptr) return -1;
        }
        *g_apWindows[i] = GameWindow();
        g_apWindows[i]->mIndex = i;
    }
    return 0;
}

int32_t InitGameWindow(GameWindow* window, const char* title)
{
    window->mBitmapInfo = WindowBitmapInfo();
    window->mBitmapInfo.mWidth = window->mGameWidth;
    window->mBitmapInfo.mHeight = window->mGameHeight;
    ClipSjisCopy(window->mTitle, sizeof(window->mTitle), title != nullptr ? title : "");
    if (window->mIndex > 0) window->mVisible = 1;
    window->mAlpha = 256;
    window->mCloseMode = 1;
    window->mAllowMinimize = 1;
    window->mAllowMaximize = window->mIndex == 0 ? 1 : 0;
    window->mCursorOnMove = 1;
    window->mCursorOnButton = 1;
    window->mCursorOnWheel = 1;
    return 0;
}

int32_t CreateEngineWindow(GameWindow* window, uint64_t instance, int32_t cmdShow, const char* className,
                           const char* title)
{
    window->mClassRegistered = 1;
    PlatWindowDesc desc;
    desc.mClassName = className;
    desc.mTitle = title;
    desc.mStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    desc.mX = kPlatDefaultPos;
    desc.mY = kPlatDefaultPos;
    desc.mClientWidth = window->mGameWidth;
    desc.mClientHeight = window->mGameHeight;
    desc.mProc = EngineWndProc;
    desc.mUserData = window->mIndex;
    window->mHwnd = PlatCreateWindow(desc);
    return window->mHwnd != kNullWnd ? 1 : 0;
}

static GameWindow* WindowOfHandle(PlatWnd hwnd)
{
    for (GameWindow* w : g_apWindows) {
        if (w != nullptr && w->mHwnd == hwnd) return w;
    }
    return nullptr;
}

// Every close that reaches a window (its close box, the window manager, a
// close request of the process) takes the system's close road: the quit is
// requested and the window is destroyed without asking.
int64_t EngineWndProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    GameWindow* window = WindowOfHandle(hwnd);
    g_bWndProcBusy.fetch_add(1);
    int64_t result = 0;
    switch (msg) {
    case WM_CLOSE:
        if (window != nullptr) g_bQuitRequested = 1;
        PlatDestroyWindow(hwnd);
        break;
    case WM_DESTROY:
        // Only the engine's own windows end the engine; a child window of
        // the same class (the Flash movie's) does not.
        if (window != nullptr) {
            const bool postQuit = window->mCloseMode != 3;
            window->mHwnd = kNullWnd;
            g_anWindowSlot[window->mIndex] = -1;
            if (postQuit) PlatPostQuitMessage(0);
        }
        break;
    case MM_MCINOTIFY:
    case 0x04C8:
        OnMciNotify(wParam);
        break;
    case kMpegGraphNotify:
        OnMpegGraphNotify();
        result = PlatDefWindowProc(hwnd, msg, wParam, lParam);
        break;
    default:
        result = PlatDefWindowProc(hwnd, msg, wParam, lParam);
        break;
    }
    g_bWndProcBusy.fetch_sub(1);
    return result;
}

// Screen modes, menus and the cursor: nothing of them exists yet, so there is
// nothing to leave, destroy, refresh or show.
int32_t LeaveFullscreen(GameWindow*) { return 0; }
void DestroyMenuSets() {}
void UpdateMenuBarWindow() {}
uint64_t TrackMenuSetPopup(int32_t, int32_t, int32_t) { return 0; }
void RequestCursorVisible() {}
int32_t ShowCursor(bool) { return 0; }
