// The companion-library entries that the image codecs call, as the engine
// calls them.
#pragma once

#include <cstdint>
#include <cstdio>

// "KVPNG.DLL": ordinals 1 to 3 and the save entry bound by name.
using PngPreloadFn = int32_t (*)(const char* fileName, const uint8_t* image, uint32_t imageSize, int32_t* width,
                                 int32_t* height, uint8_t* opaque);
using PngLoadFn = int32_t (*)(uint8_t* pixels, int32_t height, int32_t stride);
using PngEndFn = void (*)();
using PngSaveFn = int32_t (*)(FILE* file, const uint8_t* pixels, int32_t width, int32_t height, uint8_t hasAlpha,
                              int32_t level);
// Answers of the preload.
constexpr int32_t kPngPreloadOk = 0;
constexpr int32_t kPngPreloadUnreadable = 101;
constexpr int32_t kPngPreloadTooLarge = 102;

// "KVSNP.DLL" "KVSnp_Uncompress" (source, length, destination, destination
// length in and out): 0 success.
using SnpUncompressFn = int32_t (*)(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t* destLength);

// "KVWBP.DLL": 2 get-info, 3 decode (exactly width x height), 4 encode (the
// output room as its last argument; the length or negative). 0 success for
// get-info and decode.
using WebpGetInfoFn = int32_t (*)(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height);
using WebpDecodeFn = int32_t (*)(const uint8_t* data, uint8_t* pixels, uint32_t size, int32_t width, int32_t height);
using WebpEncodeFn = int32_t (*)(const uint8_t* pixels, uint8_t* output, int32_t width, int32_t height, int32_t method,
                                 int32_t quality, uint32_t capacity);
