// Script commands of this subsystem; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t Load() { return 0; }
int32_t CmdSaveData() { return 0; }
int32_t CmdFreeDataBlocks() { return 0; }
int32_t CmdCheckArgs88() { return 0; }
