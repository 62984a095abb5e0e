// Windows bitmaps: 1, 4, 8, 24 and 32 bits a pixel, rows stored bottom-up;
// other bit counts give an image of the stated size without pixels.
#include <cstdlib>
#include <cstring>

#include "codecs/image_buffer.h"
#include "codecs/image_load.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "include/safe_math.h"
#include "shell/messages.h"

namespace {

constexpr uint32_t kBmpHeaderBytes = 54;   // file header (14) and information header (40)
constexpr uint32_t kPaletteOffset = 54;

// The bytes of a file row: what the file holds of it, the rest 0.
void FetchRow(const uint8_t* data, uint64_t size, uint64_t offset, uint8_t* row, uint64_t stride)
{
    uint64_t have = 0;
    if (offset < size) have = size - offset < stride ? size - offset : stride;
    if (have != 0) memcpy(row, data + offset, have);
    if (have < stride) memset(row + have, 0, stride - have);
}

}  // namespace

int32_t DecodeBmp(FileLookup* lookup, LayerRecord* record, const char* name)
{
    if (ReadImageFile(lookup, name) != 0) return -1;
    const uint8_t* data = lookup->mpData;
    const uint64_t size = lookup->mSize;
    // The two headers; bytes the file does not hold read as 0.
    uint8_t head[kBmpHeaderBytes] = {};
    memcpy(head, data, size < kBmpHeaderBytes ? size : kBmpHeaderBytes);
    if (head[0] != 'B' || head[1] != 'M') {
        FreeImageFile(lookup);
        ReportScriptError(100070, 1, name);
        return -1;
    }
    const uint32_t pixelOffset = ReadLe32(head + 10);
    if (pixelOffset < 11) {
        FreeImageFile(lookup);
        ReportScriptError(100080, 1, name);
        return -1;
    }
    const int32_t width = static_cast<int32_t>(ReadLe32(head + 18));
    const int32_t height = static_cast<int32_t>(ReadLe32(head + 22));
    const uint16_t bits = ReadLe16(head + 28);
    const uint32_t compression = ReadLe32(head + 30);
    const uint32_t coloursUsed = ReadLe32(head + 46);
    if (width > kMaxImageSide || height > kMaxImageSide || width < 0) {
        FreeImageFile(lookup);
        ReportScriptError(100091, 1, name);
        return -1;
    }
    if (height < 0) {
        FreeImageFile(lookup);
        ReportScriptError(100092, 1, name);
        return -1;
    }
    // A compressed palette image is refused before any pixel is touched.
    if ((bits == 4 || bits == 8) && compression != 0) {
        FreeImageFile(lookup);
        ReportError(100090, 1, name);
        return -1;
    }
    // Other bit counts (2 and 16 among them) decode no pixels: the image
    // takes its size and shows nothing (cleared, so no old or stray bytes show).
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        uint32_t* block = AllocRecordImage(record, width, height, name);
        FreeImageFile(lookup);
        if (block == nullptr) return -1;
        memset(block, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        record->mHasAlpha = 1;
        return 0;
    }

    // The palette: every entry opaque; as many entries as the bit count
    // allows, the header asks for and the file holds.
    uint32_t palette[256];
    for (uint32_t& p : palette) p = 0xFF000000u;
    if (bits <= 8) {
        uint64_t count = coloursUsed != 0 ? coloursUsed : (1u << bits);
        if (count > (1u << bits)) count = 1u << bits;
        const uint64_t inFile = size > kPaletteOffset ? (size - kPaletteOffset) / 4 : 0;
        if (count > inFile) count = inFile;
        for (uint64_t i = 0; i < count; ++i) palette[i] |= ReadLe32(data + kPaletteOffset + 4 * i);
    }

    uint32_t* block = AllocRecordImage(record, width, height, name);
    if (block == nullptr) {
        FreeImageFile(lookup);
        return -1;
    }

    const uint64_t w = static_cast<uint64_t>(width);
    uint64_t stride = 0;
    switch (bits) {
    case 1: stride = (w + 31) / 32 * 4; break;
    case 4: stride = (w + 7) / 8 * 4; break;
    case 8: stride = (w + 3) & ~static_cast<uint64_t>(3); break;
    case 24: stride = (w * 3 + 3) & ~static_cast<uint64_t>(3); break;
    default: stride = w * 4; break;
    }
    if (bits == 32) record->mHasAlpha = 1;
    uint8_t* row = static_cast<uint8_t*>(calloc(stride + 4, 1));
    if (row == nullptr) {
        FreeImageFile(lookup);
        ReportScriptError(104030, 1, name);
        return -1;
    }
    for (int32_t r = 0; r < height; ++r) {
        FetchRow(data, size, pixelOffset + static_cast<uint64_t>(r) * stride, row, stride);
        uint32_t* out = block + static_cast<uint64_t>(height - 1 - r) * w;
        for (uint64_t x = 0; x < w; ++x) {
            switch (bits) {
            case 1: out[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: out[x] = palette[(row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 15]; break;
            case 8: out[x] = palette[row[x]]; break;
            case 24: out[x] = 0xFF000000u | (ReadLe32(row + 3 * x) & 0x00FFFFFFu); break;
            default: out[x] = ReadLe32(row + 4 * x); break;
            }
        }
    }
    free(row);
    FreeImageFile(lookup);
    return 0;
}
