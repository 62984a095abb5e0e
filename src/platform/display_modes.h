// Display modes of the monitors and desktop composition.
//
// Monitor n is the device "\\.\DISPLAYn" with the modes it reports, all at
// 32 bits per pixel like the desktop. The desktop's resolution is never
// changed: a mode other than the monitor's own is emulated (the monitor
// reports the mode's size, and a window fullscreen on it gets that client
// size while the back end scales the image and the mouse to the real
// monitor) until the change is undone with no mode.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop.h"

struct PlatDisplayMode {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBitsPerPixel = 32;
    int32_t mRefresh = 60;
};

constexpr int32_t DISP_CHANGE_SUCCESSFUL = 0;
constexpr int32_t DISP_CHANGE_FAILED = -1;
constexpr int32_t DISP_CHANGE_BADMODE = -2;

// EnumDisplaySettingsA: mode number index of a device (null or "": the
// primary monitor's). False past the last mode or for an unknown device.
bool PlatEnumDisplayMode(const char* device, int32_t index, PlatDisplayMode* mode);
// ChangeDisplaySettingsExA. mode null: every monitor back to its own mode.
int32_t PlatChangeDisplayMode(const char* device, const PlatDisplayMode* mode);
// The mode emulated on a monitor (by index): false when it shows its own.
bool PlatGetEmulatedMode(int32_t monitor, PlatDisplayMode* mode);

// Whether the desktop composites; turning it off asks the compositor to
// leave the engine's windows alone.
bool PlatCompositionEnabled();
bool PlatDisableComposition();

// A top-level window covering a monitor goes fullscreen there (monitor
// index); -1 leaves fullscreen.
void PlatSetWindowFullscreen(PlatWnd hwnd, int32_t monitor);
int32_t PlatTestWindowFullscreen(PlatWnd hwnd);

// ---- testing (headless) ----------------------------------------------------
void PlatTestSetDisplayModes(int32_t monitor, const std::vector<PlatDisplayMode>& modes);
// While on, every mode change is refused (DISP_CHANGE_FAILED).
void PlatTestRefuseModeChange(bool on);
void PlatTestSetComposition(bool on);
