// The file cache (the first lookup source) and the folder helpers of the file
// commands.
#pragma once

#include <cstdint>

#include "resources/lookup_sources.h"

// Loads a file into cache category (0-3) at slot (the category's count); kind
// 0 image, 1 sound (the kinds of LocateResourceFile); full: the category
// holds 512 entries, so the oldest goes. A file already in the category only
// becomes its newest entry (it is not read again). 0, or -1 after a failure
// reported by the lookup or the reader; a missing file caches nothing (0).
int32_t CacheFile(int32_t category, int32_t slot, char* name, uint8_t kind, uint8_t full);
// Frees the entry's name and closes the gap by moving the later entries down
// one place; the caller reuses the last place.
void UncacheFile(int32_t category, int32_t slot);
// Creates every folder of the path up to each "\" (failures, such as a folder
// that exists, are ignored); a path ending in "\" creates its last folder too.
void CreateFolderTree(const char* path);
// 1 when the path names a folder, else 0.
int32_t FolderExists(const char* path);
// Frees every entry (tests; a new run).
void ClearFileCache();
