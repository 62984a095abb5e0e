#include "windows/menu_bar.h"

#include "windows/window_calls.h"

uint8_t g_bMenuBarShown = 0;
PlatWnd g_hMenuBarWnd = kNullWnd;

void UpdateMenuBarWindow()
{
    if (g_bFullscreen == 0) {
        if (g_bMenuBarShown == 1) {
            PlatShowWindow(g_hMenuBarWnd, SW_HIDE);
            g_bMenuBarShown = 0;
        }
        return;
    }
    // The bar of the fullscreen mode comes with the menus.
}

// Menus and the tray icon are not built yet: there is nothing to attach,
// destroy, remove or track.
int32_t SetWindowMenuBar(const char*, PlatWnd) { return 0; }
void DestroyMenuSet(int32_t) {}
void DestroyMenuSets() {}
void RemoveTrayIcon() {}
int32_t OnTrayMessage(PlatWnd, uint64_t, int64_t) { return 0; }
uint64_t TrackMenuSetPopup(int32_t, int32_t, int32_t) { return 0; }
