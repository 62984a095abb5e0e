// Run-loop helpers shared with tests.
#pragma once

#include <cstdint>

// Reads the screen cursor and the desktop size; false when they cannot be read.
bool ReadScreenCursor(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// One check of the debug escape with a cursor position on a desktop.
void CheckCornerEscape(int32_t x, int32_t y, int32_t width, int32_t height);

struct ObjectNode;
// Ends a task: its node leaves the task tree at once (it is no longer run)
// and is freed with its record once the running turn is over.
void EndTaskNode(ObjectNode* node);
// Frees the tasks ended so far; the run pointers never keep a freed task.
void FreeEndedTasks();
