#include "cg/cg_calls.h"

// No text style holds a font yet.
void ReleaseTextStyleSlots() {}
// Fonts are not listed yet: no text is drawn.
void EnumerateFonts() {}
