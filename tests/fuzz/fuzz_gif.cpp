// The GIF decoder on any bytes, read as a found file, twice into one layer
// (the second decode reuses the first one's frame table). The declared screen
// size is kept to 256 pixels a side (larger ones cost time, not coverage).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image_load.h"
#include "support/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    CapDeclaredSide(file, 6, 2);
    CapDeclaredSide(file, 8, 2);
    FuzzDecodeImage(DecodeGif, file.data(), file.size(), true);
    return 0;
}
