// Feeding one fuzz input to an image decoder: the input is the file that a
// lookup found (in the memory cache), decoded into a layer record of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FileLookup;
struct LayerRecord;

using FuzzDecodeFn = int32_t (*)(FileLookup* lookup, LayerRecord* record, const char* name);

// Once per process: the headless platform, the pixel kernels and every
// companion library bound as at start-up.
void SetUpFuzzImageCode();

// Makes the bytes the one file of the memory cache, under the name (lower
// case, as lookups ask for it) and with the type byte that a preload gives
// it, so that every lookup finds them there. ClearFuzzCacheFile empties the
// cache again; neither copies or frees the bytes.
void SetFuzzCacheFile(const char* name, const uint8_t* data, size_t size, int8_t type);
void ClearFuzzCacheFile();

// SetUpFuzzImageCode, then decodes the input with the decoder (twice into
// the same record when twice is set: a reload reuses what the first decode
// left) and frees everything. Returns the first decoder result.
int32_t FuzzDecodeImage(FuzzDecodeFn decode, const uint8_t* data, size_t size, bool twice = false);

// Keeps an input quick: the little-endian side of 2 or 4 bytes at the offset
// (when the input holds it), when it lies in 257 to 8192 pixels, is brought
// into 1 to 256, so no input makes an image of more than 256 x 256 pixels
// from a few bytes. Sides that the decoders refuse (negative, above 8192)
// stay as they are.
void CapDeclaredSide(std::vector<uint8_t>& file, size_t offset, size_t bytes);
