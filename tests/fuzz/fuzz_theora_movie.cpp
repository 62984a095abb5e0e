// A Theora movie as the movie command plays it: the file read through the
// four sources (the input is the one file of the memory cache), the decoder
// library opened on it with the engine's read, size, row and resize
// callbacks, and frames decoded into a layer as the frame tick asks for them
// (the first ones in order, a jump ahead, one back), then the movie closed.
//
// The first byte sizes the layer (which need not match the movie); the rest
// is the file. Before the play the declared picture is kept to 256 x 256 and
// every whole Ogg page gets its right checksum, so that mutations reach past
// the page checks and no input makes a large picture from a few bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/image_buffer.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "media/theora.h"
#include "objects/layer_records.h"
#include "platform/library.h"
#include "support/fuzz_image.h"
#include "support/fuzz_input.h"

namespace {

// The Ogg page checksum: CRC-32 with the polynomial 0x04C11DB7, most
// significant bit first, starting at 0, over the page with its field zero.
uint32_t OggPageCrc(const uint8_t* page, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = (i >= 22 && i < 26) ? 0 : page[i];
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int32_t k = 0; k < 8; ++k) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

uint32_t ReadBe(const uint8_t* p, int32_t bytes)
{
    uint32_t v = 0;
    for (int32_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

void WriteBe(uint8_t* p, int32_t bytes, uint32_t v)
{
    for (int32_t i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// The Theora identification header: the frame of at most 16 x 16
// macroblocks, the picture of at most 256 x 256 pixels.
void CapTheoraPicture(std::vector<uint8_t>& file)
{
    static const uint8_t kTag[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    for (size_t at = 0; at + 20 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, kTag, sizeof kTag) != 0) continue;
        uint8_t* h = file.data() + at;
        for (int32_t f = 0; f < 2; ++f) {
            const uint32_t mb = ReadBe(h + 10 + 2 * f, 2);
            if (mb > 16) WriteBe(h + 10 + 2 * f, 2, 1 + (mb - 1) % 16);
            const uint32_t px = ReadBe(h + 14 + 3 * f, 3);
            if (px > 256) WriteBe(h + 14 + 3 * f, 3, 1 + (px - 1) % 256);
        }
        return;
    }
}

void MendOggPages(std::vector<uint8_t>& file)
{
    size_t pos = 0;
    while (pos + 27 <= file.size() && std::memcmp(file.data() + pos, "OggS", 4) == 0) {
        const size_t segments = file[pos + 26];
        if (pos + 27 + segments > file.size()) return;
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i) length += file[pos + 27 + i];
        if (length > file.size() - pos) return;
        const uint32_t crc = OggPageCrc(file.data() + pos, length);
        for (int32_t i = 0; i < 4; ++i) file[pos + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        pos += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 22)) return 0;
    SetUpFuzzImageCode();
    // One more reference to the decoder library, so that closing a movie
    // (which frees the engine's) does not unload it between inputs.
    static PlatLibrary* s_keep = PlatLoadLibrary("TheoraLib.dll");
    if (s_keep == nullptr) abort();

    const int32_t layerWidth = 8 + (data[0] & 31) * 2;
    const int32_t layerHeight = 6 + (data[0] >> 5) * 6;
    std::vector<uint8_t> file(data + 1, data + size);
    CapTheoraPicture(file);
    MendOggPages(file);
    static const char s_name[] = "movies\\intro.ogv";
    SetFuzzCacheFile(s_name, file.data(), file.size(), 0);

    ObjectNode node{};
    LayerRecord* record = CreateLayerRecord(&node);
    if (record == nullptr || AllocRecordImage(record, layerWidth, layerHeight, nullptr) == nullptr) abort();
    record->mBufferWidth = layerWidth;
    record->mBufferHeight = layerHeight;

    if (OpenTheoraMovie("movies\\intro.ogv") == 0) {
        TheoraPlayback& m = g_theoraMovie;
        if (m.mOgvSx > 256 || m.mOgvSy > 256) abort();
        static const uint32_t kFrames[] = {0, 1, 2, 6, 3};
        for (uint32_t f : kFrames) {
            if (f >= m.mFrameCount) break;
            m.mFrame = f;
            DecodeTheoraFrame(&node);
        }
    }
    CloseTheoraMovie();
    g_theoraMovie.mLayerNode = nullptr;
    g_bTheoraPlaying = 0;
    EndFuzzInput();
    ClearFuzzCacheFile();
    FreeLayerRecordData(record);
    return 0;
}
