// The two checksums of the system.
#pragma once

#include <cstddef>
#include <cstdint>

// The published 32-bit MurmurHash2 (multiplier 0x5bd1e995, shift 24,
// little-endian blocks, unsigned tail bytes).
uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed = 0);
// The standard reflected CRC-32 (the value zlib's crc32 gives).
uint32_t Crc32(const void* data, size_t length);
