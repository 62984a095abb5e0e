#include "resources/packs.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "include/data_keys.h"
#include "include/file_lookup.h"
#include "include/safe_math.h"
#include "platform/file.h"
#include "platform/text.h"
#include "resources/checksums.h"
#include "resources/file_locate.h"
#include "resources/single_file_link.h"
#include "shell/messages.h"

char* g_apszPackPath[kPackPathSlots] = {};
int32_t g_nPackCount = 0;
int32_t g_nPackEntryCount = 0;
uint32_t* g_adwPackEntryHash = nullptr;
uint32_t* g_anPackEntryPack = nullptr;
uint32_t* g_adwPackEntryPos = nullptr;
char* g_apszUpdatePack[9] = {};
uint8_t g_bDataPacked = 0;

uint8_t g_abPackNameLength[256] = {};
uint8_t g_abScriptKey[4] = {};

namespace {

constexpr size_t kScanPathBytes = 520;
constexpr int32_t kMaxScanFolders = 1000;
constexpr int32_t kMaxScanDepth = 32;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualBytesNoCase(const uint8_t* a, const uint8_t* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (AsciiLower(static_cast<char>(a[i])) != AsciiLower(static_cast<char>(b[i]))) return false;
    }
    return true;
}

// The update-pack number (1-9) of a file name "updateN.kpf", else 0.
int32_t UpdatePackNumber(const char* fileName)
{
    static const char kStem[] = "update";
    for (int i = 0; i < 6; ++i) {
        if (AsciiLower(fileName[i]) != kStem[i]) return 0;
    }
    char d = fileName[6];
    if (d < '1' || d > '9') return 0;
    const char* rest = fileName + 7;
    if (!(rest[0] == '.' && AsciiLower(rest[1]) == 'k' && AsciiLower(rest[2]) == 'p' &&
          AsciiLower(rest[3]) == 'f' && rest[4] == '\0')) {
        return 0;
    }
    return d - '0';
}

// True when the pack's file name without folder and extension is "update1"
// to "update9".
bool IsUpdatePackPath(const char* path)
{
    const char* name = path;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (IsSjisLead(static_cast<uint8_t>(path[i]))) {
            if (path[i + 1] == '\0') break;
            ++i;
        } else if (path[i] == '\\' || path[i] == '/') {
            name = path + i + 1;
        }
    }
    return UpdatePackNumber(name) != 0;
}

void FreeText(char*& p)
{
    free(p);
    p = nullptr;
}

char* CopyText(const char* text)
{
    size_t n = strlen(text);
    char* p = static_cast<char*>(malloc(n + 1));
    if (p != nullptr) memcpy(p, text, n + 1);
    return p;
}

// Reads the stored (scrambled) name of entry k from its pack. False when the
// pack cannot be opened (open is then false) or the name cannot be read.
bool ReadStoredName(int32_t k, uint8_t* name, uint32_t* length, bool* opened)
{
    *opened = false;
    int32_t pack = static_cast<int32_t>(g_anPackEntryPack[k]);
    if (pack < 0 || pack >= g_nPackCount) return false;
    PackHandle h;
    if (OpenPack(&h, g_apszPackPath[pack]) != 0) return false;
    *opened = true;
    PackSeek(&h, g_adwPackEntryPos[k]);
    uint8_t code = PackReadByte(&h);
    *length = g_abPackNameLength[255 - code];
    PackRead(&h, name, *length);
    bool ok = !h.mReadFailed;
    ClosePack(&h);
    return ok;
}

