#include "vm/machine.h"

// The task runner is not built yet: no task runs, so no report is located.
uint8_t g_bDebugMode = 0;
int32_t RunTaskTree(ObjectNode*) { return 0; }
bool GetCurrentScriptLocation(const char**, int32_t*) { return false; }
