// The window procedure of the four engine windows.
#include "windows/window_proc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compositor/present.h"
#include "d3d/d3d_calls.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/project_config.h"
#include "include/safe_math.h"
#include "include/sjis.h"
#include "include/task_record.h"
#include "media/media_calls.h"
#include "objects/roots.h"
#include "platform/platform.h"
#include "shell/entry.h"
#include "shell/single_file.h"
#include "shell/input.h"
#include "shell/startup.h"
#include "windows/file_list.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

int64_t g_llMenuCommand = 0;
int32_t g_nLastKeyDown = 0;
int32_t g_nLastMouseButton = 0;
std::atomic<uint8_t> g_bMouseMoved{0};
std::atomic<int16_t> g_nWheelDelta{0};
uint8_t g_nMaximizeRequest = 0;
uint8_t g_nMinimizeRequest = 0;
uint8_t g_bCloseRequest = 0;
uint8_t g_nCaptionDoubleClick = 0;
std::atomic<uint8_t> g_nDragRequestWindow{0};
std::atomic<int32_t> g_lDragRequestPoint{0};
uint8_t g_bFrameExtraSaved = 0;
int32_t g_nSavedFrameExtraW = 0, g_nSavedFrameExtraH = 0;
int32_t g_nSavedClientWidth = 0, g_nSavedClientHeight = 0;
int32_t g_nSavedDisplayWidth = 0, g_nSavedDisplayHeight = 0;
uint8_t g_bRestorePending = 0;
uint8_t g_bMessageBoxUp = 0;
uint8_t g_bBlockScreenSaver = 1;
uint8_t g_bPauseWhileDragging = 0;
SavedPlacement** g_apSavedPlacement = nullptr;
int32_t g_nSavedPlacements = 0;

