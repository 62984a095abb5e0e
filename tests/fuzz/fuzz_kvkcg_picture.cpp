// kvkcg's picture reader (PNG of any kind, 24- and 32-bit BMP) on any bytes,
// in memory: what it accepts has the pixels its size says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "images/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    RgbaImage image;
    std::string error;
    if (ReadPictureFile(bytes, &image, &error)) {
        if (image.mWidth < 1 || image.mHeight < 1 || image.mWidth > 8192 || image.mHeight > 8192 ||
            image.mPixels.size() != static_cast<size_t>(image.mWidth) * static_cast<size_t>(image.mHeight))
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
