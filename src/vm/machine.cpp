// The machine's project settings state lives with the loaders; this file
// keeps the seam header's promise that g_bDebugMode exists.
#include "vm/machine.h"
