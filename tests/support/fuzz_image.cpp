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

namespace {

void SetUpOnce()
{
    static bool s_done = false;
    if (s_done) return;
    s_done = true;
    setenv("KAVREN_PLATFORM", "headless", 1);
    PlatInit("kavren");
    InstallPixelKernels(3, true);
    BindImageCompanions();
}

}  // namespace

int32_t FuzzDecodeImage(FuzzDecodeFn decode, const uint8_t* data, size_t size, bool twice)
{
    SetUpOnce();
    static char s_name[] = "fuzz.img";
    CacheEntry& entry = g_aFileCache[0][0];
    entry.mName = s_name;
    entry.mSize = static_cast<uint32_t>(size);
    entry.mType = 0;
    entry.mpData = const_cast<uint8_t*>(data);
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
    entry = CacheEntry{};
    FreeGifFrames(record);
    free(record->mOwnedPixels);
    free(record);
    return first;
}
