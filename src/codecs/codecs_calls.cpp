#include "codecs/codecs_calls.h"

// The WebP library is not loaded yet.
uint8_t g_bWebpLoaded = 0;
PlatLibrary* g_hWebpDll = nullptr;
// The WebP library is not looked for yet: WebP stays unavailable.
void LoadWebpDll() {}
