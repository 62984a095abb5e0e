// Script commands of this subsystem that do nothing yet and let the task go on.
#include "include/command_handlers.h"

int32_t CmdEmote() { return 0; }