namespace {

constexpr uint32_t kTrayMessage = 0x40A;
constexpr uint32_t kMciNotify = 0x3B9;
constexpr uint32_t kMciNotifyAlt = 0x4C8;
constexpr uint32_t kMovieEvent = 0x8001;        // WM_APP + 1
constexpr uint32_t kSecondStart = 0x414;        // WM_USER + 20
constexpr uint64_t VK_MENU = 0x12;
constexpr uint64_t VK_F10 = 0x79;

// "終了します。よろしいですか？"
constexpr const char kQuitQuestion[] =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";

LayerRecord* RecordOfNode(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

bool GpuDrawingOn() { return g_bGpuDrawing != 0 || g_bGpuPresent != 0; }

bool IsMain(const GameWindow* window) { return window != nullptr && window->mIndex == 0; }

void SaveFrameExtra(PlatWnd hwnd)
{
    GetFrameExtra(hwnd, &g_nSavedFrameExtraW, &g_nSavedFrameExtraH);
    g_bFrameExtraSaved = 1;
}

int64_t Default(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    return PlatDefWindowProc(hwnd, msg, wParam, lParam);
}

int32_t TruncToInt(double v)
{
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

int64_t EngineWndProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    GameWindow* window = reinterpret_cast<GameWindow*>(PlatGetWindowUserData(hwnd));
    if (window == nullptr) return PlatDefWindowProc(hwnd, msg, wParam, lParam);
    g_bWndProcBusy.fetch_add(1);
    const int64_t result = DispatchWindowMessage(window, hwnd, msg, wParam, lParam);
    g_bWndProcBusy.fetch_sub(1);
    return result;
}

int64_t DispatchWindowMessage(GameWindow* window, PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        if (IsWindowedDisplay() == 1) return 0;
        break;
    case WM_PAINT:
        PresentWindow(window);
        break;
    case WM_ACTIVATEAPP:
        PresentWindow(window);
        return 0;
    case WM_ACTIVATE:
        OnActivate(window, wParam);
        break;
    case WM_MOVE:
        if (IsMain(window)) OnMove(window);
        break;
    case WM_SIZING:
        if (IsMain(window) && lParam != 0) OnSizing(window, wParam, reinterpret_cast<PlatRect*>(lParam));
        break;
    case WM_GETMINMAXINFO:
        if (IsMain(window) && lParam != 0) OnGetMinMaxInfo(window, reinterpret_cast<PlatMinMaxInfo*>(lParam));
        break;
    case WM_SIZE:
        OnSize(window);
        break;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(window);
        break;
    case WM_COMMAND:
        g_llMenuCommand = static_cast<int64_t>(wParam & 0xFFFFu);
        break;
    case WM_SYSCOMMAND:
        if (OnSysCommand(window, wParam) == 0) return 0;
        break;
    case WM_DROPFILES:
        OnDropFiles(window, wParam);
        break;
    case kTrayMessage:
        if (OnTrayMessage(hwnd, wParam, lParam) == 1) return 0;
        break;
    case WM_KEYDOWN:
        g_nLastKeyDown = static_cast<int32_t>(wParam);
        break;
    case WM_SYSKEYDOWN:
        // F10 and Alt pressed alone would select the menu bar: they do
        // nothing. Every other system key goes on (Alt with a letter opens
        // the menu of that mnemonic).
        if (wParam == VK_F10 || wParam == VK_MENU) return 0;
        break;
    case WM_MOUSEMOVE:
        g_bMouseMoved.store(0x80, std::memory_order_relaxed);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(window, wParam, lParam);
        return 0;
    case WM_RBUTTONDOWN:
        g_nLastMouseButton = 2;
        g_abKeyDown[2].store(0x80, std::memory_order_relaxed);
        return 0;
    case WM_MBUTTONDOWN:
        g_nLastMouseButton = 4;
        g_abKeyDown[4].store(0x80, std::memory_order_relaxed);
        return 0;
    case WM_MOUSEWHEEL:
        g_nWheelDelta.store(static_cast<int16_t>(static_cast<uint16_t>(wParam >> 16)), std::memory_order_relaxed);
        return 0;
    case WM_NCLBUTTONDOWN:
        if (g_bPauseWhileDragging != 0 && static_cast<int64_t>(wParam) == HTCAPTION) EnterPause();
        break;
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP:
    case WM_EXITSIZEMOVE:
        if (g_bPauseWhileDragging != 0 && g_bEnginePaused != 0) LeavePause();
        break;
    case WM_NCLBUTTONDBLCLK:
        if (OnNcDoubleClick(window) == 1) return 0;
        break;
    case WM_GESTURE:
        if (g_nOsVersion >= 80 && g_apfnTouch[1] != nullptr) {
            using DecodeGestureFn = int32_t (*)(uint64_t, int64_t);
            if (reinterpret_cast<DecodeGestureFn>(g_apfnTouch[1])(wParam, lParam) != 0) {
                OnLButtonDown(window, wParam, lParam);
                PlatMessageBox(kNullWnd, nullptr, "Gesture.", MB_OK);
            }
        }
        break;
    case kMciNotify:
    case kMciNotifyAlt:
        OnMciNotify(wParam);
        return 0;
    case kMovieEvent:
        OnMpegGraphNotify();
        break;
    case WM_CLOSE:
        OnClose(window);
        return 0;
    case WM_DESTROY:
        OnDestroy(window);
        break;
    case kSecondStart:
        if (IsMain(window) && g_bCloseOnSecondStart != 0) RequestQuit();
        break;
    default:
        break;
    }
    return Default(hwnd, msg, wParam, lParam);
}

void GetFrameExtra(PlatWnd hwnd, int32_t* width, int32_t* height)
{
    // A menu bar counts as frame: the client area lies below it.
    PlatRect rc{0, 0, 320, 240};
    PlatAdjustWindowRectEx(&rc, PlatGetWindowStyle(hwnd), PlatGetMenu(hwnd) != 0, PlatGetWindowExStyle(hwnd));
    *width = (rc.mRight - rc.mLeft) - 320;
    *height = (rc.mBottom - rc.mTop) - 240;
}

int32_t IsWindowedDisplay() { return (g_bFullscreen != 0 || g_bMaximized != 0) ? 0 : 1; }

void OnLButtonDown(GameWindow* window, uint64_t, int64_t lParam)
{
    g_nLastMouseButton = 1;
    g_abKeyDown[1].store(0x80, std::memory_order_relaxed);
    if (g_bDragMapSet == 0 || g_pDragMapNode == nullptr) return;
    LayerRecord* L = RecordOfNode(g_pDragMapNode);
    if (L == nullptr) return;
    g_pDragMapLayer = L;
    const int32_t mx = window->mMouseX, my = window->mMouseY;
    if (mx < 0 || my < 0 || mx >= L->mWidth || my >= L->mHeight) return;
    // The layer's place: its own position plus every enclosing set's.
    int64_t ax = L->mX, ay = L->mY;
    for (const ObjectNode* p = g_pDragMapNode->mParent; p != nullptr && p->mParent != nullptr; p = p->mParent) {
        if (const LayerRecord* set = RecordOfNode(p)) {
            ax = WrapAdd64(ax, set->mX);
            ay = WrapAdd64(ay, set->mY);
        }
    }
    int64_t colour = -1;
    const int64_t lx = int64_t(mx) - ax, ly = int64_t(my) - ay;
    if (lx >= 0 && ly >= 0 && lx < L->mWidth && ly < L->mHeight && L->mPixels != nullptr) {
        const uint32_t p = L->mPixels[ly * L->mWidth + lx];
        colour = (p & 0xFF) + ((p >> 8) & 0xFF) * 256 + ((p >> 16) & 0xFF) * 65536;
    }
    if (colour > 0) {
        g_lDragRequestPoint.store(static_cast<int32_t>(lParam), std::memory_order_relaxed);
        g_nDragRequestWindow.store(static_cast<uint8_t>(window->mIndex + 1), std::memory_order_relaxed);
    }
}

void OnActivate(GameWindow* window, uint64_t wParam)
{
    window->mActive = (wParam & 0xFFFFu) != 0 ? 1 : 0;
    PresentWindow(window);
}

int64_t OnSysCommand(GameWindow* window, uint64_t wParam)
{
    const PlatWnd hwnd = window->mHwnd;
    if (wParam == kResetSizeCommand) {
        if (GpuDrawingOn()) g_bDeviceResetRequest = 1;
        g_llMenuCommand = static_cast<int64_t>(kResetSizeCommand);
        return 0;
    }
    switch (wParam & 0xFFF0u) {
    case SC_MINIMIZE:
        g_nMinimizeRequest = static_cast<uint8_t>(window->mIndex + 1);
        return window->mAllowMinimize != 0 ? 1 : 0;
    case SC_SCREENSAVE:
        if (g_bScreenSaver != 0) return 1;
        return g_bBlockScreenSaver != 0 ? 0 : 1;
    case SC_CLOSE:
        switch (window->mCloseMode) {
        case 0:
            g_bCloseRequest = 1;
            return 0;
        case 1: {
            g_bSuspendFrames = 1;
            RequestCursorVisible();
            g_bMessageBoxUp = 1;
            const int32_t answer = PlatMessageBox(hwnd, g_szTitle, kQuitQuestion, MB_YESNO | MB_ICONINFORMATION);
            g_bMessageBoxUp = 0;
            g_bSuspendFrames = 0;
            if (answer != IDYES) return 0;
            g_bQuitRequested = 1;
            return 1;
        }
        case 2:
            g_bQuitRequested = 1;
            return 1;
        default:
            return 1;
        }
    case SC_MAXIMIZE:
        g_nMaximizeRequest = static_cast<uint8_t>(window->mIndex + 1);
        if (window->mAllowMaximize == 0) return 0;
        if (!IsMain(window) || g_bFullscreen != 0) return 1;
        if (g_bResizableFrame == 0) {
            SaveFrameExtra(hwnd);
            SetWindowStyle(hwnd, GetWindowStyle(hwnd) | WS_THICKFRAME);
        }
        g_bMaximized = 1;
        g_nSavedClientWidth = g_nClientWidth;
        g_nSavedClientHeight = g_nClientHeight;
        g_nSavedDisplayWidth = g_nDisplayWidth;
        g_nSavedDisplayHeight = g_nDisplayHeight;
        if (GpuDrawingOn()) g_bDeviceResetRequest = 1;
        return 1;
    case SC_RESTORE:
        if (IsMain(window) && !PlatIsIconic(hwnd) && g_bFullscreen == 0) {
            if (g_bResizableFrame == 0) {
                SaveFrameExtra(hwnd);
                SetWindowStyle(hwnd, GetWindowStyle(hwnd) & ~WS_THICKFRAME);
            }
            if (!PlatIsIconic(hwnd)) g_bRestorePending = 1;
        }
        return 1;
    default:
        return 1;
    }
}

void OnWindowPosChanged(GameWindow* window)
{
    // The main window's geometry only: a sub window's client area is not the
    // main window's.
    if (g_bFullscreen != 0 || !IsMain(window)) return;
    if (g_bRestorePending != 0) {
        g_bRestorePending = 0;
        g_bMaximized = 0;
        g_nDisplayWidth = g_nSavedDisplayWidth;
        g_nDisplayHeight = g_nSavedDisplayHeight;
        g_nClientWidth = g_nSavedClientWidth;
        g_nClientHeight = g_nSavedClientHeight;
        g_nSavedDisplayWidth = g_nSavedDisplayHeight = 0;
        g_nSavedClientWidth = g_nSavedClientHeight = 0;
        AllocScaledFrame(g_nDisplayWidth, g_nDisplayHeight);
        MarkWindowPicture(window);
        return;
    }
    if (g_bMaximized == 0) return;
    PlatRect rc;
    if (!PlatGetClientRect(window->mHwnd, &rc)) return;
    if (rc.mRight == g_nClientWidth && rc.mBottom == g_nClientHeight) return;
    g_nClientWidth = rc.mRight;
    g_nClientHeight = rc.mBottom;
    ComputeDisplaySize(window->mGameWidth, window->mGameHeight, g_nClientWidth, g_nClientHeight);
}

// The room the main window's client area may take on its monitor: the
// monitor less the frame (the one the desktop really draws, when that is
// larger than the style's), so the title bar and its close button stay on
// the screen. A screen saver's client area may take the whole monitor.
namespace {
void LargestClientRoom(GameWindow* window, int32_t ex, int32_t ey, int32_t* roomW, int32_t* roomH)
{
    *roomW = g_nDesktopWidth;
    *roomH = g_nDesktopHeight;
    if (g_bScreenSaver != 0) return;
    int32_t fw = std::max(ex, 0), fh = std::max(ey, 0), shownW = 0, shownH = 0;
    if (PlatGetShownFrame(window->mHwnd, &shownW, &shownH)) {
        fw = std::max(fw, shownW);
        fh = std::max(fh, shownH);
    }
    *roomW = std::max(1, *roomW - fw);
    *roomH = std::max(1, *roomH - fh);
}
}  // namespace

void OnSize(GameWindow* window)
{
    const PlatWnd hwnd = window->mHwnd;
    PlatRect r;
    if (!PlatGetWindowRect(hwnd, &r)) return;
    int32_t ex = 0, ey = 0;
    GetFrameExtra(hwnd, &ex, &ey);
    const bool main = IsMain(window);
    if (g_bFrameExtraSaved != 0 || (main && (g_bFullscreen != 0 || g_bMaximized != 0)) || !main) {
        // Case A: the client area keeps its size.
        if (g_bFrameExtraSaved != 0) {
            g_bFrameExtraSaved = 0;
            r.mLeft += (g_nSavedFrameExtraW - ex) / 2;
            r.mTop += (g_nSavedFrameExtraH - ey) / 2;
        }
        const int32_t cw = main ? g_nClientWidth : window->mGameWidth;
        const int32_t ch = main ? g_nClientHeight : window->mGameHeight;
        PlatMoveWindow(hwnd, r.mLeft, r.mTop, cw + ex, ch + ey, true);
        if (main) {
            const double sx = window->mGameWidth != 0 ? double(g_nClientWidth) / window->mGameWidth : 1.0;
            const double sy = window->mGameHeight != 0 ? double(g_nClientHeight) / window->mGameHeight : 1.0;
            RescaleEmbeddedWindows(sx, sy);
        }
    } else {
        // Case B: the client area keeps the game's aspect within the monitor.
        const double a = window->mGameHeight > 0 ? double(window->mGameWidth) / window->mGameHeight : 1.0;
        int32_t roomW = 0, roomH = 0;
        LargestClientRoom(window, ex, ey, &roomW, &roomH);
        int32_t w = std::min(r.mRight - r.mLeft - ex, roomW);
        int32_t h = std::min(r.mBottom - r.mTop - ey, roomH);
        const double ratio = h == 0 ? 1.0 : double(w) / h;
        if (ratio > a) {
            w = TruncToInt(a * h + 0.5);
            if (w > 0) PlatMoveWindow(hwnd, r.mLeft, r.mTop, w + ex, h + ey, true);
        } else {
            h = a != 0.0 ? TruncToInt(w / a + 0.5) : 0;
            if (h > 0) PlatMoveWindow(hwnd, r.mLeft, r.mTop, w + ex, h + ey, true);
        }
        if (w > 0) {
            g_nClientWidth = w;
            g_nDisplayWidth = std::min(w, kMaxDisplaySide);
        }
        if (h > 0) {
            g_nClientHeight = h;
            g_nDisplayHeight = std::min(h, kMaxDisplaySide);
        }
        AllocScaledFrame(g_nDisplayWidth, g_nDisplayHeight);
        MarkWindowPicture(window);
        const double sx = window->mGameWidth != 0 ? double(w) / window->mGameWidth : 1.0;
        const double sy = window->mGameHeight != 0 ? double(h) / window->mGameHeight : 1.0;
        RescaleEmbeddedWindows(sx, sy);
    }
    if (g_bEmoteEnabled != 0) ResetEmoteTransforms();
}

void OnGetMinMaxInfo(GameWindow* window, PlatMinMaxInfo* info)
{
    if (g_bFullscreen != 0 || g_bMaximized != 0 || g_nDisplayWidth == 0 || g_nDisplayHeight == 0) return;
    float a = window->mGameHeight > 0 ? float(window->mGameWidth) / float(window->mGameHeight) : 1.0f;
    if (a == 0.0f) a = 1.0f;
    int32_t ex = 0, ey = 0;
    GetFrameExtra(window->mHwnd, &ex, &ey);
    if (ex < 0 || ey < 0) return;
    int32_t roomW = 0, roomH = 0;
    LargestClientRoom(window, ex, ey, &roomW, &roomH);
    int32_t wMax = 0, hMax = 0;
    if (float(roomW) / a <= float(roomH)) {
        wMax = roomW;
        hMax = TruncToInt(float(roomW) / a);
    } else {
        wMax = TruncToInt(float(roomH) * a);
        hMax = roomH;
    }
    const int32_t m = std::min(wMax, hMax);
    const int32_t q = std::min(window->mGameWidth, window->mGameHeight) / 4;
    info->mMinTrackX = TruncToInt(float(ex) + a * float(q));
    info->mMinTrackY = ey + q;
    info->mMaxTrackX = TruncToInt(float(ex) + a * float(m));
    info->mMaxTrackY = ey + m;
    AllocScaledFrame(info->mMaxTrackX, info->mMaxTrackY);
}

void OnSizing(GameWindow* window, uint64_t edge, PlatRect* rect)
{
    int32_t ex = 0, ey = 0;
    GetFrameExtra(window->mHwnd, &ex, &ey);
    const double a = window->mGameHeight > 0 ? double(window->mGameWidth) / window->mGameHeight : 1.0;
    const int32_t w = rect->mRight - rect->mLeft - ex;
    const int32_t h = rect->mBottom - rect->mTop - ey;
    const int32_t dW = TruncToInt(h * a + 0.5) - w;
    const int32_t dH = (a != 0.0 ? TruncToInt(w / a + 0.5) : 0) - h;
    switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT: rect->mBottom += dH; break;
    case WMSZ_TOP:
    case WMSZ_BOTTOM: rect->mRight += dW; break;
    case WMSZ_TOPLEFT:
        if (dW > 0) rect->mLeft -= dW;
        else rect->mTop -= dH;
        break;
    case WMSZ_TOPRIGHT:
        if (dW > 0) rect->mRight += dW;
        else rect->mTop -= dH;
        break;
    case WMSZ_BOTTOMLEFT:
        if (dW > 0) rect->mLeft -= dW;
        else rect->mBottom += dH;
        break;
    case WMSZ_BOTTOMRIGHT:
        if (dW > 0) rect->mRight += dW;
        else rect->mBottom += dH;
        break;
    default: break;
    }
}

