// Monitors and display devices: the desktop's monitors (gtk), or a settable
// list (headless).
#include <mutex>

#include "platform/common/desktop_internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/common/internal.h"
#include "platform/test_controls.h"

namespace {

std::mutex g_mxMonitors;
std::vector<PlatMonitorInfo> g_aHeadlessMonitors;

std::vector<PlatMonitorInfo> DefaultMonitors()
{
    PlatMonitorInfo m;
    m.mRect = PlatRect{0, 0, 1920, 1080};
    m.mWork = m.mRect;
    m.mBitsPerPixel = 32;
    m.mRefresh = 60;
    m.mPrimary = true;
    return {m};
}

void NameMonitors(std::vector<PlatMonitorInfo>& list)
{
    for (size_t i = 0; i < list.size(); ++i) list[i].mName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
}

}  // namespace

void PlatTestSetMonitors(const std::vector<PlatMonitorInfo>& monitors)
{
    std::lock_guard<std::mutex> lk(g_mxMonitors);
    g_aHeadlessMonitors = monitors;
}

void PlatResetMonitors()
{
    std::lock_guard<std::mutex> lk(g_mxMonitors);
    g_aHeadlessMonitors.clear();
}

std::vector<PlatMonitorInfo> PlatRealMonitorList()
{
    std::vector<PlatMonitorInfo> list;
    if (!PlatIsHeadless()) {
        PlatRunOnMain([&]() -> int64_t {
            PlatGtkQueryMonitors(list);
            return 0;
        });
    } else {
        std::lock_guard<std::mutex> lk(g_mxMonitors);
        list = g_aHeadlessMonitors;
    }
    if (list.empty()) list = DefaultMonitors();
    NameMonitors(list);
    return list;
}

std::vector<PlatMonitorInfo> PlatMonitorList()
{
    // A monitor with an emulated mode reports the mode's size.
    std::vector<PlatMonitorInfo> list = PlatRealMonitorList();
    PlatApplyEmulatedModes(list);
    return list;
}

int32_t PlatGetMonitorCount() { return static_cast<int32_t>(PlatMonitorList().size()); }

bool PlatGetMonitorInfo(int32_t index, PlatMonitorInfo* info)
{
    std::vector<PlatMonitorInfo> list = PlatMonitorList();
    if (info == nullptr || index < 0 || index >= static_cast<int32_t>(list.size())) return false;
    *info = list[static_cast<size_t>(index)];
    return true;
}

int32_t PlatPrimaryMonitor()
{
    std::vector<PlatMonitorInfo> list = PlatMonitorList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].mPrimary) return static_cast<int32_t>(i);
    return 0;
}

int32_t PlatMonitorFromPoint(int32_t x, int32_t y, bool nearest)
{
    std::vector<PlatMonitorInfo> list = PlatMonitorList();
    int32_t best = -1;
    int64_t bestDist = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const PlatRect& r = list[i].mRect;
        if (x >= r.mLeft && x < r.mRight && y >= r.mTop && y < r.mBottom) return static_cast<int32_t>(i);
        const int64_t dx = x < r.mLeft ? int64_t(r.mLeft) - x : x >= r.mRight ? int64_t(x) - r.mRight + 1 : 0;
        const int64_t dy = y < r.mTop ? int64_t(r.mTop) - y : y >= r.mBottom ? int64_t(y) - r.mBottom + 1 : 0;
        const int64_t d = dx * dx + dy * dy;
        if (best < 0 || d < bestDist) {
            best = static_cast<int32_t>(i);
            bestDist = d;
        }
    }
    return nearest ? best : -1;
}

bool PlatEnumDisplayDevice(int32_t index, std::string* deviceName)
{
    PlatMonitorInfo m;
    if (deviceName == nullptr || !PlatGetMonitorInfo(index, &m)) return false;
    *deviceName = m.mName;
    return true;
}

bool PlatGetWorkArea(PlatRect* rect)
{
    PlatMonitorInfo m;
    if (rect == nullptr || !PlatGetMonitorInfo(PlatPrimaryMonitor(), &m)) return false;
    *rect = m.mWork;
    return true;
}
