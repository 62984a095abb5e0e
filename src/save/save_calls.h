// What the shell asks of the save-data subsystem.
#pragma once

#include <cstdint>

// Frees data block n, or every block when n is -1.
void FreeDataBlocks(int32_t n);
// Empties the in-memory save slots.
void ClearMemorySlots();
