// Feeding one fuzz input to an image decoder: the input is the file that a
// lookup found (in the memory cache), decoded into a layer record of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileLookup;
struct LayerRecord;

using FuzzDecodeFn = int32_t (*)(FileLookup* lookup, LayerRecord* record, const char* name);

// On the first call: the headless platform, the pixel kernels and every
// companion library bound as at start-up. Then decodes the input with the
// decoder (twice into the same record when twice is set: a reload reuses
// what the first decode left) and frees everything. Returns the first
// decoder result.
int32_t FuzzDecodeImage(FuzzDecodeFn decode, const uint8_t* data, size_t size, bool twice = false);
