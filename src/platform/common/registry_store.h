// The registry store of one root, as it lives in memory and in its file.
// Only src/platform/ (and the store's fuzz target) includes this header.
//
// File: "KVRG", version (uint32, 1), key count (uint32); per key its path
// (uint16 length, CP932 bytes, "\" separators) and value count (uint32); per
// value its name (uint16 length, bytes), type (uint32) and data (uint32
// length, bytes). All little-endian; every length is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RegStoreValue {
    std::string mName;
    uint32_t mType = 0;
    std::vector<uint8_t> mData;
};

struct RegStoreKey {
    std::string mPath;  // as first written
    std::vector<RegStoreValue> mValues;
};

struct RegStore {
    std::vector<RegStoreKey> mKeys;
};

// False for damaged bytes (out stays empty then).
bool RegStoreParse(const uint8_t* data, size_t size, RegStore* out);
std::vector<uint8_t> RegStoreSerialise(const RegStore& store);
// A key path checked and split: false for an empty part or one over 255 bytes.
bool RegStoreSplitPath(const std::string& path, std::vector<std::string>* parts);
// Names compared ignoring ASCII letter case outside two-byte characters.
bool RegStoreSameName(const std::string& a, const std::string& b);
