// The companion libraries that the image code calls, bound as start-up binds
// them (once per process): zlib, the PNG reader's three ordinals, Snappy's
// uncompress entry and the WebP library.
#pragma once

#include "codecs/codecs_calls.h"
#include "platform/library.h"
#include "resources/zlib_link.h"
#include "shell/startup.h"

inline void BindImageCompanions()
{
    static bool s_bound = false;
    if (s_bound) return;
    s_bound = true;
    LoadZlibCompanion();
    g_hPngDll = PlatLoadLibrary("KVPNG.DLL");
    g_pfnPngPreload = PlatGetProcByOrdinal(g_hPngDll, 1);
    g_pfnPngLoad = PlatGetProcByOrdinal(g_hPngDll, 2);
    g_pfnPngEnd = PlatGetProcByOrdinal(g_hPngDll, 3);
    g_hSnpDll = PlatLoadLibrary("KVSNP.DLL");
    g_pfnSnpUncompress = PlatGetProcByName(g_hSnpDll, "KVSnp_Uncompress");
    LoadWebpDll();
}
