#include "save/save_calls.h"

// No data block exists yet.
void FreeDataBlocks(int32_t) {}
// No memory slot exists yet: there is nothing to empty.
void ClearMemorySlots() {}
