// Argument fetching for command handlers.
#pragma once

#include "include/command_args.h"

// Clears the slot map entries that the last fetch set (the ids of its slots),
// so a fetch does not clear the whole map per instruction.
void ClearArgSlotMap();
