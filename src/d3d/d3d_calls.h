// What the shell asks of the Direct3D renderer.
#pragma once

#include <cstdint>

// Set when the next frame must redraw (E-mote animation, device reset).
extern uint8_t g_bRedrawRequested;
// Releases the frame texture of the presentation path and the capture texture "GETSS".
void ReleaseFrameTextures();
void ReleaseDirect3D();
// Creates the Direct3D device: 0 success, 1 not available (the caller draws
// on the CPU instead), -1 failed after its message.
int32_t InitDirect3D();
// Draws the main window's GPU frame (texture and E-mote layers) before its
// composition; g_bGpuDisplayFrame set means the GPU frame is what the window shows.
void DrawGpuFrame();
extern uint8_t g_bGpuDisplayFrame;
// Presents the main window's frame through Direct3D: 0, or -1 when it
// failed (the caller then presents on the CPU).
struct GameWindow;
int32_t PresentFrameGpu(GameWindow* window);