void OnMove(GameWindow* window)
{
    const int32_t index = FindMonitorOfWindow(window, nullptr);
    g_nDesktopWidth = g_rcMonitor[2];
    g_nDesktopHeight = g_rcMonitor[3];
    if (index != g_nMonitorIndex) {
        g_nMonitorIndex = index;
        if (GpuDrawingOn() && g_bFullscreen == 0 && g_bMaximized == 0) g_bDeviceResetRequest = 1;
    }
}

int64_t OnNcDoubleClick(GameWindow* window)
{
    if (g_bReportCaptionDoubleClick == 0) return 0;
    if (g_bMaximized == 0) g_nCaptionDoubleClick = static_cast<uint8_t>(window->mIndex + 1);
    return 1;
}

void OnDropFiles(GameWindow*, uint64_t drop)
{
    {
        EngineLockGuard guard;
        FreeFileList();
        uint32_t count = PlatDragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
        if (count > 65536) count = 65536;
        char** list = count > 0 ? static_cast<char**>(std::calloc(count, sizeof(char*))) : nullptr;
        if (list != nullptr) {
            uint32_t filled = 0;
            for (uint32_t i = 0; i < count; ++i) {
                char* name = static_cast<char*>(std::calloc(kFileListNameBytes, 1));
                if (name == nullptr) break;
                std::string full(PlatDragQueryFile(drop, i, nullptr, 0), '\0');
                PlatDragQueryFile(drop, i, full.data(), static_cast<uint32_t>(full.size() + 1));
                // Room is kept for the "\" of a folder.
                ClipSjisCopy(name, kFileListNameBytes - 1, full.c_str());
                if (PlatDirectoryExists(full.c_str())) ClipSjisAppend(name, kFileListNameBytes, "\\");
                list[filled++] = name;
            }
            SetFileList(list, static_cast<int32_t>(filled));
        }
    }
    PlatDragFinish(drop);
}

