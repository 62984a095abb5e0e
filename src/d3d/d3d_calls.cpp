#include "d3d/d3d_calls.h"

// No Direct3D device is created yet: there is nothing to release.
uint8_t g_bRedrawRequested = 0;
void ReleaseFrameTextures() {}
void ReleaseDirect3D() {}
