/*
 * Loads a file that a lookup has found into a malloc block that passes to the caller.
 * ReadFoundFile picks the reader by mSource, and LoadFoundFile puts the lookup in front of it for
 * callers that have just a name. Each reader sets mpData and mSize only on success and releases
 * its block and file on failure. Pack entries take the longest path: their record is checked
 * against the pack's size, then the stored bytes are read, inflated if needed, and repaired from
 * the data behind them when damaged.
 */
#include "resources/file_readers.h"

#include <cstdlib>
#include <cstring>

#include "include/pixel_kernels.h"
#include "platform/file.h"
#include "resources/checksums.h"
#include "resources/file_locate.h"
#include "resources/lookup_sources.h"
#include "resources/packs.h"
#include "resources/zlib_link.h"
#include "shell/messages.h"

namespace {

// zlib results that the pack reader tells apart.
constexpr int32_t kZOk = 0;
constexpr int32_t kZDataError = -3;
constexpr int32_t kZBufError = -5;
// No zlib stream expands by more than this factor: a larger declared size
// cannot be the entry's.
constexpr uint64_t kZMaxRatio = 1032;

uint8_t* AllocBlock(uint64_t size)
{
    // A block of size 0 is still a block the caller can free.
    return static_cast<uint8_t*>(malloc(size == 0 ? 1 : static_cast<size_t>(size)));
}

const char* PackPathText(int32_t pack)
{
    if (pack >= 0 && pack < g_nPackCount && g_apszPackPath[pack] != nullptr) return g_apszPackPath[pack];
    return "";
}

}  // namespace

int32_t ReadLooseFile(FileLookup* lookup, const char* name)
{
    PlatFile* f = PlatFileOpen(name, PlatOpenMode::Read);
    if (f == nullptr) {
        ReportError(104010, 1, name);
        return -3;
    }
    int64_t size = PlatFileSize(f);
    if (size < 0) {
        PlatFileClose(f);
        return -3;
    }
    // mSize has 32 bits, so a file of 4 GiB or more gets no block and takes the same 104030 report
    // as a failed allocation.
    uint8_t* block = size <= UINT32_MAX ? AllocBlock(static_cast<uint64_t>(size)) : nullptr;
    if (block == nullptr) {
        PlatFileClose(f);
        ReportError(104030, 1, name);
        return -3;
    }
    int64_t got = size == 0 ? 0 : PlatFileRead(f, block, size);
    PlatFileClose(f);
    if (got != size) {
        free(block);
        return -3;
    }
    lookup->mpData = block;
    lookup->mSize = static_cast<uint32_t>(size);
    return 0;
}

int32_t ReadCompilerFile(FileLookup* lookup, const char* name)
{
    int32_t i = lookup->mCompilerIndex;
    if (g_apCompilerFiles == nullptr || i < 0 || i >= g_nCompilerFileCount || g_apCompilerFiles[i] == nullptr) {
        ReportError(104010, 1, name);
        return -3;
    }
    const CompilerFile* cf = g_apCompilerFiles[i];
    uint8_t* block = AllocBlock(cf->mFileSize);
    if (block == nullptr) {
        ReportError(104030, 1, name);
        return -3;
    }
    // mpFileData is not touched for an empty file. The copy gives the caller a block of its own to
    // free, apart from the compiler's list.
    if (cf->mFileSize != 0) memcpy(block, cf->mpFileData, cf->mFileSize);
    lookup->mpData = block;
    lookup->mSize = cf->mFileSize;
    return 0;
}

int32_t ReadCachedFile(FileLookup* lookup, const char* name)
{
    int32_t c = lookup->mCacheCategory;
    int32_t s = lookup->mCacheSlot;
    if (c < 0 || c >= kCacheCategories || s < 0 || s >= kCacheSlots || g_aFileCache[c][s].mName == nullptr) {
        ReportError(104010, 1, name);
        return -3;
    }
    const CacheEntry& e = g_aFileCache[c][s];
    uint8_t* block = AllocBlock(e.mSize);
    if (block == nullptr) {
        ReportError(104030, 1, name);
        return -3;
    }
    // Through the copy kernel once the kernels are selected.
    if (e.mSize != 0) {
        if (g_kernels.CopyBytes != nullptr) g_kernels.CopyBytes(block, e.mpData, e.mSize);
        else memcpy(block, e.mpData, e.mSize);
    }
    lookup->mpData = block;
    lookup->mSize = e.mSize;
    return 0;
}

