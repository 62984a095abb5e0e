// Display modes, their emulation, fullscreen windows and composition.
#include "platform/display_modes.h"

#include <map>
#include <mutex>

#include "platform/common/desktop_internal.h"
#include "platform/common/internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/headless.h"

namespace {

std::mutex g_mxModes;
std::map<int32_t, std::vector<PlatDisplayMode>> g_mapTestModes;
std::map<int32_t, PlatDisplayMode> g_mapEmulated;
std::map<PlatWnd, int32_t> g_mapFullscreen;
bool g_bRefuseChange = false;
bool g_bTestComposition = true;
bool g_bCompositionOff = false;

// The device's monitor index: "\\.\DISPLAYn" is n - 1; empty is the primary.
int32_t MonitorOfDevice(const char* device, const std::vector<PlatMonitorInfo>& list)
{
    if (device == nullptr || device[0] == '\0') {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].mPrimary) return static_cast<int32_t>(i);
        return list.empty() ? -1 : 0;
    }
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].mName == device) return static_cast<int32_t>(i);
    return -1;
}

std::vector<PlatDisplayMode> ModesOf(int32_t index, const PlatMonitorInfo& m)
{
    std::vector<PlatDisplayMode> out;
    if (PlatIsHeadless()) {
        std::lock_guard<std::mutex> lk(g_mxModes);
        auto it = g_mapTestModes.find(index);
        if (it != g_mapTestModes.end()) out = it->second;
    } else {
        PlatRunOnMain([&]() -> int64_t {
            PlatGtkQueryDisplayModes(m.mRect, out);
            return 0;
        });
        // The desktop runs at 32 bits per pixel.
        for (PlatDisplayMode& d : out) d.mBitsPerPixel = 32;
    }
    // A monitor without a size has no mode.
    std::erase_if(out, [](const PlatDisplayMode& d) { return d.mWidth <= 0 || d.mHeight <= 0; });
    if (out.empty() && m.mRect.mRight > m.mRect.mLeft && m.mRect.mBottom > m.mRect.mTop) {
        PlatDisplayMode own;
        own.mWidth = m.mRect.mRight - m.mRect.mLeft;
        own.mHeight = m.mRect.mBottom - m.mRect.mTop;
        own.mBitsPerPixel = m.mBitsPerPixel;
        own.mRefresh = m.mRefresh;
        out.push_back(own);
    }
    return out;
}

std::string ModeText(const PlatDisplayMode& m)
{
    return std::to_string(m.mWidth) + "x" + std::to_string(m.mHeight) + "x" + std::to_string(m.mBitsPerPixel);
}

}  // namespace

void PlatApplyEmulatedModes(std::vector<PlatMonitorInfo>& list)
{
    std::lock_guard<std::mutex> lk(g_mxModes);
    for (const auto& [index, mode] : g_mapEmulated) {
        if (index < 0 || static_cast<size_t>(index) >= list.size()) continue;
        PlatMonitorInfo& m = list[static_cast<size_t>(index)];
        m.mRect.mRight = m.mRect.mLeft + mode.mWidth;
        m.mRect.mBottom = m.mRect.mTop + mode.mHeight;
        m.mWork = m.mRect;
    }
}

bool PlatEnumDisplayMode(const char* device, int32_t index, PlatDisplayMode* mode)
{
    if (mode == nullptr || index < 0) return false;
    const std::vector<PlatMonitorInfo> list = PlatRealMonitorList();
    const int32_t m = MonitorOfDevice(device, list);
    if (m < 0) return false;
    const std::vector<PlatDisplayMode> modes = ModesOf(m, list[static_cast<size_t>(m)]);
    if (static_cast<size_t>(index) >= modes.size()) return false;
    *mode = modes[static_cast<size_t>(index)];
    return true;
}

