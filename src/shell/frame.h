// One frame of the engine and its pacing.
#pragma once

#include <cstdint>

struct ObjectNode;

// One frame: non-zero when the engine is to quit (the caller then calls RequestQuit).
uint8_t RunFrame();
// Paces the frame to the frame rate: 1 when the next frame is to skip drawing.
uint8_t PaceFrame();
// Ends a wait of the thread that runs frames begun by setting
// g_bGameThreadWaiting (the main thread may handle messages meanwhile):
// returns once no handler runs and none can begin.
void EndFrameWait();
// Sets the frame rate; takes effect at the next PaceFrame. A rate below 1 is
// taken as 1 (the period is 1000 ms / rate).
void SetFrameRate(int32_t fps);
// Restarts the pacing reference at the current time (after a slow load).
void ResetFrameClock();
// The draw test: no skip, and no MPEG movie covering the windows (unless
// drawing during movies is asked for).
bool FrameDrawAllowed();

// The layers and windows that the frame thread draws may be read here and
// now: on the thread that runs frames, outside game-thread mode, while the
// game thread does not run, or on the main thread inside a handler (its
// busy mark held) while the game thread waits in its pacing.
bool FrameStateReadable();

// The first child of the layer root, where the per-frame layer bookkeeping
// starts (null: no layer tree).
ObjectNode* LayerRootFirstChild();


// Command 28: parameter 0 the frame rate, parameter 1 the frame-skip permission.
int32_t CmdFrameRate();
