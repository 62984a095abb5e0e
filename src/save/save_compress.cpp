// Compression of save records through the companion libraries: Snappy
// ("KVSNP.DLL", bound by name at start-up) and zlib ("KVZLB.DLL").
#include <cstdint>
#include <cstdlib>

#include "resources/zlib_link.h"
#include "save/save_data.h"
#include "save/save_texts.h"
#include "shell/messages.h"
#include "shell/startup.h"

uint8_t g_bSnappyImageRecords = 0;
uint8_t g_bSnappySlotBlock = 0;

namespace {

// The Snappy entries: lengths are 32-bit, results 0 for success.
using SnpCompressedLengthFn = uint32_t (*)(uint32_t sourceLength);
using SnpCompressFn = int32_t (*)(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t* destLength);
using SnpUncompressFn = int32_t (*)(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t* destLength);
using SnpUncompressedLengthFn = int32_t (*)(const uint8_t* source, uint32_t sourceLength, uint32_t* result);

// The output of a zlib trial decompression; more than this is allocated only
// for a stream that fills it.
constexpr uint32_t kZlibTrialBytes = 65536;
// zlib's result when the output is full and the stream goes on.
constexpr int32_t kZlibBufferFull = -5;

// zlib's own bound for compress2 (deflate's stored blocks plus the wrapper).
int64_t ZlibBound(int64_t raw) { return raw + (raw >> 12) + (raw >> 14) + (raw >> 25) + 13; }

}  // namespace

int32_t RecordMethod(uint8_t kind)
{
    if (g_bSnappyVarRecords == 0) return kMethodZlib;
    if (kind == kRecordImage && g_bSnappyImageRecords == 0) return kMethodZlib;
    return kMethodSnappy;
}

int32_t SlotBlockMethod() { return g_bSnappySlotBlock != 0 ? kMethodSnappy : kMethodZlib; }

int64_t CompressionRoom(int32_t method, int64_t raw)
{
    if (raw < 0 || raw > UINT32_MAX) return -1;
    // The format's rule is raw x 12 / 10; no compressor gets less than its worst case.
    int64_t room = raw * 12 / 10;
    if (method == kMethodZlib) {
        const int64_t bound = ZlibBound(raw);
        if (bound > room) room = bound;
    } else {
        auto length = reinterpret_cast<SnpCompressedLengthFn>(g_pfnSnpCompressedLength);
        if (!length) return -1;
        const uint32_t bound = length(static_cast<uint32_t>(raw));
        if (bound == 0) return -1;
        room = bound;
    }
    return room > UINT32_MAX ? -1 : room;
}

int32_t CompressBytes(int32_t method, int32_t level, const uint8_t* in, int64_t length, uint8_t* out, int64_t room,
                      uint32_t* outLength)
{
    if (length < 0 || length > UINT32_MAX || room < 0) return -1;
    uint32_t n = room > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(room);
    int32_t rc;
    if (method == kMethodZlib) {
        if (!g_pfnZCompress2) return -1;
        rc = g_pfnZCompress2(out, &n, in, static_cast<uint32_t>(length), level);
    } else {
        auto compress = reinterpret_cast<SnpCompressFn>(g_pfnSnpCompress);
        if (!compress) return -1;
        rc = compress(in, static_cast<uint32_t>(length), out, &n);
    }
    if (rc != 0 || n > room) return -1;
    *outLength = n;
    return 0;
}

int32_t UncompressBytes(int32_t method, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t outLength)
{
    uint32_t n = outLength;
    int32_t rc = -1;
    if (method == kMethodZlib) {
        if (g_pfnZUncompress) rc = g_pfnZUncompress(out, &n, in, length);
    } else {
        auto uncompress = reinterpret_cast<SnpUncompressFn>(g_pfnSnpUncompress);
        if (uncompress) rc = uncompress(in, length, out, &n);
    }
    return (rc == 0 && n == outLength) ? 0 : -1;
}

bool RawSizeFits(int64_t raw, int64_t limit, int32_t method, int64_t stored)
{
    if (raw < 0 || raw > limit || stored < 0) return false;
    if (raw == 0) return true;
    if (method == kMethodZlib) return stored > kZlibWrapperBytes && raw <= kMaxZlibRatio * (stored - kZlibWrapperBytes);
    return raw * kSnappyCopyBytes <= kSnappyCopyLength * stored;
}

bool StreamCanProduce(int32_t method, const uint8_t* in, uint32_t length, uint32_t raw)
{
    if (method == kMethodZlib) {
        // A trial into a small buffer of this call's own: a stream that ends
        // or breaks within it cannot give more; only one that fills it is
        // given the room.
        if (raw <= kZlibTrialBytes || !g_pfnZUncompress) return true;
        uint8_t* trial = static_cast<uint8_t*>(std::malloc(kZlibTrialBytes));
        if (trial == nullptr) return true;   // the decompression itself decides
        uint32_t n = kZlibTrialBytes;
        const bool fills = g_pfnZUncompress(trial, &n, in, length) == kZlibBufferFull;
        std::free(trial);
        return fills;
    }
    auto announced = reinterpret_cast<SnpUncompressedLengthFn>(g_pfnSnpUncompressedLength);
    if (!announced) return true;   // the decompression itself decides
    uint32_t n = 0;
    return announced(in, length, &n) == 0 && n == raw;
}

int32_t ReportUncompressFailure(int32_t method)
{
    ShowMessageBox(nullptr, method == kMethodZlib ? "Uncompress Error." : "Snp Uncompress Error.");
    return -1;
}

int32_t DecompressRecord(const uint8_t* stored, uint32_t storedLength, uint8_t* out, uint32_t outLength, int32_t method)
{
    if (UncompressBytes(method, stored, storedLength, out, outLength) == 0) return 0;
    return ReportUncompressFailure(method);
}
