// Script commands of this subsystem; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdImageSequence() { return 0; }
int32_t CmdFreeImageSequence() { return 0; }
int32_t CmdImageSequenceInfo() { return 0; }
