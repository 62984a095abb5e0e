/*
 * Reduces a byte range to a 32-bit value in two independent ways. Both functions join four bytes
 * at a time, low byte first, so results depend on neither the machine's byte order nor the data's
 * alignment. Only the CRC uses tables, which are built at compile time.
 */
#include "resources/checksums.h"

#include <array>

uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed)
{
    const uint32_t m = 0x5bd1e995u;
    const int r = 24;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t h = seed ^ static_cast<uint32_t>(length);
    while (length >= 4) {
        uint32_t k = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        length -= 4;
    }
    // With no bytes left, h stays as it is. A 7-byte input mixes one block above, then folds in
    // p[2], p[1] and p[0] and multiplies once.
    switch (length) {
    case 3: h ^= static_cast<uint32_t>(p[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(p[1]) << 8; [[fallthrough]];
    case 1: h ^= static_cast<uint32_t>(p[0]); h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

namespace {

// Four tables for the four-bytes-per-step form of the reflected CRC-32.
struct Crc32Tables {
    std::array<std::array<uint32_t, 256>, 4> t{};
    constexpr Crc32Tables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[0][i] = c;
        }
        // t[s][i] is the effect of byte i followed by s zero bytes; any entry of t[0] may be
        // needed here, so that table is finished first.
        for (uint32_t i = 0; i < 256; ++i) {
            for (int s = 1; s < 4; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
        }
    }
};
constexpr Crc32Tables kCrc;

}  // namespace

uint32_t Crc32(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    while (length >= 4) {
        c ^= static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
             (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        // The earliest byte, lowest in c, has three more after it and so uses t[3]; the last uses
        // t[0].
        c = kCrc.t[3][c & 0xFF] ^ kCrc.t[2][(c >> 8) & 0xFF] ^ kCrc.t[1][(c >> 16) & 0xFF] ^ kCrc.t[0][c >> 24];
        p += 4;
        length -= 4;
    }
    while (length-- > 0) c = kCrc.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
