// Presentation: each window's composed layer set is copied into the window,
// the main window's image scaled by the engine's own scalers when it is shown
// at another size.
#pragma once

#include <cstdint>

struct GameWindow;
struct LayerRecord;

// Paints the window that shows nothing black, and invalidates the window
// whose set changed (its paint handler then presents it). The current value
// of the quit request.
int32_t PresentWindowCpu(int32_t window);
// The paint handler's presentation: the whole set, then the set counts as
// changed again so that every drawing frame paints it.
void PresentWindow(GameWindow* window);
// Copies (or scales) the set's present rectangle into the window.
void PresentWindowFrame(GameWindow* window, LayerRecord* set);
