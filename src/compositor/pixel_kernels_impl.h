// The kernel sets inside the compositor: portable and vector forms of both levels.
#pragma once

#include "include/pixel_kernels.h"

// The portable forms of level 1 or 2 (the reference).
const PixelKernelTable& PortableKernelSet(int32_t level);
// The vector forms (the portable set with the hot kernels replaced); the
// portable forms again where the processor has no vector unit we use.
const PixelKernelTable& VectorKernelSet(int32_t level);
// Whether the table rows of the blend modes use their vector forms (set with the kernels).
extern bool g_bVectorBlendRows;

// The AVX2 forms of the alpha blend kernels over a vector set (the same
// bytes), and whether the processor has AVX2.
bool ProcessorHasAvx2();
PixelKernelTable WithAvx2Kernels(const PixelKernelTable& base, int32_t level);
