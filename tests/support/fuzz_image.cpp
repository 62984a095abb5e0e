#include "support/fuzz_image.h"

#include <cstdlib>
#include <cstring>

#include "codecs/codecs_calls.h"
#include "codecs/gif_frames.h"
#include "include/engine_state.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "objects/layer_records.h"
#include "platform/library.h"
#include "platform/platform.h"
#include "resources/lookup_sources.h"
#include "resources/zlib_link.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "support/fuzz_input.h"
#include "support/image_companions.h"

void SetUpFuzzImageCode()
{
    static bool s_done = false;
    if (s_done) return;
    s_done = true;
    setenv("KAVREN_PLATFORM", "headless", 1);
    PlatInit("kavren");
    InstallPixelKernels(3, true);
    BindImageCompanions();
}

void SetFuzzCacheFile(const char* name, const uint8_t* data, size_t size, int8_t type)
{
    CacheEntry& entry = g_aFileCache[0][0];
    entry.mName = const_cast<char*>(name);
    entry.mSize = static_cast<uint32_t>(size);
    entry.mType = type;
    entry.mpData = const_cast<uint8_t*>(data);
    g_anFileCacheCount[0] = 1;
}

void ClearFuzzCacheFile()
{
    g_aFileCache[0][0] = CacheEntry{};
    g_anFileCacheCount[0] = 0;
}

int32_t FuzzDecodeImage(FuzzDecodeFn decode, const uint8_t* data, size_t size, bool twice)
{
    SetUpFuzzImageCode();
    static const char s_name[] = "fuzz.img";
    SetFuzzCacheFile(s_name, data, size, 0);
    LayerRecord* record = static_cast<LayerRecord*>(calloc(1, sizeof(LayerRecord)));
    int32_t first = 0;
    for (int32_t pass = 0; pass < (twice ? 2 : 1); ++pass) {
        FileLookup lookup;
        lookup.mSource = SourceCache;
        lookup.mCacheCategory = 0;
        lookup.mCacheSlot = 0;
        const int32_t r = decode(&lookup, record, s_name);
        if (pass == 0) first = r;
        free(lookup.mpData);
        EndFuzzInput();
    }
    ClearFuzzCacheFile();
    FreeGifFrames(record);
    free(record->mOwnedPixels);
    free(record);
    return first;
}

void CapDeclaredSide(std::vector<uint8_t>& file, size_t offset, size_t bytes)
{
    constexpr int64_t kMaxSide = 256;
    constexpr int64_t kRefusedAbove = 8192;
    if ((bytes != 2 && bytes != 4) || file.size() < offset + bytes) return;
    uint32_t raw = 0;
    for (size_t i = 0; i < bytes; ++i) raw |= static_cast<uint32_t>(file[offset + i]) << (8 * i);
    const int64_t side = bytes == 4 ? static_cast<int64_t>(static_cast<int32_t>(raw)) : static_cast<int64_t>(raw);
    if (side <= kMaxSide || side > kRefusedAbove) return;
    const uint32_t capped = static_cast<uint32_t>(1 + (side - 1) % kMaxSide);
    for (size_t i = 0; i < bytes; ++i) file[offset + i] = static_cast<uint8_t>(capped >> (8 * i));
}
