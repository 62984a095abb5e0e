// What the shell asks of the image codecs.
#pragma once

#include <cstdint>

struct PlatLibrary;
// The WebP companion library ("KVWBP.DLL") once LoadWebpDll bound it.
extern uint8_t g_bWebpLoaded;
extern PlatLibrary* g_hWebpDll;
// Its entries by ordinal (index 0 is ordinal 1); null when missing.
extern void* g_apfnWebp[4];
// Loads "KVWBP.DLL" when present and binds its four ordinals (g_bWebpLoaded);
// a missing library is silent.
void LoadWebpDll();
