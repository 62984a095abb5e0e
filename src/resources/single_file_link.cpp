#include "resources/single_file_link.h"

// Until single-file detection finds data appended to the executable, the
// engine reads its packs as files of their own.
uint8_t g_bSingleFile = 0;
uint32_t g_dwOverlayOffset = 0;
uint64_t g_qwPackOffset = 0;
