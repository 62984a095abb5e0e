// The Snappy companion library.
#include "kvsnp.h"

#include <snappy-c.h>

#include <cstddef>
#include <cstdint>

// Wraps Snappy's C interface for callers with 32-bit lengths. Each entry checks its pointers,
// widens the length to size_t for Snappy and narrows the result only on success, so a failed call
// leaves the caller's length or result as it was. No state is kept between calls.
#define KVSNP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Any status other than success or lack of room is reported as invalid input.
int32_t StatusCode(snappy_status s)
{
    switch (s) {
    case SNAPPY_OK: return kKVSnpOk;
    case SNAPPY_BUFFER_TOO_SMALL: return kKVSnpBufferTooSmall;
    default: return kKVSnpInvalidInput;
    }
}

// A null pointer stands for no bytes only when the length is 0.
const char* Bytes(const uint8_t* p)
{
    // Gives Snappy a non-null address even for empty input; the byte itself is not part of the
    // data.
    static const char kEmpty[1] = {0};
    return p != nullptr ? reinterpret_cast<const char*>(p) : kEmpty;
}

}  // namespace

KVSNP_EXPORT uint32_t KVSnp_CompressedLength(uint32_t sourceLength)
{
    const size_t room = snappy_max_compressed_length(sourceLength);
    // The worst case is larger than the source, so lengths close to the 32-bit limit give 0
    // instead of a truncated room.
    return room > UINT32_MAX ? 0 : static_cast<uint32_t>(room);
}

KVSNP_EXPORT int32_t KVSnp_Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t* destLength)
{
    if (destLength == nullptr || dest == nullptr || (source == nullptr && sourceLength != 0)) return kKVSnpInvalidInput;
    // Snappy asks for its worst-case room (KVSnp_CompressedLength) whatever
    // the data turn out to need.
    size_t out = *destLength;
    const snappy_status s = snappy_compress(Bytes(source), sourceLength, reinterpret_cast<char*>(dest), &out);
    if (s != SNAPPY_OK) return StatusCode(s);
    *destLength = static_cast<uint32_t>(out);
    return kKVSnpOk;
}

KVSNP_EXPORT int32_t KVSnp_UncompressedLength(const uint8_t* source, uint32_t sourceLength, uint32_t* result)
{
    if (result == nullptr || (source == nullptr && sourceLength != 0)) return kKVSnpInvalidInput;
    size_t n = 0;
    const snappy_status s = snappy_uncompressed_length(Bytes(source), sourceLength, &n);
    if (s != SNAPPY_OK) return StatusCode(s);
    // Refuses a size that the 32-bit result could not hold.
    if (n > UINT32_MAX) return kKVSnpInvalidInput;
    *result = static_cast<uint32_t>(n);
    return kKVSnpOk;
}

KVSNP_EXPORT int32_t KVSnp_Uncompress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t* destLength)
{
    // A null destination is not refused yet, because a stream that announces 0 bytes needs no
    // room.
    if (destLength == nullptr || (source == nullptr && sourceLength != 0)) return kKVSnpInvalidInput;
    size_t announced = 0;
    snappy_status s = snappy_uncompressed_length(Bytes(source), sourceLength, &announced);
    if (s != SNAPPY_OK) return StatusCode(s);
    // Checked before decoding: a stream announcing 500 bytes for a room of 400 leaves the
    // destination untouched.
    if (announced > *destLength) return kKVSnpBufferTooSmall;
    char sink[1];
    if (dest == nullptr) {
        if (announced != 0) return kKVSnpInvalidInput;
        // Only reached for empty output; the local byte just supplies a non-null address.
        dest = reinterpret_cast<uint8_t*>(sink);
    }
    size_t out = *destLength;
    s = snappy_uncompress(Bytes(source), sourceLength, reinterpret_cast<char*>(dest), &out);
    if (s != SNAPPY_OK) return StatusCode(s);
    *destLength = static_cast<uint32_t>(out);
    return kKVSnpOk;
}
