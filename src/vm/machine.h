// What the application shell asks of the script machine.
#pragma once

#include <cstdint>

struct ObjectNode;

// One pass over the tasks below a task-tree node. Returns 0.
int32_t RunTaskTree(ObjectNode* node);
// The script file (its source path, CP932) and line of the instruction that
// the last task to run is executing; false before any task has had a turn or
// before the script-file list is loaded.
bool GetCurrentScriptLocation(const char** file, int32_t* line);
// Debug mode of the project settings (the edit button of the error dialog).
extern uint8_t g_bDebugMode;
