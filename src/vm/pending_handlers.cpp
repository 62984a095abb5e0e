// Commands of the file system and input settings; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdFileOperation() { return 0; }
int32_t CmdFileQuery() { return 0; }
int32_t CmdInputSettings() { return 0; }
