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
PixelKernelTable WithAvx2Kernels(const PixelKernelTable& base, int32_t level);

// The modes whose table rows compute L(s, d) in vector lanes; the others
// look it up in their tables.
constexpr bool IsLaneBlendMode(int m)
{
    return m == 1 || m == 2 || m == 3 || m == 5 || m == 6 || m == 7 || m == 8 || m == 9 || m == 10 || m == 13 ||
           m == 14 || m == 17 || m == 18;
}

// The AVX2 groups of the blend modes' table rows: each blends the whole groups
// of 8 pixels (32 bytes) at the start of a row exactly as the row does and
// returns the bytes it did; the row goes on from there. Null for Normal (its
// rows are kernels) and everywhere when the processor has no AVX2.
using BlendGroupsFn = int32_t (*)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
struct Avx2BlendGroups {
    BlendGroupsFn mOpaque[kBlendRowEntries];
    BlendGroupsFn mAlpha[kBlendRowEntries];
};
const Avx2BlendGroups& Avx2TableRowGroups();
// Whether the table rows take those groups: the vector forms are installed
// and the processor has AVX2 (set with the kernels).
extern bool g_bAvx2BlendRows;
