// Image sequences: the file kept in memory while a layer holds it, and the
// frames decoded into the layer's own pixels by one shared decompressor.
// Every routine that sets a jump point keeps its state in the shared records
// or in plain data, so the long jump of the error exit skips nothing that
// needs cleaning; after an error the decompressor is put back to its start.
#include "codecs/image_sequence.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cg/cg_pixels.h"
#include "codecs/image_buffer.h"
#include "codecs/jpeg_support.h"
#include "codecs/sequence_mask.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/safe_math.h"
#include "objects/layer_records.h"
#include "resources/file_readers.h"
#include "shell/messages.h"

namespace {

// The shared sequence decompressor, made on the first frame of the run.
jpeg_decompress_struct s_cinfo;
JpegErrorRecord s_error;
bool s_bDecompressor = false;

LayerRecord* RecordOf(const ObjectNode* node)
{
    return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

bool EnsureDecompressor()
{
    if (s_bDecompressor) return true;
    std::memset(&s_cinfo, 0, sizeof s_cinfo);
    s_cinfo.err = JpegInitErrors(&s_error);
    if (setjmp(s_error.mJump) != 0) {
        jpeg_destroy_decompress(&s_cinfo);
        return false;
    }
    jpeg_create_decompress(&s_cinfo);
    JpegUseMemorySource(&s_cinfo);
    s_bDecompressor = true;
    return true;
}

// The frame's table entries (the file was checked when it was loaded).
uint32_t Entry(const uint8_t* table, int32_t i) { return ReadLe32(table + 4 * static_cast<size_t>(i)); }

// A frame wider or taller than any image buffer takes (after jpeg_read_header).
bool FrameTooLarge(j_decompress_ptr c)
{
    return c->image_width > static_cast<JDIMENSION>(kMaxImageSide) ||
           c->image_height > static_cast<JDIMENSION>(kMaxImageSide);
}

int32_t RunColour(LayerRecord* rec, ObjectNode* node)
{
    j_decompress_ptr c = &s_cinfo;
    if (setjmp(s_error.mJump) != 0) {
        jpeg_abort_decompress(c);
        return -1;
    }
    jpeg_read_header(c, TRUE);
    // Refused before libjpeg sizes its own buffers for the frame, the layer untouched.
    if (FrameTooLarge(c)) {
        jpeg_abort_decompress(c);
        ReportImageTooLarge(static_cast<int32_t>(c->image_width), static_cast<int32_t>(c->image_height));
        return -1;
    }
    const uint8_t kind = JpegChooseOutput(c);
    jpeg_start_decompress(c);
    const int32_t width = static_cast<int32_t>(c->output_width), height = static_cast<int32_t>(c->output_height);
    if (rec->mOwnedPixels == nullptr || width != rec->mWidth || height != rec->mHeight || width != rec->mBufferWidth ||
        height != rec->mBufferHeight) {
        MarkLayerDirty(node);
        uint32_t* block = AllocSequenceBuffer(width, height);
        if (block == nullptr) {
            jpeg_abort_decompress(c);
            return -1;
        }
        ReplaceCgPixels(rec, block, width, height);
        MarkLayerDirty(node);
    }
    JpegReadPixels(c, kind, rec->mOwnedPixels);
    jpeg_finish_decompress(c);
    jpeg_abort_decompress(c);
    return 0;
}

int32_t RunAlpha(LayerRecord* rec)
{
    j_decompress_ptr c = &s_cinfo;
    if (setjmp(s_error.mJump) != 0) {
        jpeg_abort_decompress(c);
        return -1;
    }
    jpeg_read_header(c, TRUE);
    // An image no decoder takes gives no alpha bytes either.
    if (FrameTooLarge(c)) {
        jpeg_abort_decompress(c);
        return -1;
    }
    jpeg_start_decompress(c);
    // Only a grey image gives alpha bytes; it writes only where it meets the layer.
    if (c->output_components != 1 || rec->mOwnedPixels == nullptr) {
        jpeg_abort_decompress(c);
        return 0;
    }
    const int32_t layerWidth = rec->mBufferWidth, layerHeight = rec->mBufferHeight;
    const uint32_t columns = std::min<uint32_t>(c->output_width, layerWidth > 0 ? layerWidth : 0);
    JSAMPARRAY rows = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, c->output_width + 16, 1);
    uint8_t* pixels = reinterpret_cast<uint8_t*>(rec->mOwnedPixels);
    while (c->output_scanline < c->output_height) {
        const int64_t y = c->output_scanline;
        jpeg_read_scanlines(c, rows, 1);
        if (y >= layerHeight) continue;
        uint8_t* out = pixels + static_cast<size_t>(y) * layerWidth * 4 + 3;
        for (uint32_t x = 0; x < columns; ++x) out[4 * x] = rows[0][x];
    }
    jpeg_finish_decompress(c);
    jpeg_abort_decompress(c);
    return 0;
}

// Reports a sequence file that cannot be had (after the lookup's own
// message): 104010 with the script location.
int32_t LoadFailure(const char* name)
{
    ReportScriptError(104010, 1, name);
    return -1;
}

}  // namespace

