// A layer set "W0" shown as the main window's (window 0), for the tests and
// benchmarks that draw the main window without starting the engine.
#pragma once

#include <cstdint>

#include "include/game_window.h"
#include "include/layer_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"

// window becomes window 0, width x height, showing the set "W0" whose record
// is set.
inline void ShowSetInMainWindow(GameWindow* window, LayerRecord* set, int32_t width, int32_t height)
{
    window->mGameWidth = width;
    window->mGameHeight = height;
    window->mShownSet = FindObject(g_pLayerRoot, "W0", FindGroup);
    window->mScreenLayer = set;
    window->mVisible = 1;
    g_apWindows[0] = window;
}
