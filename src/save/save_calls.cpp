#include "save/save_calls.h"

// No data block exists yet.
void FreeDataBlocks(int32_t) {}
