// Writing a layer's image (mPixels, mWidth, mHeight, mHasAlpha) to a file,
// created or replaced. Every failure is shown in a box without caption.
#pragma once

#include <cstdint>

struct LayerRecord;

// "File Create Error." (BMP, JPEG), and the PNG and WebP forms that name the
// path: "[SavePNG] File Create Error.\r\n\r\n%s", "[SaveWEBP] ...".
extern const char kFileCreateErrorText[];
extern const char kPngCreateErrorText[];
extern const char kWebpCreateErrorText[];

// 24-bit bottom-up BMP. 0, or -1 when the file cannot be created.
int32_t SaveBMP(const LayerRecord* record, const char* path);
// Quality 1 to 100. 0; -1 file not created; -2 libjpeg failed (the partly
// written file is removed).
int32_t SaveJPEG(const LayerRecord* record, const char* path, int32_t quality);
// Level 0 to 9, through the PNG companion's save entry ("KVPNG_SAVE", bound
// at first use). 0; -1 file not created, no save entry or the entry failed;
// 1 when the quit has been requested after the write.
int32_t SavePNG(const LayerRecord* record, const char* path, int32_t level);
// Quality 0 to 100, or 101 for lossless coding, through the WebP companion.
// 0, also after the encode-error box (no file is then written); -1 file not
// created or no WebP companion.
int32_t SaveWEBP(const LayerRecord* record, const char* path, int32_t quality);