// Registers the index of one pack into the entry arrays from entry *n on.
// dupes maps each hash to the earlier entries that carry it.
int32_t RegisterPackIndex(int32_t pack, int32_t* n, std::unordered_map<uint32_t, std::set<int32_t>>& dupes)
{
    const char* path = g_apszPackPath[pack];
    PackHandle h;
    if (OpenPack(&h, path) != 0) {
        ReportError(901040, 1, path);
        return -1;
    }
    PackSeek(&h, 8);
    uint32_t count = PackReadU32(&h);
    uint32_t indexSize = PackReadU32(&h);
    int64_t packSize = PlatFileSize(h.mFile) - h.mBase;
    // The index must lie inside the pack and hold the entries that the pack
    // was counted with when it was added.
    bool malformed = h.mReadFailed || packSize < kPackHeaderBytes ||
                     static_cast<uint64_t>(indexSize) > static_cast<uint64_t>(packSize - kPackHeaderBytes) ||
                     static_cast<uint64_t>(count) > static_cast<uint64_t>(g_nPackEntryCount - *n) ||
                     static_cast<uint64_t>(count) * kPackIndexFixedBytes > indexSize;
    uint8_t* index = nullptr;
    if (!malformed) {
        index = static_cast<uint8_t*>(malloc(indexSize == 0 ? 1 : indexSize));
        if (index == nullptr) {
            ClosePack(&h);
            ReportErrorText(100010, 1);
            return -1;
        }
        PackSeek(&h, kPackHeaderBytes);
        PackRead(&h, index, indexSize);
        malformed = h.mReadFailed;
    }
    ClosePack(&h);
    if (malformed) {
        free(index);
        ReportError(104120, 1, path);
        return -1;
    }
    bool isUpdate = IsUpdatePackPath(path);
    uint32_t off = 0;
    for (uint32_t r = 0; r < count; ++r) {
        // hash, length code, name, then the 22 bytes of type and entry record.
        if (indexSize - off < kPackIndexFixedBytes) {
            malformed = true;
            break;
        }
        uint32_t hash = ReadLe32(index + off);
        uint32_t length = g_abPackNameLength[255 - index[off + 4]];
        if (indexSize - off - kPackIndexFixedBytes < length) {
            malformed = true;
            break;
        }
        uint64_t pos = static_cast<uint64_t>(kPackHeaderBytes) + off + 4;
        if (pos > UINT32_MAX) {
            malformed = true;
            break;
        }
        const uint8_t* stored = index + off + 5;
        int32_t e = *n;
        g_adwPackEntryHash[e] = hash;
        g_anPackEntryPack[e] = static_cast<uint32_t>(pack);
        g_adwPackEntryPos[e] = static_cast<uint32_t>(pos);
        uint8_t plain[256];
        memcpy(plain, stored, length);
        PackNameScramble(plain, length);
        static const char kProjectFile[] = "kvbin\\kvcfg.kbn";
        if (length == sizeof(kProjectFile) - 1 && EqualBytesNoCase(plain, reinterpret_cast<const uint8_t*>(kProjectFile), length)) {
            g_bDataPacked = 1;
        }
        auto found = dupes.find(hash);
        if (found != dupes.end()) {
            std::vector<int32_t> earlier(found->second.begin(), found->second.end());
            for (int32_t k : earlier) {
                uint8_t other[256];
                uint32_t otherLength = 0;
                bool opened = false;
                if (!ReadStoredName(k, other, &otherLength, &opened)) {
                    if (!opened) {
                        free(index);
                        ReportErrorText(901040, 0);
                        return -1;
                    }
                    continue;
                }
                if (otherLength != length || !EqualBytesNoCase(other, stored, length)) continue;
                if (!isUpdate) {
                    plain[length] = '\0';
                    free(index);
                    ReportError(104150, 0, reinterpret_cast<const char*>(plain));
                    return -1;
                }
                // The update pack's entry replaces the earlier one, which no
                // lookup can find any more.
                uint32_t disabled = g_adwPackEntryHash[k] == 0 ? 1 : 0;
                dupes[g_adwPackEntryHash[k]].erase(k);
                g_adwPackEntryHash[k] = disabled;
                dupes[disabled].insert(k);
            }
        }
        dupes[hash].insert(e);
        *n = e + 1;
        off += kPackIndexFixedBytes + length;
    }
    free(index);
    if (malformed) {
        ReportError(104120, 1, path);
        return -1;
    }
    return 0;
}

}  // namespace

void PackNameScramble(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i] ^ kPackNameScrambleByte);
}

void BuildScriptKey(uint8_t key[4])
{
    uint32_t crc = Crc32(kScriptKeyText, sizeof(kScriptKeyText) - 1);
    key[0] = static_cast<uint8_t>(crc >> 24);
    key[1] = static_cast<uint8_t>(crc >> 16);
    key[2] = static_cast<uint8_t>(crc >> 8);
    key[3] = static_cast<uint8_t>(crc);
}

