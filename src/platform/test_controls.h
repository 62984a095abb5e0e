// Controls of the desktop, the input devices and the monitors for tests and
// batch runs. The headless back end keeps these facts itself and lets a test
// set them; the ones marked "either back end" drive the desktop too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.h"

// Monitors (headless). An empty list restores the default: one 1920 x 1080
// monitor at 32 bits per pixel whose work area is the whole monitor.
void PlatTestSetMonitors(const std::vector<PlatMonitorInfo>& monitors);

// The frame model: caption height, small caption (tool windows), fixed frame,
// sizing frame, thin border, menu bar (headless; the same defaults serve the
// desktop).
struct PlatFrameMetrics {
    int32_t mCaption = 23;
    int32_t mSmallCaption = 17;
    int32_t mFixedFrame = 3;
    int32_t mSizeFrame = 8;
    int32_t mBorder = 1;
    int32_t mMenu = 20;
};
void PlatTestSetFrameMetrics(const PlatFrameMetrics& metrics);
PlatFrameMetrics PlatGetFrameMetrics();

// Keys and buttons (headless): a key goes down or up as the desktop would
// note it (a press is latched until the next read of the keyboard state).
void PlatTestSetKey(uint32_t vk, bool down);
// The ShowCursor count (either back end).
int32_t PlatTestCursorCount();

// Joysticks (headless): the number of slots joyGetNumDevs reports, and the
// state of one (absent: unplugged).
void PlatTestSetJoystickSlots(int32_t count);
void PlatTestSetJoystick(int32_t id, bool present, uint32_t x, uint32_t y, uint32_t buttons);

// Files dropped on a window as the desktop would drop them (headless): one
// WM_DROPFILES is posted with the engine paths given. False when the window
// does not accept files.
bool PlatTestDropFiles(PlatWnd hwnd, const std::vector<std::string>& enginePaths);

// The desktop resizes a window's client area (either back end): headless
// takes it as the desktop's report (WM_WINDOWPOSCHANGED and WM_SIZE are
// posted); gtk resizes the top-level window from outside the engine, within
// the limits its geometry hints allow.
bool PlatTestDesktopResize(PlatWnd hwnd, int32_t clientWidth, int32_t clientHeight);
// The screen rectangle of a framed window's title bar (gtk; false headless or
// without one), where a test presses as a user would.
bool PlatTestCaptionRect(PlatWnd hwnd, PlatRect* rect);
// The screen rectangle of a button of that title bar: "minimize",
// "maximize" or "close" (gtk; false when the bar does not show it).
bool PlatTestTitleButtonRect(PlatWnd hwnd, const char* name, PlatRect* rect);
// Whether the desktop has been asked for attention for a window (either back end).
bool PlatTestIsUrgent(PlatWnd hwnd);
// Whether a window takes dropped files (either back end).
bool PlatTestAcceptsFiles(PlatWnd hwnd);
