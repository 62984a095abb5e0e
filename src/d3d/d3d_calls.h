// What the shell asks of the Direct3D renderer.
#pragma once

#include <cstdint>

// Set when the next frame must redraw (E-mote animation, device reset).
extern uint8_t g_bRedrawRequested;
// Releases the frame texture of the presentation path and the capture texture "GETSS".
void ReleaseFrameTextures();
void ReleaseDirect3D();
