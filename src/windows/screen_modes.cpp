#include "windows/screen_modes.h"

#include <cstdlib>

#include "shell/messages.h"
#include "windows/window_calls.h"

uint8_t g_bStartFullscreen = 0;
int32_t g_nFullscreenBpp = 32;
int32_t g_nGameWidth = 0, g_nGameHeight = 0;
int32_t g_nClientWidth = 0, g_nClientHeight = 0;
int32_t g_nDisplayWidth = 0, g_nDisplayHeight = 0;
int32_t g_nDisplayOffsetX = 0, g_nDisplayOffsetY = 0;
int32_t g_nDesktopWidth = 0, g_nDesktopHeight = 0;
uint8_t* g_pScaledFrame = nullptr;
uint8_t g_bDeviceResetRequest = 0;

namespace {
// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr const char kFrameTooLarge[] =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81" "BX=%d, Y=%d";
}  // namespace

int32_t AllocScaledFrame(int32_t width, int32_t height)
{
    if (width > 8192) {
        ShowMessageBox("", kFrameTooLarge, width, height);
        ReportErrorText(100010, 1);
        std::free(g_pScaledFrame);
        g_pScaledFrame = nullptr;
        return -1;
    }
    // A negative side is no size: the frame is then the spare row alone.
    const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    const uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
    const uint64_t bytes = w * 4 * h + w * 4 + 4;
    void* frame = std::realloc(g_pScaledFrame, static_cast<size_t>(bytes));
    if (frame == nullptr) {
        std::free(g_pScaledFrame);
        g_pScaledFrame = nullptr;
        ReportError(104030, 1, "");
        return -1;
    }
    g_pScaledFrame = static_cast<uint8_t*>(frame);
    return 0;
}

// Fullscreen does not exist yet: the main window stays as it is.
int32_t SetFullscreenMode(uint8_t) { return 0; }
// Desktop composition is not switched yet.
int32_t DisableDesktopComposition() { return -1; }
// The menu-bar popup is not built yet.
void CreateMenuBarPopup() {}
