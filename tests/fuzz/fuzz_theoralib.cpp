// Ogg Theora files through the Theora companion library as the engine uses
// it: the movie side's page, header and first-frame reading, and the sound
// side's header reading, over an exact-size copy of the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../../companions/theoralib/theoralib.h"
#include "platform/library.h"
#include "support/theoralib_entries.h"

namespace {

// Keeps each input quick: larger pictures are announced but not decoded.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 18;

// The library and the entries fuzzed; all must be there.
const TheoraEntries& Lib()
{
    static const TheoraEntries& e = [] () -> const TheoraEntries& {
        setenv("KAVREN_PLATFORM", "headless", 1);
        const TheoraEntries& x = TheoraLib();
        if (!x.mLib || !x.mCreate || !x.mFree || !x.mSetVRevers || !x.mLoad || !x.mDecode || !x.mTotalFrame ||
            !x.mSoundCreate || !x.mSoundFree || !x.mSoundLoad)
            abort();
        return x;
    }();
    return e;
}

std::vector<uint8_t>* g_pFile = nullptr;
std::vector<uint8_t> g_frame;
int32_t g_width = 0, g_height = 0;

int64_t Read(void* image, void* dst, int64_t offset, int64_t length)
{
    const auto* f = static_cast<const std::vector<uint8_t>*>(image);
    const int64_t size = static_cast<int64_t>(f->size());
    if (offset < 0 || length < 0 || offset >= size) return 0;
    const int64_t n = length < size - offset ? length : size - offset;
    std::memcpy(dst, f->data() + offset, static_cast<size_t>(n));
    return n;
}
int64_t Size() { return static_cast<int64_t>(g_pFile->size()); }
uint8_t* Row(void*, int32_t row)
{
    if (row < 0 || row >= g_height) abort();  // rows only inside the announced picture
    return g_frame.data() + static_cast<int64_t>(row) * g_width * 4;
}
int32_t Resize(void*, int32_t w, int32_t h)
{
    if (w < 1 || h < 1 || w > kTheoraLibMaxSide || h > kTheoraLibMaxSide) abort();
    if (int64_t{w} * h > kMaxFuzzPixels) return -1;
    g_width = w;
    g_height = h;
    g_frame.assign(static_cast<size_t>(w) * h * 4, 0);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    g_pFile = &file;
    g_width = g_height = 0;
    void* m = Lib().mCreate();
    Lib().mSetVRevers(m, 1);
    if (Lib().mLoad(m, &file, Read, Size, nullptr, Row, Resize, 0) == kTheoraLibOk && Lib().mTotalFrame(m) > 0) {
        Lib().mDecode(m, 0);
        Lib().mDecode(m, 1);
        Lib().mDecode(m, 0);
    }
    Lib().mFree(m);
    void* s = Lib().mSoundCreate();
    Lib().mSoundLoad(s, &file, Read, Size);
    Lib().mSoundFree(s);
    return 0;
}