// The handle must stand right behind the data, where the trailer holds the parity size, the block
// count, a two-byte check per block and one parity block. Comparing the parity with the XOR of all
// blocks shows what changed, and the two-byte checks show where. data is changed in place, even
// when the result is -1. Intact data returns before any of the trailer is read.
int32_t VerifyAndRepairEntry(PackHandle* handle, uint8_t* data, uint32_t length, uint32_t check, const char* name)
{
    if (MurmurHash2(data, length, 0) == check) return 0;
    uint32_t parityBytes = PackReadU32(handle);
    if (handle->mReadFailed || parityBytes == 0) return -1;
    // The repair works on 1024-byte blocks only, and the trailer must describe
    // exactly the data it follows; anything else is not trusted.
    uint32_t blocks = PackReadU32(handle);
    uint32_t expectBlocks = length / kRepairBlockBytes + (length % kRepairBlockBytes != 0 ? 1 : 0);
    if (handle->mReadFailed || parityBytes != kRepairBlockBytes || blocks != expectBlocks || blocks == 0) return -1;

    uint8_t* checks = static_cast<uint8_t*>(malloc(static_cast<size_t>(blocks) * 2));
    uint8_t parity[kRepairBlockBytes];
    uint8_t x[kRepairBlockBytes] = {};
    if (checks == nullptr) return -1;
    PackRead(handle, checks, static_cast<int64_t>(blocks) * 2);
    PackRead(handle, parity, kRepairBlockBytes);
    if (handle->mReadFailed) {
        free(checks);
        return -1;
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t start = b * kRepairBlockBytes;
        // The last block may be short: in 2500 bytes block 2 starts at 2048 and has 452 bytes. Its
        // missing tail counts as zeros in x.
        uint32_t n = length - start < kRepairBlockBytes ? length - start : kRepairBlockBytes;
        for (uint32_t k = 0; k < n; ++k) x[k] ^= data[start + k];
    }
    for (uint32_t j = 0; j < blocks; ++j) {
        uint32_t start = j * kRepairBlockBytes;
        uint32_t n = length - start < kRepairBlockBytes ? length - start : kRepairBlockBytes;
        uint16_t stored = static_cast<uint16_t>(checks[j * 2] | (checks[j * 2 + 1] << 8));
        if (static_cast<uint16_t>(Crc32(data + start, n) & 0xFFFF) == stored) continue;
        // Say the byte was 0x41, is now 0x43, and the other blocks XOR to 0x10. Then x is 0x53,
        // parity is 0x51, and 0x51 ^ 0x53 ^ 0x43 gives 0x41 back.
        for (uint32_t k = 0; k < n; ++k) {
            if (parity[k] == x[k]) continue;
            // x holds this block's own byte too: taking it out leaves the other blocks.
            data[start + k] = static_cast<uint8_t>(parity[k] ^ x[k] ^ data[start + k]);
        }
    }
    free(checks);
    // x is not updated after a rebuild, so the method fits one damaged block. The full hash is
    // taken again and decides whether the result is accepted.
    return MurmurHash2(data, length, 0) == check ? 1 : -1;
}

