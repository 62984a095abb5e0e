// Keyboard state, cursor and joysticks.
#pragma once

#include <cstdint>

#include "platform/window.h"

// Virtual keys of the mouse buttons (the keyboard state holds them too).
constexpr uint32_t VK_LBUTTON = 0x01;
constexpr uint32_t VK_RBUTTON = 0x02;
constexpr uint32_t VK_CANCEL = 0x03;
constexpr uint32_t VK_MBUTTON = 0x04;
constexpr uint32_t VK_XBUTTON1 = 0x05;
constexpr uint32_t VK_XBUTTON2 = 0x06;

// GetKeyboardState: 256 virtual keys, bit 7 set for a key that is down or
// was pressed since the last read (a press and release between two reads
// reads down once). SetKeyboardState replaces the state.
bool PlatGetKeyboardState(uint8_t state[256]);
bool PlatSetKeyboardState(const uint8_t state[256]);

// The cursor in screen coordinates; ScreenToClient and ClientToScreen use
// the real origin of the window's client area.
bool PlatGetCursorPos(int32_t* x, int32_t* y);
bool PlatSetCursorPos(int32_t x, int32_t y);
bool PlatScreenToClient(PlatWnd hwnd, int32_t* x, int32_t* y);
bool PlatClientToScreen(PlatWnd hwnd, int32_t* x, int32_t* y);
// ShowCursor: moves the display count up or down and returns it; the cursor
// is shown over our windows while the count is at least 0.
int32_t PlatShowCursor(bool show);

// Joysticks (joyGetNumDevs / joyGetPosEx): axes 0..65535 with 0x7FFF the
// centre, a mask of up to 32 buttons. A slot without a joystick, or one that
// was unplugged, reads centred with no buttons and returns an error.
constexpr int32_t JOYERR_NOERROR = 0;
constexpr int32_t JOYERR_PARMS = 165;
constexpr int32_t JOYERR_UNPLUGGED = 167;
struct PlatJoyInfo {
    uint32_t mX = 0x7FFF;
    uint32_t mY = 0x7FFF;
    uint32_t mButtons = 0;
};
int32_t PlatJoyGetNumDevs();
int32_t PlatJoyGetPosEx(int32_t id, PlatJoyInfo* info);
