// The GIF decoder on any bytes, read as a found file, twice into one layer
// (the second decode reuses the first one's frame table).
#include <cstddef>
#include <cstdint>

#include "codecs/image_load.h"
#include "support/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecodeImage(DecodeGif, data, size, true);
    return 0;
}
