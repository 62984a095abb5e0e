// The per-byte and per-pixel arithmetic of the pixel kernels, shared by the
// portable and the vector forms (the vector forms use them for the single
// pixels before and after their groups).
#pragma once

#include <cstdint>

#include "include/pixel_kernels.h"

namespace kf {

// floor(x / 256) and friends on signed 32-bit values.
inline int32_t Shr8(int32_t x) { return x >> 8; }
inline int32_t Shr16(int32_t x) { return x >> 16; }
inline int32_t FloorDiv(int32_t x, int32_t n)
{
    int32_t q = x / n;
    if ((x % n != 0) && ((x < 0) != (n < 0))) --q;
    return q;
}
inline uint8_t Sat8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// The remainder (and aligned head) formula of the mixing kernels.
inline uint8_t Lerp(int32_t d, int32_t s, int32_t op) { return static_cast<uint8_t>(d + Shr8((s - d) * op)); }
// The group formula of the mixing kernels; level 2 rounds up at 128.
inline uint8_t LerpGroup(int32_t d, int32_t s, int32_t op, int32_t level)
{
    if (op < 128) return static_cast<uint8_t>(d + Shr8((s - d) * op));
    if (op == 128) return static_cast<uint8_t>(level >= 2 ? (d + s + 1) >> 1 : (d >> 1) + (s >> 1));
    return static_cast<uint8_t>(s + Shr8((d - s) * (256 - op)));
}

// Source over destination with weight A + 1 for B, G, R (alpha kept).
inline void AlphaBlendPixel(uint8_t* d, const uint8_t* s, int32_t weight)
{
    for (int32_t c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + Shr8((s[c] - d[c]) * weight));
}
// The first level's group formula of AlphaBlendRow, every byte.
inline uint8_t AlphaGroupL1(int32_t d, int32_t s, int32_t a) { return static_cast<uint8_t>((d * (256 - a) + s * (a + 1)) >> 8); }
// The second level's group formula, every byte.
inline uint8_t AlphaGroupL2(int32_t d, int32_t s, int32_t a)
{
    return static_cast<uint8_t>(Min(255, ((s * (a + 1)) >> 8) + ((d * (256 - a)) >> 8)));
}

inline uint8_t AddOpacityGroup(int32_t d, int32_t s, int32_t op) { return static_cast<uint8_t>(Min(255, d + ((s * op) >> 8))); }
inline uint8_t AddOpacityRem(int32_t d, int32_t s, int32_t op)
{
    return static_cast<uint8_t>(d + Shr8((Min(255, d + s) - d) * op));
}
// Add weighted by a factor 0..256 (B, G, R).
inline void AddWeightedPixel(uint8_t* d, const uint8_t* s, int32_t f)
{
    for (int32_t c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + Shr8(Min(s[c], 255 - d[c]) * f));
}

inline uint8_t MultiplyGroup(int32_t d, int32_t s) { return static_cast<uint8_t>((d * (s + 1)) >> 8); }
inline uint8_t MultiplyExact(int32_t d, int32_t s) { return static_cast<uint8_t>((s * d) / 255); }
// The multiply row from byte i on: whole pixels by the group formula, the
// bytes of a last partial pixel exactly.
inline void MultiplyBytesFrom(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes)
{
    int32_t whole = bytes / 4 * 4;
    for (; i < whole; ++i) dst[i] = MultiplyGroup(dst[i], src[i]);
    for (; i < bytes; ++i) dst[i] = MultiplyExact(dst[i], src[i]);
}
inline uint8_t ScreenGroup(int32_t d, int32_t s) { return static_cast<uint8_t>(d + s - ((d * (s + 1)) >> 8)); }
inline uint8_t ScreenExact(int32_t d, int32_t s) { return static_cast<uint8_t>(s + d - (s * d) / 255); }
inline uint8_t ScreenOpacity(int32_t d, int32_t s, int32_t op)
{
    int32_t sc = s + d - (s * d) / 255;
    return static_cast<uint8_t>(d + Shr8((sc - d) * op));
}
inline uint8_t LinearBurn(int32_t d, int32_t s) { return static_cast<uint8_t>(Max(0, d + s - 255)); }
inline uint8_t LinearLight(int32_t d, int32_t s) { return Sat8(d + 2 * s - 256); }

// The single-pixel formula of the opacity alpha blend: weight (A x op) >> 8;
// the first level rounds each term down on its own.
template <int L>
inline void AlphaBlendOpacityPixel(uint8_t* d, const uint8_t* s, int32_t op)
{
    int32_t k = (s[3] * op) >> 8;
    if (L >= 2) {
        AlphaBlendPixel(d, s, k + 1);
    } else {
        for (int32_t c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(((d[c] * (256 - k)) >> 8) + ((s[c] * (k + 1)) >> 8));
    }
}
// Add weighted by the source alpha A + 1 (the second level at most 255),
// and that times the opacity.
template <int L>
inline int32_t AddAlphaFactor(const uint8_t* s)
{
    int32_t f = s[3] + 1;
    return L >= 2 ? Min(f, 255) : f;
}
template <int L>
inline void AddAlphaPixel(uint8_t* d, const uint8_t* s) { AddWeightedPixel(d, s, AddAlphaFactor<L>(s)); }
template <int L>
inline void AddAlphaOpacityPixel(uint8_t* d, const uint8_t* s, int32_t op)
{
    AddWeightedPixel(d, s, (op * AddAlphaFactor<L>(s)) >> 8);
}

// The rule weight of the vague-edge groups, in 16-bit lanes.
inline int32_t RuleGroupWeight(int32_t progress, int32_t vagueness, int32_t r)
{
    int32_t h = vagueness >> 1;
    int32_t m = static_cast<int16_t>(static_cast<uint16_t>(progress * (h + 1) - 128 * vagueness + h * r));
    return (m < 0 ? 0 : (m > 255 ? 255 : m)) + 1;
}
inline uint8_t RuleGroupByte(int32_t d, int32_t s, int32_t m) { return Sat8(d + ((s * m) >> 8) - ((d * m) >> 8)); }
// The rule formula that errs toward the source.
inline uint8_t RuleTowardSource(int32_t d, int32_t s, int32_t w) { return static_cast<uint8_t>(d - Shr8(w * (d - s))); }
// The per-pixel rule formula: w = g_ruleRamp[blue byte of the rule pixel];
// where w > 1, B, G, R move toward the source.
inline void RulePixel(uint8_t* d, const uint8_t* s, const uint8_t* rule)
{
    int32_t w = g_ruleRamp[rule[0]];
    if (w <= 1) return;
    for (int32_t c = 0; c < 3; ++c) d[c] = RuleTowardSource(d[c], s[c], w);
}
// The same for the single bytes after the vague-edge groups, each by its own rule byte.
inline void RuleBytes(uint8_t* d, const uint8_t* s, const uint8_t* rule, int32_t from, int32_t to)
{
    for (int32_t i = from; i < to; ++i) {
        int32_t w = g_ruleRamp[rule[i]];
        if (w > 1) d[i] = RuleTowardSource(d[i], s[i], w);
    }
}

// Bytes before the destination reaches an 8-byte boundary (the aligned head),
// in whole pixels.
inline int32_t HeadBytes(const uint8_t* dst, int32_t bytes)
{
    int32_t head = 0;
    while (bytes - head >= 4 && (reinterpret_cast<uintptr_t>(dst + head) & 7) != 0) head += 4;
    return head;
}

}  // namespace kf
