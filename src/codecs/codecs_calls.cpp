/*
 * Releases any WebP library handle held from an earlier call, then loads and binds afresh.
 */
#include "codecs/codecs_calls.h"

#include "platform/library.h"

uint8_t g_bWebpLoaded = 0;
PlatLibrary* g_hWebpDll = nullptr;
void* g_apfnWebp[4] = {};

void LoadWebpDll()
{
    if (g_hWebpDll != nullptr) PlatFreeLibrary(g_hWebpDll);
    g_hWebpDll = PlatLoadLibrary("KVWBP.DLL");
    g_bWebpLoaded = 0;
    // Runs even after a failed load, overwriting pointers from the freed library; ordinal 3 lands
    // at index 2.
    for (int32_t i = 0; i < 4; ++i) g_apfnWebp[i] = PlatGetProcByOrdinal(g_hWebpDll, i + 1);
    // The entries are tested where they are called.
    if (g_hWebpDll != nullptr) g_bWebpLoaded = 1;
}