int32_t InitScrambleTables()
{
    for (int32_t i = 0; i < 256; ++i) g_abPackNameLength[i] = static_cast<uint8_t>(i);
    for (const auto& s : kPackNameLengthSwaps) {
        g_abPackNameLength[s[0]] = s[1];
        g_abPackNameLength[s[1]] = s[0];
    }
    BuildScriptKey(g_abScriptKey);
    return 0;
}

void LowerCaseSjis(char* text)
{
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (IsSjisLead(static_cast<uint8_t>(text[i]))) {
            if (text[i + 1] == '\0') break;
            ++i;
        } else {
            text[i] = AsciiLower(text[i]);
        }
    }
}

void ClearPackRegistry()
{
    for (auto& p : g_apszPackPath) FreeText(p);
    for (auto& p : g_apszUpdatePack) FreeText(p);
    free(g_adwPackEntryHash);
    free(g_anPackEntryPack);
    free(g_adwPackEntryPos);
    g_adwPackEntryHash = nullptr;
    g_anPackEntryPack = nullptr;
    g_adwPackEntryPos = nullptr;
    g_nPackCount = 0;
    g_nPackEntryCount = 0;
    g_bDataPacked = 0;
}

int32_t AddPack(const char* path)
{
    int32_t slot = g_nPackCount;
    if (slot >= kPackPathSlots) {
        ReportError(104130, 1, kMaxPacks + 1);
        return -1;
    }
    FreeText(g_apszPackPath[slot]);
    g_apszPackPath[slot] = CopyText(path);
    if (g_apszPackPath[slot] == nullptr) {
        ReportErrorText(100010, 1);
        return -1;
    }
    PackHandle h;
    if (OpenPack(&h, path) != 0) {
        FreeText(g_apszPackPath[slot]);
        ReportError(901040, 1, path);
        return -2;
    }
    uint8_t magic[4] = {};
    PackRead(&h, magic, 4);
    bool magicOk = !h.mReadFailed && magic[0] == 'K' && magic[1] == 'P' && magic[2] == 'F' && magic[3] == 0;
    uint32_t version = PackReadU32(&h);
    uint32_t count = PackReadU32(&h);
    bool complete = !h.mReadFailed;
    ClosePack(&h);
    if (!magicOk) {
        FreeText(g_apszPackPath[slot]);
        return 0;
    }
    if (!complete || version < kPackMinVersion) {
        ReportError(104120, 1, g_apszPackPath[slot]);
        FreeText(g_apszPackPath[slot]);
        return -1;
    }
    if (static_cast<uint64_t>(g_nPackEntryCount) + count >= static_cast<uint64_t>(kMaxPackEntries)) {
        FreeText(g_apszPackPath[slot]);
        ReportError(104140, 1, kMaxPackEntries);
        return -1;
    }
    if (g_nPackCount >= kMaxPacks) {
        FreeText(g_apszPackPath[slot]);
        ReportError(104130, 1, kMaxPacks + 1);
        return -1;
    }
    g_nPackEntryCount += static_cast<int32_t>(count);
    g_nPackCount += 1;
    return 0;
}

