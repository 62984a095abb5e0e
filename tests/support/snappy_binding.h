// Binds the Snappy companion's entries by name, as start-up does (tests,
// fuzz targets and benchmarks that run without start-up).
#pragma once

#include "platform/library.h"
#include "shell/startup.h"

inline void BindSnappyCompanion()
{
    static PlatLibrary* s_library = PlatLoadLibrary("KVSNP.DLL");
    g_pfnSnpCompressedLength = PlatGetProcByName(s_library, "KVSnp_CompressedLength");
    g_pfnSnpCompress = PlatGetProcByName(s_library, "KVSnp_Compress");
    g_pfnSnpUncompressedLength = PlatGetProcByName(s_library, "KVSnp_UncompressedLength");
    g_pfnSnpUncompress = PlatGetProcByName(s_library, "KVSnp_Uncompress");
}
