// Commands of the file system; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdFileOperation() { return 0; }
int32_t CmdFileQuery() { return 0; }
