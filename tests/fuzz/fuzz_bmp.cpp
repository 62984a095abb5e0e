// The BMP decoder on any bytes, read as a found file.
#include <cstddef>
#include <cstdint>

#include "codecs/image_load.h"
#include "support/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecodeImage(DecodeBmp, data, size, false);
    return 0;
}
