#include "pack/pack_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "include/safe_math.h"
#include "resources/checksums.h"
#include "resources/file_locate.h"
#include "resources/file_readers.h"
#include "resources/packs.h"

namespace {

void PutU32(std::vector<uint8_t>& v, uint32_t x)
{
    uint8_t b[4];
    WriteLe32(b, x);
    v.insert(v.end(), b, b + 4);
}

void PutU64(std::vector<uint8_t>& v, uint64_t x)
{
    uint8_t b[8];
    WriteLe64(b, x);
    v.insert(v.end(), b, b + 8);
}

}  // namespace

std::vector<uint8_t> BuildRepairTrailer(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> t;
    uint32_t blocks = static_cast<uint32_t>((length + kRepairBlockBytes - 1) / kRepairBlockBytes);
    PutU32(t, kRepairBlockBytes);
    PutU32(t, blocks);
    uint8_t parity[kRepairBlockBytes] = {};
    for (uint32_t b = 0; b < blocks; ++b) {
        size_t start = static_cast<size_t>(b) * kRepairBlockBytes;
        size_t n = length - start < kRepairBlockBytes ? length - start : kRepairBlockBytes;
        uint16_t c = static_cast<uint16_t>(Crc32(data + start, n) & 0xFFFF);
        t.push_back(static_cast<uint8_t>(c));
        t.push_back(static_cast<uint8_t>(c >> 8));
        for (size_t k = 0; k < n; ++k) parity[k] ^= data[start + k];
    }
    t.insert(t.end(), parity, parity + kRepairBlockBytes);
    return t;
}

bool BuildPack(const std::vector<PackWriterEntry>& entries, const PackWriterOptions& options,
               std::vector<uint8_t>* out, PackLayout* layout)
{
    InitScrambleTables();
    // The stored form of each entry first, so the index knows the offsets.
    std::vector<std::vector<uint8_t>> stored(entries.size());
    size_t indexSize = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackWriterEntry& e = entries[i];
        if (e.mName.size() > 255) return false;
        if (e.mMethod == kPackMethodZlib) {
            uLongf bound = compressBound(static_cast<uLong>(e.mData.size()));
            stored[i].resize(bound);
            if (compress2(stored[i].data(), &bound, e.mData.data(), static_cast<uLong>(e.mData.size()), options.mLevel) != Z_OK) {
                return false;
            }
            stored[i].resize(bound);
        } else {
            stored[i] = e.mData;
        }
        indexSize += kPackIndexFixedBytes + e.mName.size();
    }
    std::vector<uint8_t> v;
    v.insert(v.end(), options.mMagic, options.mMagic + 4);
    PutU32(v, options.mVersion);
    PutU32(v, static_cast<uint32_t>(entries.size()));
    PutU32(v, static_cast<uint32_t>(indexSize));
    v.resize(kPackHeaderBytes, 0);
    uint64_t dataPos = kPackHeaderBytes + indexSize;
    if (layout != nullptr) *layout = PackLayout();
    std::vector<uint64_t> offsets(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        offsets[i] = dataPos;
        dataPos += stored[i].size();
        dataPos += entries[i].mRepair ? 8 + 2 * ((stored[i].size() + kRepairBlockBytes - 1) / kRepairBlockBytes) + kRepairBlockBytes : 4;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackWriterEntry& e = entries[i];
        if (layout != nullptr) layout->mRecordPos.push_back(v.size());
        uint32_t hash = e.mForceHash ? e.mHash : MurmurHash2(e.mName.data(), e.mName.size(), 0);
        PutU32(v, hash);
        // The length code whose table entry at 255 - code is the length.
        uint8_t code = 0;
        for (int c = 0; c < 256; ++c) {
            if (g_abPackNameLength[255 - c] == e.mName.size()) code = static_cast<uint8_t>(c);
        }
        v.push_back(code);
        std::vector<uint8_t> name(e.mName.begin(), e.mName.end());
        PackNameScramble(name.data(), name.size());
        v.insert(v.end(), name.begin(), name.end());
        v.push_back(static_cast<uint8_t>(e.mType >= 0 ? e.mType : FileTypeFromName(e.mName.c_str())));
        v.push_back(e.mMethod);
        PutU32(v, static_cast<uint32_t>(e.mData.size()));
        PutU32(v, static_cast<uint32_t>(stored[i].size()));
        PutU64(v, offsets[i]);
        PutU32(v, MurmurHash2(stored[i].data(), stored[i].size(), 0));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (layout != nullptr) {
            layout->mDataOffset.push_back(v.size());
            layout->mStoredSize.push_back(static_cast<uint32_t>(stored[i].size()));
        }
        v.insert(v.end(), stored[i].begin(), stored[i].end());
        if (layout != nullptr) layout->mTrailerPos.push_back(v.size());
        if (entries[i].mRepair) {
            std::vector<uint8_t> t = BuildRepairTrailer(stored[i].data(), stored[i].size());
            v.insert(v.end(), t.begin(), t.end());
        } else {
            PutU32(v, 0);
        }
    }
    *out = std::move(v);
    return true;
}

bool WriteBytesToFile(const std::string& realPath, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(realPath.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool WritePackFile(const std::string& realPath, const std::vector<PackWriterEntry>& entries,
                   const PackWriterOptions& options, PackLayout* layout)
{
    std::vector<uint8_t> bytes;
    return BuildPack(entries, options, &bytes, layout) && WriteBytesToFile(realPath, bytes);
}
