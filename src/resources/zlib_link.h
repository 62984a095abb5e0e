// The entries of the zlib companion library "KVZLB.DLL".
#pragma once

#include <cstdint>

// zlib-style: dest, destLen in/out, source, sourceLen -> 0 success, -3 data
// error, -5 buffer error, other negative values for other failures.
using ZUncompressFn = int32_t (*)(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen);
using ZCompress2Fn = int32_t (*)(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen, int32_t level);

extern ZUncompressFn g_pfnZUncompress;   // ordinal 1
extern ZCompress2Fn g_pfnZCompress2;     // ordinal 2

// Loads "KVZLB.DLL" and binds ordinals 1 and 2. Returns 0 when both are
// bound, 1 when the library is missing, 2 when an ordinal is missing (the
// caller shows the box).
int32_t LoadZlibCompanion();
void FreeZlibCompanion();
