// libjpeg as the image codecs use it: a memory source over one file image
// and an error manager whose error exit long-jumps back to the caller.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

// The file image being decoded and its size; set before each decode.
extern const uint8_t* g_pJpegSrc;
extern uint32_t g_nJpegSrcSize;

// libjpeg's standard error manager with the jump buffer directly behind it,
// so the error exit finds the buffer from the error manager alone.
struct JpegErrorRecord {
    jpeg_error_mgr mMgr;
    jmp_buf mJump;
};
// Long-jumps to the record's jump buffer with the value 1.
void JpegErrorExit(j_common_ptr cinfo);
// jpeg_std_error with JpegErrorExit and no printed warnings.
jpeg_error_mgr* JpegInitErrors(JpegErrorRecord* record);
// Gives a created decompressor the memory source over g_pJpegSrc (made in
// the decompressor's own pool, freed with it). The source offers the file
// image once; past its end (a read or a skip beyond the data) it offers an
// end-of-image marker.
void JpegUseMemorySource(j_decompress_ptr cinfo);

// How a decompressor's rows become layer pixels (blue, green, red, 255).
constexpr uint8_t kJpegPixelsDirect = 0;  // colour and grey: libjpeg writes the pixels itself
constexpr uint8_t kJpegPixelsCmyk = 1;    // CMYK and YCCK: four bytes a pixel, converted to colour
constexpr uint8_t kJpegPixelsGrey = 2;    // anything else: grey from the first component
// After jpeg_read_header: sets the output colour space the image's colour
// space calls for and returns the kind of rows it gives.
uint8_t JpegChooseOutput(j_decompress_ptr cinfo);
// After jpeg_start_decompress: reads every remaining scanline into pixels,
// output width pixels a row, rows top-down.
void JpegReadPixels(j_decompress_ptr cinfo, uint8_t kind, uint32_t* pixels);
