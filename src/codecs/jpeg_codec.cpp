// JPEG through libjpeg: decoding a file image into a layer and writing a
// layer as a JPEG file. The routines that set a jump point hold only plain
// data, so the long jump of the error exit skips nothing that needs cleaning.
#include "codecs/jpeg_support.h"

#include <cstdlib>
#include <cstring>

#include "codecs/image_buffer.h"
#include "codecs/image_load.h"
#include "codecs/image_writers.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "platform/file.h"
#include "platform/file_stream.h"
#include "shell/messages.h"

const uint8_t* g_pJpegSrc = nullptr;
uint32_t g_nJpegSrcSize = 0;

namespace {

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

struct JpegMemorySource {
    jpeg_source_mgr mPub;
    uint8_t mOffered;  // the file image has been handed to libjpeg
};

void JpegInitSource(j_decompress_ptr cinfo)
{
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    src->mPub.next_input_byte = g_pJpegSrc;
    src->mPub.bytes_in_buffer = 0;
    src->mOffered = 0;
}

boolean JpegFillInput(j_decompress_ptr cinfo)
{
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    if (src->mOffered == 0 && g_pJpegSrc != nullptr && g_nJpegSrcSize != 0) {
        src->mPub.next_input_byte = g_pJpegSrc;
        src->mPub.bytes_in_buffer = g_nJpegSrcSize;
    } else {
        // Everything has been read: the data ends here.
        src->mPub.next_input_byte = kEndOfImage;
        src->mPub.bytes_in_buffer = sizeof kEndOfImage;
    }
    src->mOffered = 1;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count)
{
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    if (count <= 0) return;
    while (static_cast<size_t>(count) > src->mPub.bytes_in_buffer) {
        if (src->mOffered != 0) {
            // A skip past the end of the data stops there.
            src->mPub.next_input_byte += src->mPub.bytes_in_buffer;
            src->mPub.bytes_in_buffer = 0;
            return;
        }
        count -= static_cast<long>(src->mPub.bytes_in_buffer);
        JpegFillInput(cinfo);
    }
    src->mPub.next_input_byte += count;
    src->mPub.bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTermSource(j_decompress_ptr) {}

void JpegQuietMessage(j_common_ptr) {}

// CMYK as libjpeg gives it (inverted in Adobe files) to blue, green, red, 255.
uint32_t CmykPixel(const JSAMPLE* p, bool inverted)
{
    uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

int32_t RunJpegDecode(LayerRecord* record, const char* name)
{
    jpeg_decompress_struct cinfo;
    JpegErrorRecord err;
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = JpegInitErrors(&err);
    if (setjmp(err.mJump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return -2;
    }
    jpeg_create_decompress(&cinfo);
    JpegUseMemorySource(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    // Refused before libjpeg sizes its own buffers for the image.
    if (cinfo.image_width > static_cast<JDIMENSION>(kMaxImageSide) ||
        cinfo.image_height > static_cast<JDIMENSION>(kMaxImageSide)) {
        jpeg_destroy_decompress(&cinfo);
        ReportScriptError(100091, 1, name);
        return -3;
    }
    const uint8_t kind = JpegChooseOutput(&cinfo);
    jpeg_start_decompress(&cinfo);
    const int32_t width = static_cast<int32_t>(cinfo.output_width);
    const int32_t height = static_cast<int32_t>(cinfo.output_height);
    if (cinfo.output_width > static_cast<JDIMENSION>(kMaxImageSide) ||
        cinfo.output_height > static_cast<JDIMENSION>(kMaxImageSide)) {
        jpeg_destroy_decompress(&cinfo);
        ReportScriptError(100091, 1, name);
        return -3;
    }
    uint32_t* block = AllocRecordImage(record, width, height, name);
    if (block == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return -3;
    }
    JpegReadPixels(&cinfo, kind, block);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

// A file that could not be written whole or put in place: the writer's box
// (as for one that cannot be created), -1.
int32_t JpegFileFailed()
{
    ShowMessageBox(nullptr, kFileCreateErrorText);
    return -1;
}

// The compressor's half of SaveJPEG. The file, written beside its name, is
// ended here: put in place, or dropped when libjpeg fails (the old file then
// stays). libjpeg's own errors are not shown; a write that failed under it
// is the file's failure.
int32_t RunJpegEncode(const LayerRecord* record, FILE* file, int32_t quality)
{
    jpeg_compress_struct cinfo;
    JpegErrorRecord err;
    uint8_t* volatile row = nullptr;
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = JpegInitErrors(&err);
    if (setjmp(err.mJump) != 0) {
        free(row);
        jpeg_destroy_compress(&cinfo);
        const bool writeFailed = PlatWriteStreamFailed(file);
        PlatDiscardWriteStream(file);
        return writeFailed ? JpegFileFailed() : -2;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(record->mWidth > 0 ? record->mWidth : 0);
    cinfo.image_height = static_cast<JDIMENSION>(record->mHeight > 0 ? record->mHeight : 0);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t width = cinfo.image_width;
    row = static_cast<uint8_t*>(malloc(width * 3 + 1));
    if (row == nullptr || record->mPixels == nullptr) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* in = reinterpret_cast<const uint8_t*>(record->mPixels + cinfo.next_scanline * width);
        uint8_t* out = row;
        for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    free(row);
    jpeg_destroy_compress(&cinfo);
    return PlatCommitWriteStream(file) ? 0 : JpegFileFailed();
}

}  // namespace

void JpegErrorExit(j_common_ptr cinfo)
{
    JpegErrorRecord* record = reinterpret_cast<JpegErrorRecord*>(cinfo->err);
    longjmp(record->mJump, 1);
}

jpeg_error_mgr* JpegInitErrors(JpegErrorRecord* record)
{
    jpeg_error_mgr* mgr = jpeg_std_error(&record->mMgr);
    mgr->error_exit = JpegErrorExit;
    mgr->output_message = JpegQuietMessage;
    return mgr;
}

uint8_t JpegChooseOutput(j_decompress_ptr cinfo)
{
    const J_COLOR_SPACE space = cinfo->jpeg_color_space;
    if (space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB) {
        cinfo->out_color_space = JCS_EXT_BGRA;
        return kJpegPixelsDirect;
    }
    if (space == JCS_CMYK || space == JCS_YCCK) {
        cinfo->out_color_space = JCS_CMYK;
        return kJpegPixelsCmyk;
    }
    return kJpegPixelsGrey;
}

void JpegReadPixels(j_decompress_ptr cinfo, uint8_t kind, uint32_t* pixels)
{
    const size_t width = cinfo->output_width;
    if (kind == kJpegPixelsDirect) {
        while (cinfo->output_scanline < cinfo->output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + cinfo->output_scanline * width);
            jpeg_read_scanlines(cinfo, &row, 1);
        }
        return;
    }
    const uint32_t components = static_cast<uint32_t>(cinfo->output_components);
    JSAMPARRAY rows = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                  cinfo->output_width * components + 16, 1);
    const bool cmyk = kind == kJpegPixelsCmyk && components == 4;
    const bool inverted = cinfo->saw_Adobe_marker != 0;
    while (cinfo->output_scanline < cinfo->output_height) {
        uint32_t* out = pixels + cinfo->output_scanline * width;
        jpeg_read_scanlines(cinfo, rows, 1);
        const JSAMPLE* in = rows[0];
        for (size_t x = 0; x < width; ++x, in += components)
            out[x] = cmyk ? CmykPixel(in, inverted) : 0xFF000000u + in[0] * 0x010101u;
    }
}

void JpegUseMemorySource(j_decompress_ptr cinfo)
{
    JpegMemorySource* src = static_cast<JpegMemorySource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
    src->mPub.init_source = JpegInitSource;
    src->mPub.fill_input_buffer = JpegFillInput;
    src->mPub.skip_input_data = JpegSkipInput;
    src->mPub.resync_to_restart = jpeg_resync_to_restart;
    src->mPub.term_source = JpegTermSource;
    src->mPub.next_input_byte = nullptr;
    src->mPub.bytes_in_buffer = 0;
    src->mOffered = 0;
    cinfo->src = &src->mPub;
}

int32_t DecodeJpeg(FileLookup* lookup, LayerRecord* record, const char* name)
{
    if (ReadImageFile(lookup, name) != 0) return -1;
    g_pJpegSrc = lookup->mpData;
    g_nJpegSrcSize = lookup->mSize;
    const int32_t result = RunJpegDecode(record, name);
    g_pJpegSrc = nullptr;
    g_nJpegSrcSize = 0;
    FreeImageFile(lookup);
    return result;
}

int32_t SaveJPEG(const LayerRecord* record, const char* path, int32_t quality)
{
    FILE* file = PlatOpenWriteStream(path);
    if (file == nullptr) {
        ShowMessageBox(nullptr, kFileCreateErrorText);
        return -1;
    }
    return RunJpegEncode(record, file, quality);
}
