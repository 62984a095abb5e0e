// The Direct3D presentation of the whole frame runs only behind
// g_bGpuPresent, which nothing sets; nothing is drawn here yet.
#include "d3d/d3d_calls.h"

int32_t PresentFrameGpu(GameWindow*) { return 0; }
