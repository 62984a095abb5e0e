/*
 * Finds which source holds a game file and records its place there in a FileLookup, without
 * loading the contents. LocateResourceFile builds candidate names and passes them one at a time to
 * LocateFile, which asks the cache, then the compiler list, then packs and loose files in an order
 * set by the project flags. Pack access runs through a PackHandle: OpenPack must come first,
 * positions count from mBase, and a failed read or seek sets mReadFailed until the next OpenPack.
 * A caller can therefore make several reads and test the flag once.
 */
#include "resources/file_locate.h"

#include <cstring>

#include "include/engine_state.h"
#include "include/project_config.h"
#include "objects/object_tree.h"
#include "platform/file.h"
#include "platform/text.h"
#include "resources/checksums.h"
#include "resources/lookup_sources.h"
#include "resources/packs.h"
#include "resources/single_file_link.h"
#include "shell/messages.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal bytes ignoring ASCII case (lengths must match).
bool EqualBytesNoCase(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool EqualsNoCase(const char* a, const char* b)
{
    size_t la = strlen(a);
    return la == strlen(b) && EqualBytesNoCase(a, b, la);
}

// Replaces one separator by another, stepping over two-byte characters.
void ReplaceSeparator(char* text, char from, char to)
{
    for (size_t i = 0; text[i] != '\0'; ++i) {
        // The second byte of a Shift-JIS character can be 0x5C, the code of the backslash, so both
        // bytes are passed over; replacing it would turn the character into another one.
        if (IsSjisLead(static_cast<uint8_t>(text[i]))) {
            // A lead byte right before the terminator has no second byte; stopping here keeps the
            // extra step from jumping over the end of the string.
            if (text[i + 1] == '\0') break;
            ++i;
            continue;
        }
        if (text[i] == from) text[i] = to;
    }
}

}  // namespace

int32_t EndsWithNoCase(const char* text, const char* suffix)
{
    size_t lt = strlen(text);
    size_t ls = strlen(suffix);
    // Without this test text + lt - ls would point before the text. For "a.png" and ".png" the
    // comparison starts at 5 - 4 = 1; a text equal to the suffix also matches.
    if (lt < ls) return 0;
    return EqualBytesNoCase(text + lt - ls, suffix, ls) ? 1 : 0;
}

int8_t FileTypeFromName(const char* name)
{
    static const struct { const char* mExt; int8_t mType; } kTypes[] = {
        {".bmp", FileTypeBmp}, {".png", FileTypePng}, {".jpg", FileTypeJpg}, {".gif", FileTypeGif},
        {".psd", FileTypePsd}, {".kcg", FileTypeKcg}, {".psb", FileTypePsb}, {".webp", FileTypeWebp},
        {".wav", FileTypeWav}, {".ogg", FileTypeOgg},
    };
    for (const auto& t : kTypes) {
        if (EndsWithNoCase(name, t.mExt)) return t.mType;
    }
    return FileTypeOther;
}

int32_t LooseFileExists(const char* name)
{
    return PlatFileExists(name) ? 1 : 0;
}

// ---- Pack files ----

int32_t OpenPack(PackHandle* handle, const char* path)
{
    handle->mFile = nullptr;
    handle->mOpened = 0;
    handle->mReadFailed = 0;
    handle->mBase = 0;
    const char* openPath = path;
    if (g_bSingleFile) {
        openPath = g_szExePath;
        // In single-file mode the pack lies inside the executable and path is not used. Both
        // offsets are widened first, so their sum is not cut to 32 bits.
        handle->mBase = static_cast<int64_t>(g_dwOverlayOffset) + static_cast<int64_t>(g_qwPackOffset);
    }
    PlatFile* f = PlatFileOpenRegular(openPath);
    if (f == nullptr) return -1;
    if (PlatFileSeek(f, handle->mBase, PlatSeek::Begin) < 0) {
        PlatFileClose(f);
        return -1;
    }
    handle->mFile = f;
    handle->mOpened = 1;
    return 0;
}