int32_t ScanPackFolders(int32_t depthLimit, const char* startFolder)
{
    struct ScanFolder {
        char mPath[kScanPathBytes];
        int32_t mDepth;
    };
    std::vector<ScanFolder> folders;
    folders.reserve(16);
    ScanFolder first{};
    if (strlen(startFolder) >= kScanPathBytes) return 0;
    strcpy(first.mPath, startFolder);
    first.mDepth = 1;
    folders.push_back(first);
    for (size_t f = 0; f < folders.size(); ++f) {
        char folder[kScanPathBytes];
        strcpy(folder, folders[f].mPath);
        int32_t depth = folders[f].mDepth;
        std::vector<PlatDirEntry> entries;
        if (!PlatListDirectory(folder, entries)) continue;
        for (const PlatDirEntry& e : entries) {
            const char* name = e.mName.c_str();
            char path[kScanPathBytes];
            size_t lf = strlen(folder);
            size_t ln = e.mName.size();
            if (lf + 1 + ln + 1 > sizeof(path)) continue;  // cannot be opened anyway
            memcpy(path, folder, lf);
            path[lf] = '\\';
            memcpy(path + lf + 1, name, ln + 1);
            if (e.mIsDir) {
                if (depth > depthLimit || ln != 3 || AsciiLower(name[0]) != 'p' || AsciiLower(name[1]) != 'a' ||
                    AsciiLower(name[2]) != 'c') {
                    continue;
                }
                if (folders.size() >= static_cast<size_t>(kMaxScanFolders)) {
                    ReportErrorText(104110, 1);
                    return -1;
                }
                if (depth >= kMaxScanDepth) {
                    ReportErrorText(104111, 1);
                    return -1;
                }
                ScanFolder next{};
                memcpy(next.mPath, path, lf + 1 + ln + 1);
                next.mDepth = depth + 1;
                folders.push_back(next);
                continue;
            }
            if (ln < 4 || !(name[ln - 4] == '.' && AsciiLower(name[ln - 3]) == 'k' && AsciiLower(name[ln - 2]) == 'p' &&
                            AsciiLower(name[ln - 1]) == 'f')) {
                continue;
            }
            LowerCaseSjis(path);
            int32_t update = UpdatePackNumber(name);
            if (update != 0) {
                FreeText(g_apszUpdatePack[update - 1]);
                g_apszUpdatePack[update - 1] = CopyText(path);
                if (g_apszUpdatePack[update - 1] == nullptr) {
                    ReportErrorText(100010, 1);
                    return -1;
                }
                continue;
            }
            if (AddPack(path) < 0) return -1;
        }
    }
    return 0;
}

void SwapPackEntries(int32_t a, int32_t b)
{
    uint32_t t = g_adwPackEntryHash[a];
    g_adwPackEntryHash[a] = g_adwPackEntryHash[b];
    g_adwPackEntryHash[b] = t;
    t = g_anPackEntryPack[a];
    g_anPackEntryPack[a] = g_anPackEntryPack[b];
    g_anPackEntryPack[b] = t;
    t = g_adwPackEntryPos[a];
    g_adwPackEntryPos[a] = g_adwPackEntryPos[b];
    g_adwPackEntryPos[b] = t;
}

void SortPackEntries(int32_t first, int32_t last)
{
    // Recurse into the smaller part and loop over the larger, so the depth
    // stays logarithmic.
    while (first < last) {
        uint32_t pivot = g_adwPackEntryHash[first + (last - first) / 2];
        int32_t i = first;
        int32_t j = last;
        while (i <= j) {
            while (g_adwPackEntryHash[i] < pivot) ++i;
            while (g_adwPackEntryHash[j] > pivot) --j;
            if (i <= j) {
                if (i != j) SwapPackEntries(i, j);
                ++i;
                --j;
            }
        }
        if (j - first < last - i) {
            SortPackEntries(first, j);
            first = i;
        } else {
            SortPackEntries(i, last);
            last = j;
        }
    }
}

int32_t RegisterPacks()
{
    ClearPackRegistry();
    if (!g_bSingleFile) {
        if (ScanPackFolders(1, ".") != 0) return -1;
    } else {
        // The executable itself is opened at the pack's offset.
        if (AddPack("*") < 0) return -1;
    }
    for (int32_t u = 0; u < 9; ++u) {
        if (g_apszUpdatePack[u] != nullptr) AddPack(g_apszUpdatePack[u]);
    }
    size_t slots = g_nPackEntryCount > 0 ? static_cast<size_t>(g_nPackEntryCount) : 1;
    g_adwPackEntryHash = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
    g_anPackEntryPack = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
    g_adwPackEntryPos = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
    if (g_adwPackEntryHash == nullptr || g_anPackEntryPack == nullptr || g_adwPackEntryPos == nullptr) {
        ReportErrorText(100010, 1);
        return -1;
    }
    std::unordered_map<uint32_t, std::set<int32_t>> dupes;
    int32_t n = 0;
    for (int32_t p = 0; p < g_nPackCount; ++p) {
        if (RegisterPackIndex(p, &n, dupes) != 0) {
            g_nPackEntryCount = n;
            return -1;
        }
    }
    g_nPackEntryCount = n;
    if (n > 1) SortPackEntries(0, n - 1);
    return 0;
}