int32_t PlatChangeDisplayMode(const char* device, const PlatDisplayMode* mode)
{
    if (mode == nullptr) {
        {
            std::lock_guard<std::mutex> lk(g_mxModes);
            g_mapEmulated.clear();
        }
        PlatLogCall("ChangeDisplaySettings(none)");
        return DISP_CHANGE_SUCCESSFUL;
    }
    const std::vector<PlatMonitorInfo> list = PlatRealMonitorList();
    const int32_t m = MonitorOfDevice(device, list);
    PlatLogCall("ChangeDisplaySettings(\"" + std::string(device != nullptr ? device : "") + "\", " + ModeText(*mode) + ")");
    if (m < 0) return DISP_CHANGE_BADMODE;
    bool known = false;
    for (const PlatDisplayMode& d : ModesOf(m, list[static_cast<size_t>(m)]))
        known = known || (d.mWidth == mode->mWidth && d.mHeight == mode->mHeight && d.mBitsPerPixel == mode->mBitsPerPixel);
    if (!known) return DISP_CHANGE_BADMODE;
    std::lock_guard<std::mutex> lk(g_mxModes);
    if (g_bRefuseChange) return DISP_CHANGE_FAILED;
    const PlatMonitorInfo& info = list[static_cast<size_t>(m)];
    if (mode->mWidth == info.mRect.mRight - info.mRect.mLeft && mode->mHeight == info.mRect.mBottom - info.mRect.mTop)
        g_mapEmulated.erase(m);
    else
        g_mapEmulated[m] = *mode;
    return DISP_CHANGE_SUCCESSFUL;
}

bool PlatGetEmulatedMode(int32_t monitor, PlatDisplayMode* mode)
{
    std::lock_guard<std::mutex> lk(g_mxModes);
    auto it = g_mapEmulated.find(monitor);
    if (it == g_mapEmulated.end()) return false;
    if (mode != nullptr) *mode = it->second;
    return true;
}

bool PlatCompositionEnabled()
{
    bool on = false;
    if (PlatIsHeadless()) {
        std::lock_guard<std::mutex> lk(g_mxModes);
        on = g_bTestComposition;
    } else {
        on = PlatRunOnMain([]() -> int64_t { return PlatGtkCompositionEnabled() ? 1 : 0; }) != 0;
    }
    std::lock_guard<std::mutex> lk(g_mxModes);
    return on && !g_bCompositionOff;
}

bool PlatDisableComposition()
{
    {
        std::lock_guard<std::mutex> lk(g_mxModes);
        g_bCompositionOff = true;
    }
    PlatLogCall("DisableComposition()");
    if (!PlatIsHeadless()) PlatRunOnMain([]() -> int64_t {
        PlatGtkBypassCompositor(true);
        return 0;
    });
    return true;
}

bool PlatCompositionBypassed()
{
    std::lock_guard<std::mutex> lk(g_mxModes);
    return g_bCompositionOff;
}

void PlatSetWindowFullscreen(PlatWnd hwnd, int32_t monitor)
{
    PlatRect rect;
    {
        std::lock_guard<std::mutex> lk(g_mxModes);
        if (monitor < 0) g_mapFullscreen.erase(hwnd);
        else g_mapFullscreen[hwnd] = monitor;
    }
    // The toolkit covers the real monitor; an emulated mode is scaled onto it.
    const std::vector<PlatMonitorInfo> real = PlatRealMonitorList();
    if (monitor >= 0 && static_cast<size_t>(monitor) < real.size()) rect = real[static_cast<size_t>(monitor)].mRect;
    PlatDisplayMode emulated;
    if (monitor < 0 || !PlatGetEmulatedMode(monitor, &emulated)) emulated = PlatDisplayMode{};
    PlatLogCall("Fullscreen(" + std::to_string(monitor) + ")");
    if (!PlatIsHeadless()) PlatRunOnMain([&]() -> int64_t {
        if (void* native = PlatNativeOf(hwnd)) PlatGtkFullscreenOn(native, monitor, rect, emulated.mWidth, emulated.mHeight);
        return 0;
    });
}

int32_t PlatTestWindowFullscreen(PlatWnd hwnd)
{
    std::lock_guard<std::mutex> lk(g_mxModes);
    auto it = g_mapFullscreen.find(hwnd);
    return it != g_mapFullscreen.end() ? it->second : -1;
}

void PlatTestSetDisplayModes(int32_t monitor, const std::vector<PlatDisplayMode>& modes)
{
    std::lock_guard<std::mutex> lk(g_mxModes);
    g_mapTestModes[monitor] = modes;
}

void PlatTestRefuseModeChange(bool on)
{
    std::lock_guard<std::mutex> lk(g_mxModes);
    g_bRefuseChange = on;
}

void PlatTestSetComposition(bool on)
{
    std::lock_guard<std::mutex> lk(g_mxModes);
    g_bTestComposition = on;
}

void PlatResetDisplayModes()
{
    std::lock_guard<std::mutex> lk(g_mxModes);
    g_mapTestModes.clear();
    g_mapEmulated.clear();
    g_mapFullscreen.clear();
    g_bRefuseChange = false;
    g_bTestComposition = true;
    g_bCompositionOff = false;
}