void ClosePack(PackHandle* handle)
{
    if (handle->mFile != nullptr) PlatFileClose(handle->mFile);
    handle->mFile = nullptr;
    handle->mOpened = 0;
}

int64_t PackRead(PackHandle* handle, void* buffer, int64_t count)
{
    if (handle->mFile == nullptr || count < 0) {
        handle->mReadFailed = 1;
        return 0;
    }
    if (count == 0) return 0;
    int64_t got = PlatFileRead(handle->mFile, buffer, count);
    if (got < 0) got = 0;
    if (got < count) handle->mReadFailed = 1;
    return got;
}

uint8_t PackReadByte(PackHandle* handle)
{
    uint8_t b = 0;
    if (PackRead(handle, &b, 1) != 1) return 0;
    return b;
}

uint32_t PackReadU32(PackHandle* handle)
{
    uint8_t b[4] = {};
    if (PackRead(handle, b, 4) != 4) return 0;
    // Lowest byte first: 10 27 00 00 gives 0x2710, or 10000. Widening before the shift keeps a
    // high top byte out of an int's sign bit.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint64_t ReadU64(PackHandle* handle)
{
    uint8_t b[8] = {};
    if (PackRead(handle, b, 8) != 8) return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

int64_t PackSeek(PackHandle* handle, int64_t position)
{
    // The last test subtracts because mBase + position itself could overflow.
    if (handle->mFile == nullptr || position < 0 || position > INT64_MAX - handle->mBase) {
        handle->mReadFailed = 1;
        return -1;
    }
    int64_t r = PlatFileSeek(handle->mFile, handle->mBase + position, PlatSeek::Begin);
    if (r < 0) {
        handle->mReadFailed = 1;
        return -1;
    }
    return r - handle->mBase;
}

int64_t PackTell(PackHandle* handle)
{
    if (handle->mFile == nullptr) return -1;
    int64_t r = PlatFileTell(handle->mFile);
    return r < 0 ? -1 : r - handle->mBase;
}

// ---- The four sources ----

int32_t FindCachedFile(FileLookup* lookup, const char* name)
{
    for (int32_t c = 0; c < kCacheCategories; ++c) {
        int32_t count = g_anFileCacheCount[c];
        if (count > kCacheSlots) count = kCacheSlots;
        for (int32_t s = 0; s < count; ++s) {
            const CacheEntry& e = g_aFileCache[c][s];
            if (e.mName != nullptr && EqualsNoCase(e.mName, name)) {
                lookup->mSource = SourceCache;
                lookup->mCacheCategory = c;
                lookup->mCacheSlot = s;
                lookup->mType = e.mType;
                return SourceCache;
            }
        }
    }
    return 0;
}

int32_t FindCompilerFile(FileLookup* lookup, const char* name)
{
    if (g_apCompilerFiles == nullptr) return 0;
    for (int32_t i = 0; i < g_nCompilerFileCount; ++i) {
        const CompilerFile* f = g_apCompilerFiles[i];
        if (f != nullptr && f->mpFileName != nullptr && EqualsNoCase(f->mpFileName, name)) {
            lookup->mSource = SourceCompiler;
            lookup->mCompilerIndex = i;
            return SourceCompiler;
        }
    }
    return 0;
}

// The path under which a registered pack is opened: in development mode the
// current directory may be the data folder, so the game folder goes first.
bool BuildPackOpenPath(char* out, size_t outBytes, int32_t pack)
{
    if (pack < 0 || pack >= g_nPackCount || g_apszPackPath[pack] == nullptr) return false;
    const char* packPath = g_apszPackPath[pack];
    out[0] = '\0';
    size_t used = 0;
    // Packed data uses the registered path as it stands. Otherwise the two parts are joined with
    // nothing between them: "C:\game\" and ".\a.pak" give "C:\game\a.pak".
    if (!g_bDataPacked) {
        size_t lg = strlen(g_szGameDir);
        if (lg + 1 > outBytes) return false;
        memcpy(out, g_szGameDir, lg + 1);
        used = lg;
        // ".\name" below the game folder is the same file as "name".
        if (lg > 0 && packPath[0] == '.' && packPath[1] == '\\') packPath += 2;
    }
    size_t lp = strlen(packPath);
    if (used + lp + 1 > outBytes) return false;
    memcpy(out + used, packPath, lp + 1);
    return true;
}

// Scans the index by hash and, for an equal hash, opens the pack to compare the name stored there,
// since different names can share a hash. An entry that cannot be read is passed over, but a pack
// that cannot be opened ends the search with -2. mPackIndex is set before the match is known, so
// it means a hit only when mSource is SourcePack.
int32_t FindPackEntry(FileLookup* lookup, const char* name)
{
    size_t nameLength = strlen(name);
    // The hash takes the bytes as they are, so it depends on letter case although the later
    // comparison does not. ResourceCandidateNames lower-cases its names before they get here.
    uint32_t hash = MurmurHash2(name, nameLength, 0);
    if (g_adwPackEntryHash == nullptr) return 0;
    for (int32_t i = 0; i < g_nPackEntryCount; ++i) {
        if (g_adwPackEntryHash[i] != hash) continue;
        int32_t pack = static_cast<int32_t>(g_anPackEntryPack[i]);
        char path[600];
        if (!BuildPackOpenPath(path, sizeof(path), pack)) return -2;
        lookup->mPackIndex = pack;
        PackHandle h;
        if (OpenPack(&h, path) != 0) return -2;
        PackSeek(&h, g_adwPackEntryPos[i]);
        uint8_t code = PackReadByte(&h);
        // The byte read is not the length itself but an index, counted back from 255, into
        // g_abPackNameLength: a code of 3 reads element 252.
        uint32_t length = g_abPackNameLength[255 - code];
        uint8_t stored[256];
        PackRead(&h, stored, length);
        bool match = false;
        // The flag covers the seek, the length byte and the name in one test. Names of another
        // length are dropped before the scramble step.
        if (!h.mReadFailed && length == nameLength) {
            PackNameScramble(stored, length);
            match = EqualBytesNoCase(reinterpret_cast<const char*>(stored), name, length);
        }
        if (match) {
            int8_t type = static_cast<int8_t>(PackReadByte(&h));
            // The type byte follows the name, so the handle now stands at the rest of the record,
            // where ReadPackEntry later starts.
            int64_t pos = PackTell(&h);
            bool ok = !h.mReadFailed && pos >= 0;
            ClosePack(&h);
            if (ok) {
                lookup->mType = type;
                lookup->mEntryPos = pos;
                lookup->mEntryIndex = i;
                lookup->mSource = SourcePack;
                return SourcePack;
            }
            continue;
        }
        ClosePack(&h);
    }
    return 0;
}

int32_t LocateFile(FileLookup* lookup, const char* name, uint8_t wantType)
{
    lookup->mSource = 0;
    lookup->mType = 0;
    bool looseFirst = !g_bSingleFile && (g_bDataPacked ? g_bLooseFirstPacked : g_bLooseFirstUnpacked);
    int32_t r = FindCachedFile(lookup, name);
    if (r != 0) return r;
    r = FindCompilerFile(lookup, name);
    if (r != 0) return r;
    for (int32_t step = 0; step < 2; ++step) {
        // With looseFirst false, step 0 gives true == false, so packs are asked first, and step 1
        // gives false == false, so loose files follow. With it true the order is reversed.
        bool loose = (step == 0) == looseFirst;
        if (loose) {
            if (LooseFileExists(name)) {
                lookup->mSource = SourceLoose;
                if (wantType) lookup->mType = FileTypeFromName(name);
                return SourceLoose;
            }
        } else {
            r = FindPackEntry(lookup, name);
            if (r != 0) return r;
        }
    }
    return 0;
}

namespace {

// Looks up one candidate name; 0 found, 1 not found, -1 after reporting a
// pack that could not be opened.
int32_t TryCandidate(FileLookup* lookup, const char* candidate)
{
    int32_t r = LocateFile(lookup, candidate, 1);
    if (r < 0) {
        // The callers take -1 as "already reported".
        ReportError(901040, 1, candidate);
        return -1;
    }
    return r > 0 ? 0 : 1;
}

}  // namespace

int32_t ResourceCandidateNames(const char* name, uint8_t kind, const uint8_t* order,
                               char (*names)[kLookupNameBytes])
{
    if (kind != LookupImage && kind != LookupSound && kind != LookupAnyFile) return -1;
    // No file has a name that long: it is simply not found.
    if (strlen(name) >= kLookupNameBytes) return 0;
    char slashed[kLookupNameBytes];
    memcpy(slashed, name, strlen(name) + 1);
    ReplaceSeparator(slashed, '\\', '/');
    char work[kLookupNameBytes];
    work[0] = '\0';
    if (NormalizeObjectPath(work, sizeof(work), slashed, "", 1) < 0) return -1;
    for (size_t i = 0; work[i] != '\0'; ++i) {
        if (IsSjisLead(static_cast<uint8_t>(work[i]))) {
            if (work[i + 1] == '\0') break;
            ++i;
        } else {
            work[i] = AsciiLower(work[i]);
        }
    }
    ReplaceSeparator(work, '/', '\\');

    // An image name ending in ".psd" is not known here, so it gets extensions added, as in
    // "a.psd.png".
    static const char* const kImageKnown[] = {".bmp", ".png", ".jpg", ".gif", ".psb", ".webp"};
    static const char* const kSoundKnown[] = {".wav", ".ogg"};
    bool known = kind == LookupAnyFile;
    if (kind == LookupImage) {
        for (const char* e : kImageKnown) known = known || EndsWithNoCase(work, e);
    } else if (kind == LookupSound) {
        for (const char* e : kSoundKnown) known = known || EndsWithNoCase(work, e);
    }
    size_t workLength = strlen(work);
    if (known) {
        memcpy(names[0], work, workLength + 1);
        return 1;
    }
    static const char* const kImageExt[] = {nullptr, ".png", ".bmp", ".jpg", ".gif", ".psb", ".webp"};
    static const char* const kSoundExt[] = {nullptr, ".ogg", ".wav"};
    // order must have 7 readable bytes for an image and 2 for a sound. LookupAnyFile has returned
    // above and does not read it.
    int32_t tries = kind == LookupImage ? 7 : 2;
    int32_t extCount = kind == LookupImage ? 7 : 3;
    const char* const* exts = kind == LookupImage ? kImageExt : kSoundExt;
    int32_t count = 0;
    for (int32_t t = 0; t < tries; ++t) {
        uint8_t code = order[t];
        // A code of 0 or out of range is a gap, not the end: the sound order {0, 2} gives just the
        // ".wav" name.
        if (code == 0 || code >= extCount) continue;
        // With a 259-byte name, ".png" needs 259 + 4 + 1 = 264 bytes and fits, while ".webp" needs
        // 265 and is skipped.
        size_t le = strlen(exts[code]);
        if (workLength + le + 1 > kLookupNameBytes) continue;  // cannot exist
        memcpy(names[count], work, workLength);
        memcpy(names[count] + workLength, exts[code], le + 1);
        ++count;
    }
    return count;
}

int32_t LocateResourceFile(FileLookup* lookup, char* outName, char* name, uint8_t kind)
{
    if (kind != LookupImage && kind != LookupSound && kind != LookupAnyFile) return -1;
    ReplaceSeparator(name, '\\', '/');
    char names[kMaxResourceCandidates][kLookupNameBytes];
    const int32_t count =
        ResourceCandidateNames(name, kind, kind == LookupImage ? g_abImageExtOrder : g_abSoundExtOrder, names);
    if (count < 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        memcpy(outName, names[i], strlen(names[i]) + 1);
        const int32_t r = TryCandidate(lookup, outName);
        // Both a hit and a reported pack failure end the loop; only "not found" moves on to the
        // next candidate. On a hit outName is therefore the name that was found.
        if (r <= 0) return r;
    }
    return 1;
}
