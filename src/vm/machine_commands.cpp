// The machine's own commands; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdClipboardPut() { return 0; }
int32_t CmdClipboardGet() { return 0; }
int32_t CmdCsvLoad() { return 0; }
int32_t CmdCsvCount() { return 0; }
int32_t CmdSetSwitches() { return 0; }
int32_t CmdCheckArgs15() { return 0; }
int32_t CmdMath() { return 0; }
int32_t CmdDepthScale() { return 0; }
int32_t CmdCheckArgs66() { return 0; }
int32_t CmdCheckArgs67() { return 0; }
int32_t CmdCheckArgs68() { return 0; }
int32_t CmdCheckArgs76() { return 0; }
int32_t CmdCheckArgs99() { return 0; }
int32_t CmdCheckArgs101() { return 0; }
