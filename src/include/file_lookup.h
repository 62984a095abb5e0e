// The record of one file lookup and load, the source and type codes, and an
// open pack file.
#pragma once

#include <cstdint>

struct PlatFile;

// Where a lookup found a file (the value of FileLookup::mSource and of
// LocateFile's result).
enum FileSource : int8_t {
    SourceNone = 0,
    SourceLoose = 1,
    SourcePack = 2,
    SourceCompiler = 3,
    SourceCache = 4,
};

// The kind of a file: a pack entry's type byte, a cache entry's type code or
// a loose file's extension.
enum FileType : int8_t {
    FileTypeOther = 0,
    FileTypeBmp = 1,
    FileTypePng = 2,
    FileTypeJpg = 3,
    FileTypeGif = 4,
    FileTypeWav = 5,
    FileTypeOgg = 6,
    FileTypePsd = 7,
    FileTypeKcg = 8,
    FileTypePsb = 9,   // E-mote data
    FileTypeWebp = 10,
};

// What LocateResourceFile looks for.
enum LookupKind : uint8_t {
    LookupImage = 0,
    LookupSound = 1,
    LookupAnyFile = 9,
};

// One lookup and load. Filled by the lookup, completed by a reader; the
// caller owns the record and frees mpData (with free()).
struct FileLookup {
    uint32_t mSize = 0;          // bytes loaded (set by the reader)
    uint8_t* mpData = nullptr;   // the loaded bytes (malloc'd by the reader)
    int8_t mSource = 0;          // FileSource of the hit, 0 when nothing was found
    int8_t mType = 0;            // FileType of the hit
    int32_t mEntryIndex = 0;     // pack hits: index in the pack entry arrays
    int32_t mPackIndex = 0;      // pack hits: number of the registered pack
    int64_t mEntryPos = 0;       // pack hits: position just after the entry's type byte
    int32_t mCompilerIndex = 0;  // compiler hits: index in the hand-over list
    int32_t mCacheCategory = 0;  // cache hits: category 0-3
    int32_t mCacheSlot = 0;      // cache hits: slot in the category
};

// An open pack file. Every position the pack code reads or reports is
// relative to mBase (0 for a pack file; in single-file mode the overlay
// offset plus the pack offset inside the executable).
struct PackHandle {
    PlatFile* mFile = nullptr;   // the open file (null when not open)
    uint8_t mOpened = 0;         // 1 after a successful open
    uint8_t mReadFailed = 0;     // set by any short or failed read since the open
    int64_t mBase = 0;
};
