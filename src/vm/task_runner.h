// Run-loop helpers shared with tests.
#pragma once

#include <cstdint>

// Reads the screen cursor and the desktop size; false when they cannot be read.
bool ReadScreenCursor(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// One check of the debug escape with a cursor position on a desktop.
void CheckCornerEscape(int32_t x, int32_t y, int32_t width, int32_t height);
