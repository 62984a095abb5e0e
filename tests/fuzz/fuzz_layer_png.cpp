// A layer's image loaded by name as the layer command loads it: the lookup
// (the input is the one file of the memory cache, found for the name without
// its extension), the dispatcher by the file's type, then the PNG companion's
// three entries or the PSD refusal, and the steps every load shares; each
// input twice into one layer, the second load reusing its pixel block.
//
// The first byte picks the type (1 in 8 a PSD), the rest is the file. Before
// the load every whole chunk gets its right CRC and the declared size is
// kept to 256 x 256, so that mutations reach past the reader's checks and no
// input builds a large image from a few bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/image_load.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "objects/layer_records.h"
#include "resources/checksums.h"
#include "support/fuzz_image.h"
#include "support/fuzz_input.h"

namespace {

uint32_t ReadBe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void WriteBe32(uint8_t* p, uint32_t v)
{
    for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The chunks after the signature: IHDR's width and height brought into 1 to
// 256, and every chunk that the file holds whole its CRC.
void MendPngChunks(std::vector<uint8_t>& png)
{
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t length = ReadBe32(png.data() + pos);
        if (length > png.size() - pos - 12) break;
        uint8_t* type = png.data() + pos + 4;
        if (type[0] == 'I' && type[1] == 'H' && type[2] == 'D' && type[3] == 'R' && length >= 8) {
            for (size_t side = 0; side < 2; ++side) {
                uint8_t* field = type + 4 + 4 * side;
                const uint32_t v = ReadBe32(field);
                if (v > 256) WriteBe32(field, 1 + (v - 1) % 256);
            }
        }
        WriteBe32(type + 4 + length, Crc32(type, length + 4));
        pos += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24)) return 0;
    SetUpFuzzImageCode();
    const int8_t type = (data[0] & 7) == 7 ? FileTypePsd : FileTypePng;
    std::vector<uint8_t> file(data + 1, data + size);
    if (type == FileTypePng) MendPngChunks(file);
    static const char s_name[] = "title.png";
    SetFuzzCacheFile(s_name, file.data(), file.size(), type);
    ObjectNode node{};
    LayerRecord* record = CreateLayerRecord(&node);
    if (record == nullptr) abort();
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t r = LoadLayerImage(record, "Title");
        // A load that succeeds leaves a whole image of the size it reports.
        if (r == 0 && (record->mPixels == nullptr || record->mWidth < 1 || record->mHeight < 1 ||
                       record->mWidth > 256 || record->mHeight > 256 || record->mBufferWidth != record->mWidth))
            abort();
        if (r == 0 && type == FileTypePsd) abort();
        EndFuzzInput();
    }
    ClearFuzzCacheFile();
    FreeLayerRecordData(record);
    return 0;
}
