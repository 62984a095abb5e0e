// Commands of the object trees and input settings; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

int32_t CmdLayer() { return 0; }
int32_t CmdDeleteLayer() { return 0; }
int32_t CmdLayerInfo() { return 0; }
int32_t CmdInputSettings() { return 0; }
