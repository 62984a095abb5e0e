#include "resources/single_file_link.h"

// Weak so that the start-up code's own definitions take their place; until
// single-file detection runs the engine is in normal mode.
__attribute__((weak)) uint8_t g_bSingleFile = 0;
__attribute__((weak)) uint32_t g_dwOverlayOffset = 0;
__attribute__((weak)) uint64_t g_qwPackOffset = 0;
