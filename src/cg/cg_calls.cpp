#include "cg/cg_calls.h"

// No text style holds a font yet.
void ReleaseTextStyleSlots() {}
