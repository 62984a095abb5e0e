// GPU paste and capture until the renderer draws them: nothing is pasted or
// captured.
#include "d3d/gpu_paste_pending.h"

int32_t GpuPasteImage(ObjectNode*, ObjectNode*) { return 0; }
int32_t GpuCaptureLayer(ObjectNode*, ObjectNode*) { return 0; }
