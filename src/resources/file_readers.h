// Whole-file readers: one per lookup source. Each loads the file found by a
// lookup into a new block (mpData, mSize); the caller frees it.
#pragma once

#include <cstdint>

#include "include/file_lookup.h"

// Methods of a pack entry.
constexpr uint8_t kPackMethodStored = 0;
constexpr uint8_t kPackMethodZlib = 1;
// The repair data work on blocks of this size.
constexpr uint32_t kRepairBlockBytes = 1024;

// The part of a pack index entry that follows its type byte.
struct PackEntryRecord {
    uint8_t mMethod;
    uint32_t mSize;         // bytes of the file
    uint32_t mStoredSize;   // bytes stored in the pack
    uint64_t mDataOffset;   // from the pack's byte 0
    uint32_t mCheck;        // MurmurHash2 of the stored bytes
};

// Results: 0, or negative after a reported failure (-3 cannot read, -2 a
// damaged or undecodable pack entry).
int32_t ReadLooseFile(FileLookup* lookup, const char* name);
int32_t ReadPackEntry(FileLookup* lookup, const char* name);
int32_t ReadCompilerFile(FileLookup* lookup, const char* name);
int32_t ReadCachedFile(FileLookup* lookup, const char* name);
// The reader of the lookup's source.
int32_t ReadFoundFile(FileLookup* lookup, const char* name);
// Finds a file through the sources and reads it whole into a new block the
// caller frees: 0, or -1 after the report (901040 a damaged pack, 104010 an
// unreadable file, 104060 none found, or the reader's own).
int32_t LoadFoundFile(const char* name, uint8_t** data, uint32_t* size);

// Tests data against its check value and, when it differs, rebuilds one
// damaged block from the repair trailer at the handle's position.
// 0 intact, 1 repaired, -1 not repairable.
int32_t VerifyAndRepairEntry(PackHandle* handle, uint8_t* data, uint32_t length, uint32_t check, const char* name);
