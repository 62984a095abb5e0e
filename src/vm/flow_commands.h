// Flow commands: jumps, calls and returns, blocks, loops and waits, and the
// helpers the task commands share with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/task_record.h"

// The call command's own argument fetch: as FetchCommandArgs, but every string
// parameter is evaluated as a text expression with integer arithmetic whatever
// its expression-kind byte says (that byte of the label parameter holds the
// pre-resolved label).
int32_t FetchCallArgs(int32_t command);

// Copies a text into a string-argument or string-result buffer of a call
// frame: allocated with length + 1 bytes when missing, grown when shorter
// than the new text; a null text empties an existing buffer. -1 when memory
// runs out (reported).
int32_t AssignStringBuffer(char** buffer, const char* text);

// Makes the task's current script file the given one, loading it first when
// needed. 0, or -1 after a report when the file cannot be loaded.
int32_t SwitchTaskFile(TaskRecord* task, uint16_t fileIndex);

// The stack entries of a depth, allocated zeroed on first use; null after
// 100010, or when the depth lies outside the stack.
BlockEntry* TaskBlockEntry(TaskRecord* task, int32_t depth);
LoopEntry* TaskLoopEntry(TaskRecord* task, int32_t depth);
CallFrame* TaskCallFrame(TaskRecord* task, int32_t depth);

// The name of a command from the command definitions ("" when unknown).
const char* CommandName(int32_t command);
