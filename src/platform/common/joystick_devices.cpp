#include "platform/joystick_devices.h"

// The platform serves sixteen joystick slots, as the system's joystick driver
// does; which of them holds a joystick shows when it is read.
int32_t PlatJoyGetNumDevs() { return 16; }
