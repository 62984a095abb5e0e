#include "compositor/frame_calls.h"

#include "include/engine_state.h"

// Presentation of the composed windows is not built yet: nothing is shown.
int32_t PresentWindowCpu(int32_t) { return g_bQuitRequested.load(); }
