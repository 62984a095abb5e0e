// Finding a game file in the four sources: the file cache, the compiler's
// hand-over list, the registered packs and loose files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/file_lookup.h"

// Bytes of the name buffers of a lookup (outName, the work name).
constexpr size_t kLookupNameBytes = 264;

// The lookup settings (g_abImageExtOrder, g_abSoundExtOrder,
// g_bLooseFirstUnpacked, g_bLooseFirstPacked) come from the project settings.
#include "include/project_config.h"

// Returns the FileSource of the hit (1-4), 0 when no source has the name, -2
// when a pack that may hold the name cannot be opened (the caller reports
// 901040). wantType gives a loose hit the FileType of its extension.
int32_t LocateFile(FileLookup* lookup, const char* name, uint8_t wantType);
// Normalises name (rewritten in place: "\" becomes "/") and looks it up,
// trying the configured extensions when it has no known one. outName
// (kLookupNameBytes) receives the name looked up last. Returns 0 found,
// 1 not found, -1 error (a pack that cannot be opened is reported here).
int32_t LocateResourceFile(FileLookup* lookup, char* outName, char* name, uint8_t kind);
// The names that LocateResourceFile tries for a name, in order: normalised,
// ASCII letters lower-cased, "\\" separators; the name itself when it ends in
// an extension known to its kind, else the name with each extension that the
// order (g_abImageExtOrder or g_abSoundExtOrder form) gives. Returns how many
// were written into names (0 for a name too long to exist), -1 for a kind
// that is no lookup kind or a name that cannot be normalised.
constexpr int32_t kMaxResourceCandidates = 7;
int32_t ResourceCandidateNames(const char* name, uint8_t kind, const uint8_t* order,
                               char (*names)[kLookupNameBytes]);

int32_t FindCachedFile(FileLookup* lookup, const char* name);    // 4 or 0
int32_t FindCompilerFile(FileLookup* lookup, const char* name);  // 3 or 0
int32_t FindPackEntry(FileLookup* lookup, const char* name);     // 2, 0 or -2
int32_t LooseFileExists(const char* name);                       // 1 or 0
int8_t FileTypeFromName(const char* name);
int32_t EndsWithNoCase(const char* text, const char* suffix);

// Pack files (positions are relative to the handle's mBase).
int32_t OpenPack(PackHandle* handle, const char* path);
void ClosePack(PackHandle* handle);
int64_t PackRead(PackHandle* handle, void* buffer, int64_t count);
// The fixed-size reads give 0 and set mReadFailed on a short read.
uint8_t PackReadByte(PackHandle* handle);
uint32_t PackReadU32(PackHandle* handle);
uint64_t ReadU64(PackHandle* handle);
int64_t PackSeek(PackHandle* handle, int64_t position);
int64_t PackTell(PackHandle* handle);
// The path under which registered pack number pack is opened; false when it
// does not fit or the pack is unknown.
bool BuildPackOpenPath(char* out, size_t outBytes, int32_t pack);
