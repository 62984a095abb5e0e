// Task commands and the text form of a task's position (TaskStateString).
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/task_record.h"

// Header bytes of a task-state text.
constexpr int32_t kTaskStateHeaderSize = 8;
// The longest text the encoder can make: every stack full and a script path
// of 262 bytes.
constexpr size_t kTaskStateMaxSize = 8 + 2 + 127 * 18 + 2 + 63 * 20 + 2 + 63 * 34 + 24 + 262;

// Writes the task's position and stacks as text into buffer (capacity
// bytes, no terminator). Returns the length, or -1 when the task or buffer
// is missing or the text would not fit.
int32_t EncodeTaskState(char* buffer, size_t capacity, const TaskRecord* task);

// Reads a task-state text of length bytes and restores the task from it.
// Every field that indexing needs is checked first (letters, length, depths
// against the stacks, file indexes against the script-file list, the task's
// file loadable); instruction indexes are checked where they are used (the
// runner refuses one outside its file). On any failure the task is left
// unchanged, the failure is reported and the result is negative. Otherwise
// the bytes read. Every text that EncodeTaskState writes decodes.
int32_t DecodeTaskState(const char* text, size_t length, TaskRecord* task);