void FreeImageSequence(LayerRecord* record)
{
    if (record == nullptr || record->mSequence == nullptr) return;
    std::free(record->mSequence->mFileImage);
    std::free(record->mSequence);
    record->mSequence = nullptr;
}

int32_t CheckSequenceFile(const uint8_t* data, uint32_t size)
{
    if (data == nullptr || size < kSequenceHeaderBytes) return -1;
    const uint64_t n = ReadLe32(data + 8);
    const uint64_t tablesEnd = kSequenceHeaderBytes + 12 * n;
    if (n < 1 || tablesEnd > size) return -1;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t offset = ReadLe32(data + kSequenceHeaderBytes + 4 * i);
        const uint64_t colour = ReadLe32(data + kSequenceHeaderBytes + 4 * (n + i));
        const uint64_t alpha = ReadLe32(data + kSequenceHeaderBytes + 4 * (2 * n + i));
        // The streams lie behind the tables (unmasking never touches them) and inside the file.
        if (offset < tablesEnd || offset + colour + alpha > size) return -1;
    }
    return 0;
}

ImageSequence* MakeImageSequence(uint8_t* data, uint32_t size)
{
    ImageSequence* seq = static_cast<ImageSequence*>(std::calloc(1, sizeof(ImageSequence)));
    if (seq == nullptr) {
        std::free(data);
        return nullptr;
    }
    const int32_t n = static_cast<int32_t>(ReadLe32(data + 8));
    seq->mFrameCount = n;
    seq->mAlphaFlag = static_cast<int32_t>(ReadLe32(data + 12));
    seq->mInfo1 = static_cast<int32_t>(ReadLe32(data + 16));
    seq->mInfo2 = static_cast<int32_t>(ReadLe32(data + 20));
    seq->mInfo3 = static_cast<int32_t>(ReadLe32(data + 24));
    seq->mFileImage = data;
    seq->mFileSize = size;
    seq->mOffsets = data + kSequenceHeaderBytes;
    seq->mColourLengths = seq->mOffsets + 4 * static_cast<size_t>(n);
    seq->mAlphaLengths = seq->mColourLengths + 4 * static_cast<size_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* colour = data + Entry(seq->mOffsets, i);
        const uint32_t colourLength = Entry(seq->mColourLengths, i);
        MaskSequenceStream(colour, colourLength);
        MaskSequenceStream(colour + colourLength, Entry(seq->mAlphaLengths, i));
    }
    return seq;
}

int32_t LoadImageSequence(ObjectNode* node, const char* name)
{
    LayerRecord* rec = RecordOf(node);
    if (rec == nullptr) return -1;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (LoadFoundFile(name, &data, &size) != 0) return LoadFailure(name);
    // A file whose count, tables or streams do not fit fails as an unreadable one.
    if (CheckSequenceFile(data, size) != 0) {
        std::free(data);
        return LoadFailure(name);
    }
    FreeImageSequence(rec);
    ImageSequence* seq = MakeImageSequence(data, size);
    if (seq == nullptr) {
        ReportErrorText(100010, 1);
        return -1;
    }
    rec->mSequence = seq;
    return 0;
}

void ShowSequenceFrame(ObjectNode* node, int64_t k)
{
    LayerRecord* rec = RecordOf(node);
    if (rec == nullptr || rec->mSequence == nullptr || rec->mSequence->mFileImage == nullptr) return;
    const ImageSequence* seq = rec->mSequence;
    if (k < 0) k = 0;
    if (k > seq->mFrameCount - 1) k = seq->mFrameCount - 1;
    const int32_t i = static_cast<int32_t>(k);
    rec->mHasAlpha = seq->mAlphaFlag == 1 ? 1 : 0;
    const uint8_t* colour = seq->mFileImage + Entry(seq->mOffsets, i);
    const uint32_t colourLength = Entry(seq->mColourLengths, i);
    DecodeSequenceColour(colour, colourLength, node);
    if (seq->mAlphaFlag != 0) DecodeSequenceAlpha(colour + colourLength, Entry(seq->mAlphaLengths, i), node);
    MarkLayerDirty(node);
}

int32_t DecodeSequenceColour(const uint8_t* stream, uint32_t length, ObjectNode* node)
{
    LayerRecord* rec = RecordOf(node);
    if (rec == nullptr) return -1;
    g_pJpegSrc = stream;
    g_nJpegSrcSize = length;
    const int32_t result = EnsureDecompressor() ? RunColour(rec, node) : -2;
    g_pJpegSrc = nullptr;
    g_nJpegSrcSize = 0;
    return result;
}

int32_t DecodeSequenceAlpha(const uint8_t* stream, uint32_t length, ObjectNode* node)
{
    LayerRecord* rec = RecordOf(node);
    if (rec == nullptr) return -1;
    g_pJpegSrc = stream;
    g_nJpegSrcSize = length;
    const int32_t result = EnsureDecompressor() ? RunAlpha(rec) : -2;
    g_pJpegSrc = nullptr;
    g_nJpegSrcSize = 0;
    return result;
}

uint32_t* AllocSequenceBuffer(int32_t width, int32_t height) { return AllocImageBuffer(nullptr, width, height, ""); }
