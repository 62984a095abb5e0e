#include "resources/lookup_sources.h"

// The file cache starts empty; the file commands fill it.
CacheEntry g_aFileCache[kCacheCategories][kCacheSlots] = {};
int32_t g_anFileCacheCount[kCacheCategories] = {};

// The hand-over list is filled by the compiler link in development mode.
int32_t g_nCompilerFileCount = 0;
CompilerFile** g_apCompilerFiles = nullptr;
