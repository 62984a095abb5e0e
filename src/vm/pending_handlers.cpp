// The input-settings command; it does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdInputSettings() { return 0; }
