// Joysticks through SDL2's joystick subsystem (the desktop back end). Only
// that subsystem is started here, so other SDL subsystems start and stop on
// their own.
#include <SDL.h>

#include <mutex>

#include "platform/gtk/gtk_native.h"
#include "platform/input.h"

namespace {
constexpr int32_t kSlots = 16;
std::mutex g_mxJoy;
bool g_bTried = false;
bool g_bReady = false;
SDL_Joystick* g_apJoy[kSlots] = {};

bool EnsureLocked()
{
    if (g_bTried) return g_bReady;
    g_bTried = true;
    // The process keeps its own handling of termination signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    g_bReady = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (g_bReady) SDL_JoystickEventState(SDL_IGNORE);
    return g_bReady;
}

uint32_t AxisValue(SDL_Joystick* j, int axis)
{
    if (SDL_JoystickNumAxes(j) <= axis) return 0x7FFF;
    const int32_t v = static_cast<int32_t>(SDL_JoystickGetAxis(j, axis)) + 0x7FFF;
    return static_cast<uint32_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}
}  // namespace

// Slots as the system's joystick driver has them: 16, filled by the
// joysticks attached, in SDL's device order.
int32_t PlatSdlJoyNumDevs()
{
    std::lock_guard<std::mutex> lk(g_mxJoy);
    return EnsureLocked() ? kSlots : 0;
}

int32_t PlatSdlJoyGetPos(int32_t id, PlatJoyInfo* info)
{
    std::lock_guard<std::mutex> lk(g_mxJoy);
    if (!EnsureLocked() || id < 0 || id >= kSlots) return JOYERR_PARMS;
    // Slot 0 is read first in every poll: the devices are refreshed then.
    if (id == 0) SDL_JoystickUpdate();
    SDL_Joystick*& j = g_apJoy[id];
    if (j != nullptr && !SDL_JoystickGetAttached(j)) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (j == nullptr && id < SDL_NumJoysticks()) j = SDL_JoystickOpen(id);
    if (j == nullptr) return JOYERR_UNPLUGGED;
    info->mX = AxisValue(j, 0);
    info->mY = AxisValue(j, 1);
    uint32_t mask = 0;
    const int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b) != 0) mask |= 1u << b;
    info->mButtons = mask;
    return JOYERR_NOERROR;
}

void PlatSdlJoyShutdown()
{
    std::lock_guard<std::mutex> lk(g_mxJoy);
    if (!g_bReady) {
        g_bTried = false;
        return;
    }
    for (SDL_Joystick*& j : g_apJoy) {
        if (j != nullptr) SDL_JoystickClose(j);
        j = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_bTried = false;
    g_bReady = false;
}
