// The zlib companion library. Lengths are 32-bit; results are zlib's.
#include <zlib.h>

#include <cstdint>

// Passes whole-buffer zlib compression and decompression through with 32-bit lengths, storing
// zlib's output length back whether or not the call succeeded.
#define KVZLB_EXPORT extern "C" __attribute__((visibility("default")))

KVZLB_EXPORT int32_t KVZlb_Uncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen)
{
    if (destLen == nullptr) return Z_STREAM_ERROR;
    // uLongf may be wider than 32 bits, so zlib gets a local instead of the caller's pointer.
    uLongf out = *destLen;
    int rc = uncompress(dest, &out, source, sourceLen);
    *destLen = static_cast<uint32_t>(out);
    return rc;
}

KVZLB_EXPORT int32_t KVZlb_Compress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen, int32_t level)
{
    if (destLen == nullptr) return Z_STREAM_ERROR;
    uLongf out = *destLen;
    int rc = compress2(dest, &out, source, sourceLen, level);
    *destLen = static_cast<uint32_t>(out);
    return rc;
}
