/*
 * Works out how large the game picture is shown, keeps the buffer it is scaled into, and finds the
 * monitor a window is on. The size calculation reads the scaling mode, window state and desktop
 * size from globals, stores the chosen size in the display globals and reallocates the scaled
 * frame when that size changes. Monitor lookup goes from a window's centre to a one-based handle,
 * then to a rectangle and device name. The desktop size must be set before a display size is
 * computed.
 */
#include "windows/screen_modes.h"

#include <cstdlib>
#include <cstring>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/sjis.h"
#include "shell/messages.h"
#include "windows/window_calls.h"

uint8_t g_bStartFullscreen = 0;
int32_t g_nFullscreenBpp = 32;
int32_t g_nGameWidth = 0, g_nGameHeight = 0;
int32_t g_nClientWidth = 0, g_nClientHeight = 0;
int32_t g_nDisplayWidth = 0, g_nDisplayHeight = 0;
int32_t g_nDisplayOffsetX = 0, g_nDisplayOffsetY = 0;
int32_t g_nDesktopWidth = 0, g_nDesktopHeight = 0;
uint8_t g_nScaleFit = 0;
uint8_t* g_pScaledFrame = nullptr;
uint64_t g_nScaledFrameBytes = 0;
int32_t g_rcMonitor[4] = {};
int32_t g_nMonitorIndex = 0;
uint8_t g_bDeviceResetRequest = 0;
int32_t g_nMonitorApi = -1;

namespace {
// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr const char kFrameTooLarge[] =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81" "BX=%d, Y=%d";

// A 640 by 480 frame takes 1228800 bytes of pixels, 2560 for the spare row and 4 more, 1231364 in
// all. The sides are widened to 64 bits first so the products cannot overflow.
uint64_t FrameBytes(int32_t width, int32_t height)
{
    // A negative side is no size: the frame is then the spare row alone.
    const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    const uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
    return w * 4 * h + w * 4 + 4;
}

int32_t Clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }
}  // namespace

int32_t AllocScaledFrame(int32_t width, int32_t height)
{
    // The scaler tables reach 8192 columns and kMaxDisplaySide rows.
    if (width > 8192 || height > kMaxDisplaySide) {
        ShowMessageBox("", kFrameTooLarge, width, height);
        ReportErrorText(100010, 1);
        // The old frame goes too, so nothing can go on using a buffer made for another size.
        std::free(g_pScaledFrame);
        g_pScaledFrame = nullptr;
        g_nScaledFrameBytes = 0;
        return -1;
    }
    const uint64_t bytes = FrameBytes(width, height);
    void* frame = bytes <= SIZE_MAX ? std::realloc(g_pScaledFrame, static_cast<size_t>(bytes)) : nullptr;
    // A failed realloc leaves the old block allocated, so it is freed here before the pointer is
    // cleared.
    if (frame == nullptr) {
        std::free(g_pScaledFrame);
        g_pScaledFrame = nullptr;
        g_nScaledFrameBytes = 0;
        ReportError(104030, 1, "");
        return -1;
    }
    g_pScaledFrame = static_cast<uint8_t*>(frame);
    g_nScaledFrameBytes = bytes;
    return 0;
}

bool EnsureScaledFrame(int32_t width, int32_t height)
{
    if (width < 1 || height < 1) return false;
    if (g_pScaledFrame != nullptr && g_nScaledFrameBytes >= FrameBytes(width, height)) return true;
    return AllocScaledFrame(width, height) == 0 && g_pScaledFrame != nullptr;
}

int32_t ComputeDisplaySize(int32_t gw, int32_t gh, int32_t tw, int32_t th)
{
    const int32_t oldW = g_nDisplayWidth, oldH = g_nDisplayHeight;
    int32_t dw = g_nDisplayWidth, dh = g_nDisplayHeight;
    int32_t mode = g_nScalingMode;
    // A maximized window outside fullscreen is fitted inside its area whatever the configured
    // mode.
    if (g_bMaximized != 0 && g_bFullscreen == 0) mode = 1;
    const double g = gw != 0 ? gw : 1;
    // For an 800 by 600 game in 1920 by 1080, the height at full width would be 1440, so the area
    // is not taller. Mode 1 then fits the height and gives 1440 by 1080; mode 2 fills the width
    // and gives 1920 by 1440, more than the area holds.
    const bool taller = static_cast<double>(th) > static_cast<double>(tw) * gh / g;
    const int32_t byWidthH = gw != 0 ? Clamp32(int64_t(tw) * gh / gw) : tw;
    const int32_t byHeightW = gh != 0 ? Clamp32(int64_t(gw) * th / gh) : th;
    switch (mode) {
    case 1:
        if (taller) {
            g_nScaleFit = 1;
            dw = tw;
            dh = byWidthH;
        } else {
            g_nScaleFit = 2;
            dw = byHeightW;
            dh = th;
        }
        break;
    case 2:
        if (taller) {
            g_nScaleFit = 2;
            dw = byHeightW;
            dh = th;
        } else {
            g_nScaleFit = 1;
            dw = tw;
            dh = byWidthH;
        }
        break;
    case 3:
        g_nScaleFit = 3;
        dw = tw;
        dh = th;
        break;
    case 0:
        g_nScaleFit = 0;
        dw = gw;
        dh = gh;
        break;
    default: break;
    }
    // Mode 2 is exempt because covering the area can need a side longer than the desktop. In the
    // other modes one side too long replaces both by half the desktop, whatever the game's
    // proportions.
    if (mode != 2 && (dw > g_nDesktopWidth || dh > g_nDesktopHeight)) {
        dw = g_nDesktopWidth / 2;
        dh = g_nDesktopHeight / 2;
    }
    g_nDisplayWidth = dw;
    g_nDisplayHeight = dh;
    if (dw != oldW || dh != oldH) AllocScaledFrame(dw, dh);
    // The main window shows its picture at the size (and place) chosen now.
    MarkWindowPicture(g_apWindows[0]);
    return 0;
}

