/*
 * Keeps whole files in memory by category, each array running from oldest to newest entry.
 * CacheFile asks the lookup where a file is, then either moves an existing entry to the newest
 * place or reads the file and adds it, dropping the oldest when told the category is full. Each
 * entry owns its name and data, both released with free. The folder helpers do not touch the
 * cache.
 */
#include "resources/file_cache.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "include/sjis.h"
#include "platform/file.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"

namespace {

char* CopyName(const char* name)
{
    const size_t n = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, name, n + 1);
    return copy;
}

}  // namespace

// The data pointer is not freed and the count is not lowered: CacheFile holds a copy of the entry
// and puts it back in the last place.
void UncacheFile(int32_t category, int32_t slot)
{
    if (category < 0 || category >= kCacheCategories) return;
    int32_t count = g_anFileCacheCount[category];
    if (count > kCacheSlots) count = kCacheSlots;
    if (slot < 0 || slot >= count) return;
    CacheEntry* entries = g_aFileCache[category];
    std::free(entries[slot].mName);
    entries[slot].mName = nullptr;
    for (int32_t i = slot; i + 1 < count; ++i) entries[i] = entries[i + 1];
    entries[count - 1] = CacheEntry();
}

int32_t CacheFile(int32_t category, int32_t slot, char* name, uint8_t kind, uint8_t full)
{
    if (category < 0 || category >= kCacheCategories) return 0;
    FileLookup lookup;
    char found[kLookupNameBytes] = {};
    const int32_t located = LocateResourceFile(&lookup, found, name, kind);
    if (located < 0) return -1;
    if (located == 1) return 0;
    CacheEntry* entries = g_aFileCache[category];
    if (lookup.mSource == SourceCache && lookup.mCacheCategory == category) {
        // Already here: it becomes the newest entry, with its data as it is.
        const CacheEntry kept = entries[lookup.mCacheSlot];
        // Copied before anything is removed, so a failed allocation leaves the cache unchanged.
        char* fresh = CopyName(found);
        if (fresh == nullptr) return -1;
        UncacheFile(category, lookup.mCacheSlot);
        // With five entries (slot 5) and a hit at 2, entries 3 and 4 move down and the kept one
        // goes to index 4.
        const int32_t last = (slot > kCacheSlots ? kCacheSlots : slot) - 1;
        entries[last] = kept;
        entries[last].mName = fresh;
        return 0;
    }
    // Read whole by the source's reader (a file cached in another category
    // is copied).
    if (ReadFoundFile(&lookup, found) != 0) return -1;
    char* ownName = CopyName(found);
    if (ownName == nullptr) {
        std::free(lookup.mpData);
        return -1;
    }
    CacheEntry entry;
    entry.mName = ownName;
    entry.mSize = lookup.mSize;
    entry.mType = lookup.mType;
    entry.mpData = lookup.mpData;
    if (full != 0) {
        // The new file is already read, so a failed read evicts nothing. The count stays the same.
        std::free(entries[0].mpData);
        std::free(entries[0].mName);
        for (int32_t i = 0; i + 1 < kCacheSlots; ++i) entries[i] = entries[i + 1];
        entries[kCacheSlots - 1] = entry;
        return 0;
    }
    // An entry that has no place is released and still counts as success.
    if (slot < 0 || slot >= kCacheSlots) {
        std::free(entry.mpData);
        std::free(entry.mName);
        return 0;
    }
    entries[slot] = entry;
    g_anFileCacheCount[category] = slot + 1;
    return 0;
}

void CreateFolderTree(const char* path)
{
    if (path == nullptr) return;
    std::string prefix;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        const uint8_t b = static_cast<uint8_t>(path[i]);
        // The second byte of a two-byte character can equal "\", so the pair is copied without
        // being tested as a separator.
        if (IsSjisLead(b) && path[i + 1] != '\0') {
            prefix += path[i];
            prefix += path[++i];
            continue;
        }
        // For "data\save\x" this creates "data", then "data\save", but not "x".
        if (b == '\\' && !prefix.empty()) PlatCreateDirectory(prefix.c_str());
        prefix += path[i];
    }
}

int32_t FolderExists(const char* path) { return path != nullptr && PlatDirectoryExists(path) ? 1 : 0; }

void ClearFileCache()
{
    for (int32_t c = 0; c < kCacheCategories; ++c) {
        // Goes through all slots, not just the counted ones; unused ones hold null, which free
        // ignores.
        for (CacheEntry& e : g_aFileCache[c]) {
            std::free(e.mName);
            std::free(e.mpData);
            e = CacheEntry();
        }
        g_anFileCacheCount[c] = 0;
    }
}
