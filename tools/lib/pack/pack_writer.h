// Writes pack files (".kpf"): header, index of scrambled names, the entries'
// stored bytes, each followed by its repair trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackWriterEntry {
    std::string mName;            // CP932, as looked up: lower-case, "\" separators
    std::vector<uint8_t> mData;   // the file's bytes
    int32_t mType = -1;           // FileType byte; -1 takes it from the name
    uint8_t mMethod = 0;          // 0 stored, 1 zlib-compressed
    bool mRepair = false;         // write repair data (parity size 1024)
    bool mForceHash = false;      // write mHash instead of the name's hash
    uint32_t mHash = 0;
};

struct PackWriterOptions {
    uint8_t mMagic[4] = {'K', 'P', 'F', 0};
    uint32_t mVersion = 234;
    int32_t mLevel = 6;           // zlib level of compressed entries
};

// Where each entry ended up (for tests that damage a pack on purpose).
struct PackLayout {
    std::vector<uint64_t> mRecordPos;    // position of each index record (its hash)
    std::vector<uint64_t> mDataOffset;   // start of each entry's stored bytes
    std::vector<uint32_t> mStoredSize;   // bytes stored
    std::vector<uint64_t> mTrailerPos;   // start of each repair trailer
};

// The repair trailer of stored bytes: parity size 1024, block count, the low
// 16 bits of each 1024-byte block's Crc32, and the XOR of all blocks.
std::vector<uint8_t> BuildRepairTrailer(const uint8_t* data, size_t length);

// The whole pack in memory. False when an entry cannot be written (a name
// longer than 255 bytes, a compression failure).
bool BuildPack(const std::vector<PackWriterEntry>& entries, const PackWriterOptions& options,
               std::vector<uint8_t>* out, PackLayout* layout = nullptr);
// Writes bytes to a real (UTF-8) path.
bool WriteBytesToFile(const std::string& realPath, const std::vector<uint8_t>& bytes);
// BuildPack, then WriteBytesToFile.
bool WritePackFile(const std::string& realPath, const std::vector<PackWriterEntry>& entries,
                   const PackWriterOptions& options = PackWriterOptions(), PackLayout* layout = nullptr);
