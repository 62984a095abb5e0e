// The file cache and the compiler's hand-over list as the lookup sees them.
#pragma once

#include <cstdint>

constexpr int32_t kCacheCategories = 4;
constexpr int32_t kCacheSlots = 512;

struct CacheEntry {
    char* mName;        // normalised name (lower-case, "\" separators)
    uint32_t mSize;
    int8_t mType;       // FileType
    uint8_t* mpData;
};
extern CacheEntry g_aFileCache[kCacheCategories][kCacheSlots];
extern int32_t g_anFileCacheCount[kCacheCategories];

struct CompilerFile {
    char* mpFileName;
    uint32_t mFileSize;
    uint8_t* mpFileData;
};
extern int32_t g_nCompilerFileCount;
extern CompilerFile** g_apCompilerFiles;
