// System variable helpers shared with the assignment command.
#pragma once

#include <cstdint>

constexpr int32_t kKeyStateCount = 1024;

// The key index that an input system variable (144, 147-414) names at an
// element, or -1 when it lies outside the 1024 key states.
int32_t SysVarKeyIndex(int32_t id, int64_t index);
