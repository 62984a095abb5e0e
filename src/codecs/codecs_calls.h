// What the shell asks of the image codecs.
#pragma once

#include <cstdint>

struct PlatLibrary;
// The WebP companion library ("KVWBP.DLL") once LoadWebpDll bound it.
extern uint8_t g_bWebpLoaded;
extern PlatLibrary* g_hWebpDll;
// Loads "KVWBP.DLL" when present and binds its entries (g_bWebpLoaded).
void LoadWebpDll();