void OnClose(GameWindow* window)
{
    g_anWindowSlot[window->mIndex] = -1;
    PlatDestroyWindow(window->mHwnd);
}

void OnDestroy(GameWindow* window)
{
    if (IsMain(window)) {
        RemoveTrayIcon();
        DeleteShapeBitmap();
    }
    // The handle is gone: nothing is drawn through it any more.
    window->mHwnd = kNullWnd;
    window->mActive = 0;
    if (window->mCloseMode != 3) {
        DestroyMenuSet(0);
        PlatPostQuitMessage(0);
    }
}

bool SaveWindowPlacementProc(PlatWnd hwnd, void*)
{
    if (g_nSavedPlacements >= kMaxSavedPlacements) return true;
    if (!PlatIsWindowVisible(hwnd) || PlatGetWindowText(hwnd).empty() || PlatGetClassName(hwnd) == "Progman") return true;
    if (g_apSavedPlacement == nullptr) {
        g_apSavedPlacement = static_cast<SavedPlacement**>(std::calloc(kMaxSavedPlacements, sizeof(SavedPlacement*)));
        if (g_apSavedPlacement == nullptr) return true;
    }
    SavedPlacement*& entry = g_apSavedPlacement[g_nSavedPlacements];
    if (entry == nullptr) {
        entry = static_cast<SavedPlacement*>(std::calloc(1, sizeof(SavedPlacement)));
        if (entry == nullptr) return true;
    }
    entry->mHwnd = hwnd;
    PlatGetWindowPlacement(hwnd, &entry->mPlacement);
    ++g_nSavedPlacements;
    return true;
}

