// State of the single-file mode (data appended to the executable) that the
// pack code reads. Set by the single-file detection at start-up.
#pragma once

#include <cstdint>

extern uint8_t g_bSingleFile;
extern uint32_t g_dwOverlayOffset;
extern uint64_t g_qwPackOffset;
