// PNG file bytes through the PNG companion library's reading entries, in the
// engine's order: preload, a pixel block of the announced size, load, end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../../companions/kvpng/kvpng.h"
#include "platform/library.h"

namespace {

// Keeps each input quick: larger (valid) images are only preloaded.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

struct Entries {
    PlatLibrary* mLib = nullptr;
    KVPngPreloadFn mPreload = nullptr;
    KVPngLoadFn mLoad = nullptr;
    KVPngEndFn mEnd = nullptr;
};

const Entries& Png()
{
    static Entries e = [] {
        setenv("KAVREN_PLATFORM", "headless", 1);
        Entries x;
        x.mLib = PlatLoadLibrary("KVPNG.DLL");
        if (x.mLib == nullptr) abort();
        x.mPreload = reinterpret_cast<KVPngPreloadFn>(PlatGetProcByOrdinal(x.mLib, 1));
        x.mLoad = reinterpret_cast<KVPngLoadFn>(PlatGetProcByOrdinal(x.mLib, 2));
        x.mEnd = reinterpret_cast<KVPngEndFn>(PlatGetProcByOrdinal(x.mLib, 3));
        if (x.mPreload == nullptr || x.mLoad == nullptr || x.mEnd == nullptr) abort();
        return x;
    }();
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX) return 0;
    // An exact-size copy, so that any read past the file's end is caught.
    std::vector<uint8_t> file(data, data + size);
    int32_t w = 0, h = 0;
    uint8_t opaque = 0;
    const int32_t rc = Png().mPreload("fuzz.png", file.data(), static_cast<uint32_t>(size), &w, &h, &opaque);
    if (rc != kKVPngOk) return 0;
    if (w < 1 || h < 1 || w > kKVPngMaxSide || h > kKVPngMaxSide || opaque > 1) abort();
    if (int64_t{w} * h <= kMaxFuzzPixels) {
        std::vector<uint8_t> block(static_cast<size_t>(w) * 4 * static_cast<size_t>(h));
        Png().mLoad(block.data(), h, w * 4);
    }
    Png().mEnd();
    return 0;
}
