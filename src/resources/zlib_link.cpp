#include "resources/zlib_link.h"

#include "platform/library.h"

ZUncompressFn g_pfnZUncompress = nullptr;
ZCompress2Fn g_pfnZCompress2 = nullptr;

namespace {
PlatLibrary* g_hZlibLibrary = nullptr;
}

int32_t LoadZlibCompanion()
{
    if (g_hZlibLibrary == nullptr) {
        g_hZlibLibrary = PlatLoadLibrary("KVZLB.DLL");
        if (g_hZlibLibrary == nullptr) return 1;
    }
    g_pfnZUncompress = reinterpret_cast<ZUncompressFn>(PlatGetProcByOrdinal(g_hZlibLibrary, 1));
    g_pfnZCompress2 = reinterpret_cast<ZCompress2Fn>(PlatGetProcByOrdinal(g_hZlibLibrary, 2));
    if (g_pfnZUncompress == nullptr || g_pfnZCompress2 == nullptr) return 2;
    return 0;
}

void FreeZlibCompanion()
{
    g_pfnZUncompress = nullptr;
    g_pfnZCompress2 = nullptr;
    if (g_hZlibLibrary != nullptr) {
        PlatFreeLibrary(g_hZlibLibrary);
        g_hZlibLibrary = nullptr;
    }
}
