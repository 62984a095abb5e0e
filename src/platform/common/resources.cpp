// The executable's resources, with the headless back end's controls that
// replace or remove one.
#include "platform/resources.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/headless_system.h"

// The tagged slot of "KV_RES" 201: the tag, then the value. Kept as data (and
// read through a volatile access) so a patched copy of the runtime reads what
// was written into its file.
extern "C" {
__attribute__((used)) volatile uint8_t g_abPlatOverlaySlot[kPlatOverlaySlotTagBytes + 4 + kPlatOverlaySlotEndBytes] = {
    '#', 'K', 'V', '_', 'R', 'E', 'S', '#', '2', '0', '1', '#', 'S', 'L', 'O', 'T', 4, 0, 0, 0,
    '#', 'S', 'L', 'O', 'T', '#', 'E', 'N', 'D'};
}

namespace {

std::mutex g_mxResources;
// Replacements (a value) and removals (no value) set by the controls.
std::map<std::pair<std::string, int32_t>, std::pair<bool, std::vector<uint8_t>>> g_mapOverrides;

std::vector<uint8_t> ProgramIcon()
{
    // A framed disc in the runtime's colours.
    constexpr int32_t kSide = 32;
    std::vector<uint8_t> px(static_cast<size_t>(kSide) * kSide * 4, 0);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const int32_t dx = 2 * x + 1 - kSide, dy = 2 * y + 1 - kSide;
            const bool inside = dx * dx + dy * dy <= (kSide - 2) * (kSide - 2);
            uint8_t* p = &px[(static_cast<size_t>(y) * kSide + x) * 4];
            if (!inside) continue;
            p[0] = static_cast<uint8_t>(0x80 + 4 * y);  // B
            p[1] = 0x40;                                // G
            p[2] = static_cast<uint8_t>(0xC0 - 2 * x);  // R
            p[3] = 0xFF;
        }
    }
    return px;
}

bool BuiltIn(const std::string& type, int32_t id, std::vector<uint8_t>& out)
{
    if (type == "KV_RES" && id == 201) {
        out.resize(4);
        for (uint32_t i = 0; i < 4; ++i) out[i] = g_abPlatOverlaySlot[kPlatOverlaySlotTagBytes + i];
        return true;
    }
    if (type == "KV_BIN" && id == 148) {
        out.assign(4, 0);
        return true;
    }
    if (type == "ICON" && id == 10001) {
        out = ProgramIcon();
        return true;
    }
    return false;
}

}  // namespace

bool PlatFindResource(const char* type, int32_t id, std::vector<uint8_t>& out)
{
    out.clear();
    if (type == nullptr) return false;
    const std::string t = type;
    {
        std::lock_guard<std::mutex> lk(g_mxResources);
        auto it = g_mapOverrides.find({t, id});
        if (it != g_mapOverrides.end()) {
            if (!it->second.first) return false;
            out = it->second.second;
            return true;
        }
    }
    return BuiltIn(t, id, out);
}

void PlatSetResource(const char* type, int32_t id, const std::vector<uint8_t>& bytes)
{
    if (type == nullptr) return;
    std::lock_guard<std::mutex> lk(g_mxResources);
    g_mapOverrides[{type, id}] = {true, bytes};
}

void PlatRemoveResource(const char* type, int32_t id)
{
    if (type == nullptr) return;
    std::lock_guard<std::mutex> lk(g_mxResources);
    g_mapOverrides[{type, id}] = {false, {}};
}

void PlatResetResources()
{
    std::lock_guard<std::mutex> lk(g_mxResources);
    g_mapOverrides.clear();
}
