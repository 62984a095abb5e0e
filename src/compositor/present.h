// Presentation: each window's composed layer set is copied into the window,
// the main window's image scaled by the engine's own scalers when it is shown
// at another size.
#pragma once

#include <cstdint>

#include "include/layer_record.h"

struct GameWindow;

// Paints the window that shows nothing black, presents a repaint that the
// main thread handed over, and paints again the window whose picture is
// marked (mRepaint) and only that one: where this thread owns the window at
// once, else through its paint handler. The current value of the quit request.
int32_t PresentWindowCpu(int32_t window);
// The paint handler's presentation of what the window shows, whole: its set
// (scaled for the main window when it is shown at another size) with black
// around it, or black alone. On the main thread while a frame runs (game
// thread) the repaint is handed to the frame thread instead.
void PresentWindow(GameWindow* window);
