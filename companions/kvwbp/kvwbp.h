// The entries of the WebP companion library "KVWBP.DLL", bound by ordinal.
//
// Pixels are the engine's: 32-bit, bytes blue, green, red, straight alpha,
// rows top-down of width x 4 bytes.
#pragma once

#include <cstdint>

// Largest width and height the entries take or give.
constexpr int32_t kKVWbpMaxSide = 16383;

constexpr int32_t kKVWbpOk = 0;
constexpr int32_t kKVWbpFailed = -1;        // bad arguments, not WebP, damaged data
constexpr int32_t kKVWbpWrongSize = -2;     // the image is not the size asked for
constexpr int32_t kKVWbpNoRoom = -3;        // the encoded image does not fit the output room

// 1 "KVWBP_Version": libwebp's decoder version (0xMMmmpp).
using KVWbpVersionFn = int32_t (*)();
// 2 "KVWBP_GetInfo" (data, size, width, height): the image size of a WebP
// file image; 0, or kKVWbpFailed.
using KVWbpGetInfoFn = int32_t (*)(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height);
// 3 "KVWBP_Decode" (data, pixels, size, width, height): decodes into exactly
// width x height x 4 bytes; an image of another size is refused
// (kKVWbpWrongSize) without writing. 0, or negative.
using KVWbpDecodeFn = int32_t (*)(const uint8_t* data, uint8_t* pixels, uint32_t size, int32_t width, int32_t height);
// 4 "KVWBP_Encode" (pixels, output, width, height, method 0-6, quality 0-100
// or -1 for lossless coding that keeps the exact colours of transparent
// pixels, output room in bytes): the alpha channel is kept. The encoded
// length, or negative (kKVWbpNoRoom when it does not fit).
using KVWbpEncodeFn = int32_t (*)(const uint8_t* pixels, uint8_t* output, int32_t width, int32_t height, int32_t method,
                                  int32_t quality, uint32_t capacity);
