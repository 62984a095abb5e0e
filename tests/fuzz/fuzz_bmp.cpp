// The BMP decoder on any bytes, read as a found file. The declared width and
// height are kept to 256 pixels (larger ones cost time, not coverage).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image_load.h"
#include "support/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    CapDeclaredSide(file, 18, 4);
    CapDeclaredSide(file, 22, 4);
    FuzzDecodeImage(DecodeBmp, file.data(), file.size(), false);
    return 0;
}
