// Screen geometry of the main window: the game, client, display and desktop
// sizes, the scaled frame that the presenter scales into, and the screen-mode
// switches.
#pragma once

#include <cstdint>

extern uint8_t g_bStartFullscreen;     // fullscreen asked at start-up (nothing sets it)
extern int32_t g_nFullscreenBpp;       // bits per pixel asked of a fullscreen mode
extern int32_t g_nGameWidth, g_nGameHeight;
extern int32_t g_nClientWidth, g_nClientHeight;
extern int32_t g_nDisplayWidth, g_nDisplayHeight;
extern int32_t g_nDisplayOffsetX, g_nDisplayOffsetY;
extern int32_t g_nDesktopWidth, g_nDesktopHeight;  // desktop size at start-up
extern uint8_t* g_pScaledFrame;        // display width x 4 x height + width x 4 + 4 bytes
extern uint8_t g_bDeviceResetRequest;

// (Re)allocates g_pScaledFrame for a display size. 0, or -1 after the box and
// the fatal report (no frame is left then).
int32_t AllocScaledFrame(int32_t width, int32_t height);
// Switches the main window to fullscreen (1) or back: 1 when the mode changed.
int32_t SetFullscreenMode(uint8_t mode);
// Turns desktop composition off (start-up switch): 0, or -1 when unavailable.
int32_t DisableDesktopComposition();
// Builds the menu-bar popup at start-up.
void CreateMenuBarPopup();
