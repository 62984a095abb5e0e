#include "d3d/d3d_calls.h"

// No Direct3D device is created yet: there is nothing to release.
uint8_t g_bRedrawRequested = 0;
void ReleaseFrameTextures() {}
void ReleaseDirect3D() {}
// No Direct3D device can be made yet: the caller falls back to CPU drawing.
int32_t InitDirect3D() { return 1; }
// Without a device there is no GPU frame.
uint8_t g_bGpuDisplayFrame = 0;
void DrawGpuFrame() {}
