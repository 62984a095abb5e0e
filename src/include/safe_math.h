// The risky arithmetic, done once: scripts and data files hand the engine any
// 64-bit value, and none of them may trap or invoke undefined behaviour.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Wrapping (two's complement) 64-bit arithmetic.
inline int64_t WrapAdd64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t WrapSub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t WrapMul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
inline int64_t WrapNeg64(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }

// Division and remainder that never trap: INT64_MIN / -1 wraps to INT64_MIN
// (remainder 0). Division by zero is the caller's business: these return 0.
inline int64_t SafeDiv64(int64_t a, int64_t b)
{
    if (b == 0) return 0;
    if (b == -1) return WrapNeg64(a);
    return a / b;
}
inline int64_t SafeMod64(int64_t a, int64_t b)
{
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// Real to integer, truncating toward zero and saturating: values beyond the
// range (infinities included) give its nearest end, and NaN gives 0.
inline int64_t TruncToInt64(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return INT64_MAX;
    if (v < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}
inline int32_t TruncToInt32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Little-endian reads and writes; callers check the bounds first.
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ReadLe64(const uint8_t* p) { return static_cast<uint64_t>(ReadLe32(p)) | (static_cast<uint64_t>(ReadLe32(p + 4)) << 32); }
inline void WriteLe16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
inline void WriteLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteLe64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// True when [offset, offset + length) lies inside a buffer of size bytes,
// without overflow.
inline bool RangeInside(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}