int32_t LoadMonitorApi()
{
    // The platform always offers the multi-monitor calls.
    if (g_nMonitorApi < 0) g_nMonitorApi = 1;
    return g_nMonitorApi;
}

uint64_t MonitorFromPointCompat(int32_t x, int32_t y)
{
    if (LoadMonitorApi() == 0) return kFallbackMonitor;
    const int32_t index = PlatMonitorFromPoint(x, y, true);
    // Handles are the index plus one, which leaves 0 to mean no monitor.
    return index >= 0 ? static_cast<uint64_t>(index) + 1 : 0;
}

int32_t GetMonitorInfoCompat(uint64_t monitor, MonitorInfoEx* info)
{
    // 40 bytes cover the fields before the device name and 72 include it, so a size in between
    // gets no name.
    if (info == nullptr || info->mSize < 40) return 0;
    PlatMonitorInfo m;
    if (LoadMonitorApi() != 0) {
        if (monitor == 0 || monitor > 0x7FFFFFFF || !PlatGetMonitorInfo(static_cast<int32_t>(monitor - 1), &m)) return 0;
        info->mMonitor = m.mRect;
        info->mWork = m.mWork;
        info->mFlags = m.mPrimary ? 1 : 0;
        if (info->mSize >= 72) ClipSjisCopy(info->mDevice, sizeof(info->mDevice), m.mName.c_str());
        return 1;
    }
    // Without the functions only the primary monitor is known.
    if (monitor != kFallbackMonitor || !PlatGetMonitorInfo(PlatPrimaryMonitor(), &m)) return 0;
    info->mMonitor = PlatRect{0, 0, m.mRect.mRight - m.mRect.mLeft, m.mRect.mBottom - m.mRect.mTop};
    PlatGetWorkArea(&info->mWork);
    info->mFlags = 1;
    if (info->mSize >= 72) ClipSjisCopy(info->mDevice, sizeof(info->mDevice), "DISPLAY");
    return 1;
}

int32_t FindMonitorOfWindow(GameWindow* window, std::string* deviceName)
{
    PlatRect rc;
    if (window == nullptr || window->mHwnd == kNullWnd || !PlatGetWindowRect(window->mHwnd, &rc)) return 0;
    // The sum is made in 64 bits because two large coordinates could overflow 32.
    const int32_t cx = static_cast<int32_t>((int64_t(rc.mLeft) + rc.mRight) / 2);
    const int32_t cy = static_cast<int32_t>((int64_t(rc.mTop) + rc.mBottom) / 2);
    MonitorInfoEx info;
    if (GetMonitorInfoCompat(MonitorFromPointCompat(cx, cy), &info) == 0) {
        g_rcMonitor[0] = rc.mLeft;
        g_rcMonitor[1] = rc.mTop;
        g_rcMonitor[2] = 0;
        g_rcMonitor[3] = 0;
        return 0;
    }
    if (info.mDevice[0] == '\0') return 0;
    g_rcMonitor[0] = info.mMonitor.mLeft;
    g_rcMonitor[1] = info.mMonitor.mTop;
    g_rcMonitor[2] = info.mMonitor.mRight - info.mMonitor.mLeft;
    g_rcMonitor[3] = info.mMonitor.mBottom - info.mMonitor.mTop;
    std::string name;
    // The device number is the position in this enumeration. No match also returns 0, so the
    // cleared name is what tells it from the first device.
    for (int32_t i = 0; PlatEnumDisplayDevice(i, &name); ++i) {
        if (std::strcmp(name.c_str(), info.mDevice) == 0) {
            if (deviceName != nullptr) *deviceName = name;
            return i;
        }
    }
    if (deviceName != nullptr) deviceName->clear();
    return 0;
}

void ResetScreenModeState()
{
    // The scaled frame and the game and desktop sizes survive. With the display size at 0, the
    // next non-zero size chosen reallocates the frame.
    g_nClientWidth = g_nClientHeight = 0;
    g_nDisplayWidth = g_nDisplayHeight = 0;
    g_nDisplayOffsetX = g_nDisplayOffsetY = 0;
    g_nScaleFit = 0;
    for (int32_t& v : g_rcMonitor) v = 0;
    g_nMonitorIndex = 0;
    g_bDeviceResetRequest = 0;
    g_nMonitorApi = -1;
}
