// Presentation: each window's composed layer set is copied into the window,
// the main window's image scaled by the engine's own scalers when it is shown
// at another size.
#pragma once

#include <cstdint>

#include "include/layer_record.h"

struct GameWindow;

// Paints the window that shows nothing black, presents a repaint that the
// main thread handed over, and invalidates the window whose set changed (its
// paint handler then presents it). The current value of the quit request.
int32_t PresentWindowCpu(int32_t window);
// The paint handler's presentation of the whole set. A set that has not
// changed since is not painted again until it changes or the window is
// exposed, resized or activated. On the main thread while a frame runs (game
// thread) the repaint is handed to the frame thread instead.
void PresentWindow(GameWindow* window);
// Copies (or scales) the set's present rectangle into the window.
void PresentWindowFrame(GameWindow* window, LayerRecord* set);
// The same for a given rectangle of the set.
void PresentWindowRect(GameWindow* window, LayerRecord* set, Rect64 rect);
