// The WebP decoder (through the WebP companion) on any bytes, read as a found file.
#include <cstddef>
#include <cstdint>

#include "codecs/image_load.h"
#include "support/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecodeImage(DecodeWebp, data, size, false);
    return 0;
}
