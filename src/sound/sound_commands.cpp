// Script commands of this subsystem; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdSound() { return 0; }
int32_t CmdSoundDelete() { return 0; }
int32_t CmdSoundStatus() { return 0; }
