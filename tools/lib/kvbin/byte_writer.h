// Little-endian byte assembly for the writers of game data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ByteWriter {
    std::vector<uint8_t> mBytes;

    void U8(uint32_t v) { mBytes.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) { U8(v); U8(v >> 8); }
    void U32(uint32_t v) { U16(v); U16(v >> 16); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v) { U32(static_cast<uint32_t>(v)); U32(static_cast<uint32_t>(v >> 32)); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void F64(double d) { uint64_t v; std::memcpy(&v, &d, 8); U64(v); }
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        mBytes.insert(mBytes.end(), b, b + n);
    }
    void Bytes(const std::vector<uint8_t>& v) { mBytes.insert(mBytes.end(), v.begin(), v.end()); }
    void Text(const std::string& s) { Bytes(s.data(), s.size()); }
    void CText(const std::string& s) { Text(s); U8(0); }   // zero-terminated
    void Zeros(size_t n) { mBytes.insert(mBytes.end(), n, 0); }
    void PatchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) mBytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t Size() const { return mBytes.size(); }
};

// Little-endian readers for checks of written data.
inline uint32_t PeekU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
inline uint16_t PeekU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
