// Script commands of this subsystem; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdMessageBox() { return 0; }
int32_t CmdMenuItem() { return 0; }
int32_t CmdMenuPopup() { return 0; }
int32_t CmdMenuDelete() { return 0; }
int32_t CmdMenuInfo() { return 0; }
int32_t CmdCursor() { return 0; }
int32_t CmdRegistryRead() { return 0; }
int32_t CmdEngineSettings() { return 0; }
int32_t CmdTrayIcon() { return 0; }
int32_t CmdSystemService() { return 0; }