int32_t ReadPackEntry(FileLookup* lookup, const char* name)
{
    const char* packPath = PackPathText(lookup->mPackIndex);
    char path[600];
    PackHandle h;
    if (!BuildPackOpenPath(path, sizeof(path), lookup->mPackIndex) || OpenPack(&h, path) != 0) {
        ReportError(901040, 1, packPath);
        return -3;
    }
    PackEntryRecord rec;
    // mEntryPos is just behind the type byte. The five fields take 1 + 4 + 4 + 8 + 4 = 21 bytes
    // and must be read in this order; failed reads are tested together below.
    PackSeek(&h, lookup->mEntryPos);
    rec.mMethod = PackReadByte(&h);
    rec.mSize = PackReadU32(&h);
    rec.mStoredSize = PackReadU32(&h);
    rec.mDataOffset = ReadU64(&h);
    rec.mCheck = PackReadU32(&h);
    int64_t packSize = PlatFileSize(h.mFile) - h.mBase;
    // A failed read gives method 0, which passes here and is reported as damage below.
    if (rec.mMethod != kPackMethodStored && rec.mMethod != kPackMethodZlib) {
        ClosePack(&h);
        ReportError(901040, 1, packPath);
        return -3;
    }
    // The record and the stored bytes must lie inside the pack; a stored entry
    // holds exactly its file.
    uint64_t dataLength = rec.mMethod == kPackMethodStored ? rec.mSize : rec.mStoredSize;
    // The offset is tested before it is subtracted, so the difference cannot wrap: in a pack of
    // 1000 bytes, offset 900 leaves room for 100. For zlib, 100 stored bytes allow at most 100 *
    // 1032 + 1024 = 104224.
    bool damaged = h.mReadFailed || packSize < 0 ||
                   rec.mDataOffset > static_cast<uint64_t>(packSize) ||
                   dataLength > static_cast<uint64_t>(packSize) - rec.mDataOffset ||
                   (rec.mMethod == kPackMethodStored && rec.mSize != rec.mStoredSize) ||
                   (rec.mMethod == kPackMethodZlib && rec.mSize > static_cast<uint64_t>(rec.mStoredSize) * kZMaxRatio + 1024);
    if (!damaged) damaged = PackSeek(&h, static_cast<int64_t>(rec.mDataOffset)) < 0;
    if (damaged) {
        ClosePack(&h);
        ReportError(104100, 1, packPath, name);
        return -2;
    }
    uint8_t* block = AllocBlock(rec.mSize);
    if (block == nullptr) {
        ClosePack(&h);
        ReportError(104030, 1, name);
        return -3;
    }
    if (rec.mMethod == kPackMethodStored) {
        PackRead(&h, block, rec.mSize);
        // Reading the data leaves the handle at the repair trailer, so the check has to run before
        // ClosePack. Intact and repaired data are both accepted.
        if (h.mReadFailed || VerifyAndRepairEntry(&h, block, rec.mSize, rec.mCheck, name) < 0) {
            free(block);
            ClosePack(&h);
            ReportError(104100, 1, packPath, name);
            return -2;
        }
        ClosePack(&h);
        lookup->mpData = block;
        lookup->mSize = rec.mSize;
        return 0;
    }
    // Compressed. Without the zlib companion (its box was shown at start-up)
    // the file cannot be read: memory is not what is missing.
    if (g_pfnZUncompress == nullptr) {
        free(block);
        ClosePack(&h);
        ReportError(104010, 1, name);
        return -2;
    }
    uint8_t* stored = AllocBlock(rec.mStoredSize);
    if (stored == nullptr) {
        free(block);
        ClosePack(&h);
        ReportError(104030, 1, name);
        return -3;
    }
    PackRead(&h, stored, rec.mStoredSize);
    int32_t result = 0;
    int32_t number = 0;
    if (h.mReadFailed) {
        number = 104100;
    } else {
        // At most two passes: a retry requires attempt 0 and follows a check that may have
        // repaired stored. The check value covers the stored bytes and is looked at only when
        // inflating fails.
        for (int32_t attempt = 0;; ++attempt) {
            uint32_t destLength = rec.mSize;
            int32_t rc = g_pfnZUncompress(block, &destLength, stored, rec.mStoredSize);
            if (rc == kZOk) {
                // A stream shorter than the declared size leaves bytes unfilled.
                if (destLength != rec.mSize) number = 104100;
                break;
            }
            if (rc == kZDataError) {
                if (attempt == 0 && VerifyAndRepairEntry(&h, stored, rec.mStoredSize, rec.mCheck, name) >= 0) continue;
                number = 104100;
            } else if (rc == kZBufError) {
                // Damaged stored bytes may inflate past the declared size: the
                // check value tells a damaged entry from one declared too small.
                const int32_t verified =
                    attempt == 0 ? VerifyAndRepairEntry(&h, stored, rec.mStoredSize, rec.mCheck, name) : 0;
                // Repaired bytes get a second pass. Intact ones mean the declared size is too
                // small, 900040, and so does a second overflow; -1 is damage.
                if (verified == 1) continue;
                number = verified == 0 ? 900040 : 104100;
            } else {
                number = 106010;
            }
            break;
        }
    }
    free(stored);
    ClosePack(&h);
    if (number != 0) {
        free(block);
        if (number == 104100) ReportError(104100, 1, packPath, name);
        else ReportError(number, 1, name);
        result = -2;
        return result;
    }
    lookup->mpData = block;
    lookup->mSize = rec.mSize;
    return 0;
}

int32_t LoadFoundFile(const char* name, uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    FileLookup lookup;
    const int32_t r = LocateFile(&lookup, name, 0);
    if (r <= 0) {
        ReportError(r == -2 ? 901040 : r < 0 ? 104010 : 104060, 1, name);
        return -1;
    }
    // ReadFoundFile reports its own failures, so this path adds no second report.
    if (ReadFoundFile(&lookup, name) < 0 || lookup.mpData == nullptr) {
        std::free(lookup.mpData);
        return -1;
    }
    *data = lookup.mpData;
    *size = lookup.mSize;
    return 0;
}

int32_t ReadFoundFile(FileLookup* lookup, const char* name)
{
    using ReaderFn = int32_t (*)(FileLookup*, const char*);
    // The position in the table is the source number: 1 loose, 2 pack, 3 compiler, 4 cache. The
    // range test below keeps the empty slot 0 from being called.
    static const ReaderFn kReaders[] = {nullptr, ReadLooseFile, ReadPackEntry, ReadCompilerFile, ReadCachedFile};
    int32_t s = lookup->mSource;
    if (s < SourceLoose || s > SourceCache) {
        ReportError(104060, 1, name);
        return -3;
    }
    return kReaders[s](lookup, name);
}
