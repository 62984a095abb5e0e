// Dropped files: each drop is a list of engine paths behind a handle that
// the window procedure reads and releases.
#include <map>
#include <mutex>

#include "platform/common/desktop_internal.h"
#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/text.h"

namespace {
std::mutex g_mxDrops;
std::map<PlatDrop, std::vector<std::string>> g_mapDrops;
PlatDrop g_nextDrop = 1;
}  // namespace

PlatDrop PlatNewDrop(const std::vector<std::string>& enginePaths)
{
    std::lock_guard<std::mutex> lk(g_mxDrops);
    const PlatDrop id = g_nextDrop++;
    g_mapDrops[id] = enginePaths;
    return id;
}

uint32_t PlatDragQueryFile(PlatDrop drop, uint32_t index, char* buf, uint32_t size)
{
    std::lock_guard<std::mutex> lk(g_mxDrops);
    auto it = g_mapDrops.find(drop);
    if (it == g_mapDrops.end()) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<uint32_t>(it->second.size());
    if (index >= it->second.size()) return 0;
    const std::string& name = it->second[index];
    if (buf != nullptr && size > 0) {
        // Cut at a character boundary: a two-byte character is never split.
        size_t n = 0;
        while (n < name.size()) {
            const size_t step = IsSjisLead(static_cast<uint8_t>(name[n])) && n + 1 < name.size() ? 2 : 1;
            if (n + step > size - 1) break;
            n += step;
        }
        name.copy(buf, n);
        buf[n] = '\0';
    }
    return static_cast<uint32_t>(name.size());
}

void PlatDragFinish(PlatDrop drop)
{
    std::lock_guard<std::mutex> lk(g_mxDrops);
    g_mapDrops.erase(drop);
}

bool PlatTestDropFiles(PlatWnd hwnd, const std::vector<std::string>& enginePaths)
{
    if (!PlatWindowAcceptsFiles(hwnd)) return false;
    const PlatDrop drop = PlatNewDrop(enginePaths);
    if (!PlatPostMessage(hwnd, WM_DROPFILES, drop, 0)) {
        PlatDragFinish(drop);
        return false;
    }
    return true;
}

void PlatResetDrops()
{
    std::lock_guard<std::mutex> lk(g_mxDrops);
    g_mapDrops.clear();
}
