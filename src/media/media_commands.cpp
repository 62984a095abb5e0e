// Script commands of this subsystem; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdFlashOpen() { return 0; }
int32_t CmdFlashClose() { return 0; }
int32_t CmdFlashQuery() { return 0; }
int32_t CmdMpegPlay() { return 0; }
int32_t CmdMpegClose() { return 0; }
int32_t CmdMpegQuery() { return 0; }
int32_t CmdTheoraPlay() { return 0; }
int32_t CmdTheoraStop() { return 0; }
int32_t CmdTheoraQuery() { return 0; }
