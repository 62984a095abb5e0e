// The entries of the Snappy companion library "KVSNP.DLL", bound by name.
//
// Lengths are 32-bit byte counts. The results of the three working entries
// are Snappy's status: 0 success, 1 the input is not a valid Snappy stream,
// 2 the output room is too small.
#pragma once

#include <cstdint>

constexpr int32_t kKVSnpOk = 0;
constexpr int32_t kKVSnpInvalidInput = 1;
constexpr int32_t kKVSnpBufferTooSmall = 2;

// "KVSnp_CompressedLength" (source length) -> the output room that
// "KVSnp_Compress" needs for that many bytes at worst; 0 when that room does
// not fit in 32 bits.
using KVSnpCompressedLengthFn = uint32_t (*)(uint32_t sourceLength);
// "KVSnp_Compress" (source, source length, destination, destination length
// in: the room, out: the bytes written).
using KVSnpCompressFn = int32_t (*)(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t* destLength);
// "KVSnp_UncompressedLength" (source, source length, result): the size that
// the stream announces, without decoding it.
using KVSnpUncompressedLengthFn = int32_t (*)(const uint8_t* source, uint32_t sourceLength, uint32_t* result);
// "KVSnp_Uncompress" (source, source length, destination, destination length
// in: the room, out: the bytes written). A stream that announces more than
// the room is refused with 2 before anything is written.
using KVSnpUncompressFn = int32_t (*)(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t* destLength);
