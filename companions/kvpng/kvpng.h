// The entries of the PNG companion library "KVPNG.DLL".
//
// Reading (ordinals 1 to 3, called in this order on one thread):
//   1 "KVPNG_PRELOAD" reads the header of a PNG file image and keeps the
//     decode open; the file image must stay alive until "KVPNG_END".
//   2 "KVPNG_LOAD" writes the image into the caller's pixel block: 32-bit
//     pixels, bytes blue, green, red, straight alpha, rows top-down. Every
//     PNG colour type and depth is converted (palettes and their
//     transparency, grey, 16-bit samples scaled to 8, interlaced images);
//     images without alpha get alpha 255.
//   3 "KVPNG_END" closes the decode; called whenever the preload answered 0.
// A decode belongs to the thread that opened it.
//
// Writing (by name, "KVPNG_SAVE"): writes a whole PNG into a C stdio stream
// that the caller has opened for writing in binary mode and closes itself.
#pragma once

#include <cstdint>
#include <cstdio>

// Largest width and height the engine accepts.
constexpr int32_t kKVPngMaxSide = 8192;

// Answers of "KVPNG_PRELOAD".
constexpr int32_t kKVPngOk = 0;
constexpr int32_t kKVPngFailed = 1;        // bad arguments or no memory
constexpr int32_t kKVPngUnreadable = 101;  // not a PNG, damaged or truncated
constexpr int32_t kKVPngTooLarge = 102;    // wider or taller than kKVPngMaxSide

// (file name, file image, its size in bytes, width, height, opaque): sets the
// size and opaque (1 when the image has no alpha channel and no transparency,
// else 0) and answers as above. The file name only identifies the file.
using KVPngPreloadFn = int32_t (*)(const char* fileName, const uint8_t* image, uint32_t imageSize, int32_t* width,
                                   int32_t* height, uint8_t* opaque);
// (pixel block, height, row stride in bytes): 0 when the whole image was
// written. The height must be the preloaded one and the stride at least
// width x 4. A damaged image data stream answers 1 and leaves the block
// cleared (all bytes 0).
using KVPngLoadFn = int32_t (*)(uint8_t* pixels, int32_t height, int32_t stride);
using KVPngEndFn = void (*)();
// (open stream, pixels as read above with stride width x 4, width, height,
// has alpha, compression level 0 to 9): 8-bit RGB, or RGBA when has alpha is
// non-zero. 0 when written, -1 when refused or the stream failed (part of the
// file may then have been written).
using KVPngSaveFn = int32_t (*)(FILE* file, const uint8_t* pixels, int32_t width, int32_t height, uint8_t hasAlpha,
                                int32_t level);
