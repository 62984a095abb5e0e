// The joystick slots (joyGetNumDevs): how many joysticks the platform can
// serve, whether or not one is plugged in.
#pragma once

#include <cstdint>

int32_t PlatJoyGetNumDevs();
