// The keyboard state, the cursor and the joysticks. The desktop reports keys
// and buttons as they go down and up; the headless back end lets a test set
// them. Joysticks come from SDL2's joystick subsystem on the desktop and from
// settable slots headless.
#include "platform/input.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/common/desktop_internal.h"
#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/test_controls.h"

// The desktop's joysticks (gtk/joystick.cpp).
int32_t PlatSdlJoyNumDevs();
int32_t PlatSdlJoyGetPos(int32_t id, PlatJoyInfo* info);

namespace {

std::mutex g_mxInput;
std::array<uint8_t, 256> g_abDown{};     // the key is down now
std::array<uint8_t, 256> g_abLatched{};  // went down since the last read
int32_t g_nCursorX = 0, g_nCursorY = 0;  // headless cursor
int32_t g_nCursorCount = 0;              // ShowCursor count

constexpr int32_t kJoySlots = 16;
struct HeadlessJoystick {
    bool mPresent = false;
    PlatJoyInfo mInfo;
};
int32_t g_nJoySlots = 0;
std::array<HeadlessJoystick, kJoySlots> g_aJoysticks{};

}  // namespace

void PlatNoteKeyState(uint32_t vk, bool down)
{
    if (vk > 255) return;
    std::lock_guard<std::mutex> lk(g_mxInput);
    g_abDown[vk] = down ? 1 : 0;
    if (down) g_abLatched[vk] = 1;
}

void PlatClearKeyStates()
{
    std::lock_guard<std::mutex> lk(g_mxInput);
    g_abDown.fill(0);
}

void PlatTestSetKey(uint32_t vk, bool down) { PlatNoteKeyState(vk, down); }

bool PlatGetKeyboardState(uint8_t state[256])
{
    if (state == nullptr) return false;
    std::lock_guard<std::mutex> lk(g_mxInput);
    for (size_t i = 0; i < 256; ++i) {
        state[i] = (g_abDown[i] != 0 || g_abLatched[i] != 0) ? 0x80 : 0;
        g_abLatched[i] = 0;
    }
    return true;
}

bool PlatSetKeyboardState(const uint8_t state[256])
{
    if (state == nullptr) return false;
    std::lock_guard<std::mutex> lk(g_mxInput);
    for (size_t i = 0; i < 256; ++i) {
        g_abDown[i] = (state[i] & 0x80) != 0 ? 1 : 0;
        g_abLatched[i] = 0;
    }
    return true;
}

bool PlatGetCursorPos(int32_t* x, int32_t* y)
{
    if (x == nullptr || y == nullptr) return false;
    if (!PlatIsHeadless()) {
        int32_t gx = 0, gy = 0;
        if (PlatRunOnMain([&]() -> int64_t { return PlatGtkGetCursorPos(&gx, &gy) ? 1 : 0; }) == 0) return false;
        *x = gx;
        *y = gy;
        return true;
    }
    std::lock_guard<std::mutex> lk(g_mxInput);
    *x = g_nCursorX;
    *y = g_nCursorY;
    return true;
}

bool PlatSetCursorPos(int32_t x, int32_t y)
{
    if (!PlatIsHeadless()) return PlatRunOnMain([&]() -> int64_t { return PlatGtkSetCursorPos(x, y) ? 1 : 0; }) != 0;
    std::lock_guard<std::mutex> lk(g_mxInput);
    g_nCursorX = x;
    g_nCursorY = y;
    return true;
}

int32_t PlatShowCursor(bool show)
{
    int32_t count = 0;
    bool crossed = false;
    {
        std::lock_guard<std::mutex> lk(g_mxInput);
        const bool before = g_nCursorCount >= 0;
        g_nCursorCount += show ? 1 : -1;
        count = g_nCursorCount;
        crossed = before != (g_nCursorCount >= 0);
    }
    if (PlatIsHeadless()) {
        PlatLogCall(std::string("ShowCursor(show=") + (show ? "1" : "0") + ") -> " + std::to_string(count));
    } else if (crossed) {
        // The count as it is when the main thread gets there: two threads'
        // calls served in the other order still leave the right state.
        PlatRunOnMain([]() -> int64_t {
            PlatGtkSetCursorVisible(PlatCursorCount() >= 0);
            return 0;
        });
    }
    return count;
}

int32_t PlatCursorCount()
{
    std::lock_guard<std::mutex> lk(g_mxInput);
    return g_nCursorCount;
}

int32_t PlatTestCursorCount() { return PlatCursorCount(); }

void PlatTestSetJoystickSlots(int32_t count)
{
    std::lock_guard<std::mutex> lk(g_mxInput);
    g_nJoySlots = count < 0 ? 0 : count > kJoySlots ? kJoySlots : count;
}

void PlatTestSetJoystick(int32_t id, bool present, uint32_t x, uint32_t y, uint32_t buttons)
{
    if (id < 0 || id >= kJoySlots) return;
    std::lock_guard<std::mutex> lk(g_mxInput);
    g_aJoysticks[static_cast<size_t>(id)].mPresent = present;
    g_aJoysticks[static_cast<size_t>(id)].mInfo = PlatJoyInfo{x & 0xFFFFu, y & 0xFFFFu, buttons};
}

int32_t PlatJoyGetNumDevs()
{
    if (!PlatIsHeadless()) return PlatSdlJoyNumDevs();
    std::lock_guard<std::mutex> lk(g_mxInput);
    return g_nJoySlots;
}

int32_t PlatJoyGetPosEx(int32_t id, PlatJoyInfo* info)
{
    if (info == nullptr) return JOYERR_PARMS;
    // Whatever happens below, a joystick that cannot be read rests centred.
    *info = PlatJoyInfo();
    if (!PlatIsHeadless()) return PlatSdlJoyGetPos(id, info);
    std::lock_guard<std::mutex> lk(g_mxInput);
    if (id < 0 || id >= g_nJoySlots) return JOYERR_PARMS;
    const HeadlessJoystick& j = g_aJoysticks[static_cast<size_t>(id)];
    if (!j.mPresent) return JOYERR_UNPLUGGED;
    *info = j.mInfo;
    return JOYERR_NOERROR;
}

void PlatResetInput()
{
    std::lock_guard<std::mutex> lk(g_mxInput);
    g_abDown.fill(0);
    g_abLatched.fill(0);
    g_nCursorX = g_nCursorY = 0;
    g_nCursorCount = 0;
    g_nJoySlots = 0;
    g_aJoysticks = {};
}
