// The kernel sets inside the compositor: portable and vector forms of both levels.
#pragma once

#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

// The portable forms of level 1 or 2 (the reference).
const PixelKernelTable& PortableKernelSet(int32_t level);
// The vector forms (the portable set with the hot kernels replaced); the
// portable forms again where the processor has no vector unit we use.
const PixelKernelTable& VectorKernelSet(int32_t level);
// Whether the table rows of the blend modes use their vector forms (set with the kernels).
extern bool g_bVectorBlendRows;

// The AVX2 forms of the alpha blend and add-alpha kernels over a vector set (the
// same bytes), and whether the processor has AVX2.
bool ProcessorHasAvx2();
// The size of the core's own (second-level) cache in bytes; 0 where the
// processor does not tell.
int64_t CoreCacheBytes();
PixelKernelTable WithAvx2Kernels(const PixelKernelTable& base, int32_t level);

// The modes whose table rows compute L(s, d) in vector lanes; the others
// look it up in their tables.
constexpr bool IsLaneBlendMode(int m)
{
    return m == 1 || m == 2 || m == 3 || m == 5 || m == 6 || m == 7 || m == 8 || m == 9 || m == 10 || m == 13 ||
           m == 14 || m == 17 || m == 18;
}

// The wide groups of the blend modes' table rows: each blends the whole
// groups of 8 pixels (32 bytes, AVX2) or 16 pixels and then 8 (64 and 32
// bytes, AVX-512) at the start of a row exactly as the row does and returns
// the bytes it did; the row goes on from there. Null for Normal (its rows are
// kernels) and everywhere when the processor lacks the instructions.
using BlendGroupsFn = int32_t (*)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
struct WideBlendGroups {
    BlendGroupsFn mOpaque[kBlendRowEntries];
    BlendGroupsFn mAlpha[kBlendRowEntries];
};
const WideBlendGroups& Avx2TableRowGroups();
const WideBlendGroups& Avx512TableRowGroups();
// Whether the table rows take those groups: the vector forms are installed
// and the processor has AVX2 (set with the kernels).
extern bool g_bAvx2BlendRows;
// Whether the table rows and the AVX2 alpha blend and add-alpha kernels start
// with 512-bit groups: as g_bAvx2BlendRows, where the processor has AVX-512
// (F and BW) too.
extern bool g_bAvx512BlendRows;
bool ProcessorHasAvx512();
// The 512-bit groups of the alpha blend kernels (level L, weight times the
// opacity with kOpacity) and of the add-alpha kernels, from byte i on:
// returns where they end.
template <int L, bool kOpacity>
int32_t Avx512AlphaBlendGroups(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes, int32_t op);
template <int L, bool kOpacity>
int32_t Avx512AddAlphaGroups(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes, int32_t op);