bool RestoreWindowPlacementProc(PlatWnd hwnd, void*)
{
    for (int32_t i = 0; i < g_nSavedPlacements && g_apSavedPlacement != nullptr; ++i) {
        if (g_apSavedPlacement[i] != nullptr && g_apSavedPlacement[i]->mHwnd == hwnd) {
            PlatSetWindowPlacement(hwnd, g_apSavedPlacement[i]->mPlacement);
            break;
        }
    }
    return true;
}

void ResetWindowProcState()
{
    g_llMenuCommand = 0;
    g_nLastKeyDown = 0;
    g_nLastMouseButton = 0;
    g_bMouseMoved = 0;
    g_nWheelDelta = 0;
    g_nMaximizeRequest = g_nMinimizeRequest = 0;
    g_bCloseRequest = 0;
    g_nCaptionDoubleClick = 0;
    g_nDragRequestWindow = 0;
    g_lDragRequestPoint = 0;
    g_bFrameExtraSaved = 0;
    g_nSavedFrameExtraW = g_nSavedFrameExtraH = 0;
    g_nSavedClientWidth = g_nSavedClientHeight = 0;
    g_nSavedDisplayWidth = g_nSavedDisplayHeight = 0;
    g_bRestorePending = 0;
    g_bMessageBoxUp = 0;
    g_bBlockScreenSaver = 1;
    g_bPauseWhileDragging = 0;
    g_nSavedPlacements = 0;
}
