#include "images/image_files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unordered_map>

extern "C" {
#include <jpeglib.h>
}
#include <png.h>
#include <snappy-c.h>
#include <webp/encode.h>
#include <zlib.h>

#include "images/bmp_header.h"
#include "kvbin/byte_writer.h"

void ApplyOverrides(std::vector<uint8_t>* bytes, const FieldOverrides& overrides)
{
    for (const auto& [offset, value] : overrides) {
        if (static_cast<size_t>(offset) + 4 > bytes->size()) bytes->resize(static_cast<size_t>(offset) + 4, 0);
        for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// ---------------------------------------------------------------------------
// BMP

std::vector<uint8_t> WriteBmp(int32_t width, int32_t height, const std::vector<uint32_t>& pixels, const BmpOptions& o)
{
    const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    const uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
    uint64_t stride = 0;
    switch (o.mBits) {
    case 1: stride = (w + 31) / 32 * 4; break;
    case 4: stride = (w + 7) / 8 * 4; break;
    case 8: stride = (w + 3) & ~3ull; break;
    case 16: stride = (w * 2 + 3) & ~3ull; break;
    case 24: stride = (w * 3 + 3) & ~3ull; break;
    default: stride = w * 4; break;
    }
    const uint32_t paletteBytes = static_cast<uint32_t>(o.mPalette.size() * 4);
    const uint32_t pixelOffset = 54 + paletteBytes;
    ByteWriter b;
    b.Text("BM");
    b.U32(static_cast<uint32_t>(pixelOffset + stride * h));
    b.U32(0);
    b.U32(pixelOffset);
    b.U32(40);
    b.I32(width);
    b.I32(o.mTopDown ? -height : height);
    b.U16(1);
    b.U16(static_cast<uint32_t>(o.mBits));
    b.U32(o.mCompression);
    b.U32(static_cast<uint32_t>(stride * h));
    b.U32(2835);
    b.U32(2835);
    b.U32(o.mColoursUsed >= 0 ? static_cast<uint32_t>(o.mColoursUsed) : static_cast<uint32_t>(o.mPalette.size()));
    b.U32(0);
    for (uint32_t c : o.mPalette) b.U32(c & 0x00FFFFFFu);
    for (uint64_t i = 0; i < h; ++i) {
        const uint64_t y = o.mTopDown ? i : h - 1 - i;
        std::vector<uint8_t> row(stride, 0);
        for (uint64_t x = 0; x < w; ++x) {
            const uint32_t v = y * w + x < pixels.size() ? pixels[y * w + x] : 0;
            switch (o.mBits) {
            case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 == 0 ? 4 : 0)); break;
            case 8: row[x] = static_cast<uint8_t>(v); break;
            case 16: {
                const uint32_t r5 = (v >> 19) & 31, g5 = (v >> 11) & 31, b5 = (v >> 3) & 31;
                const uint32_t p = r5 << 10 | g5 << 5 | b5;
                row[2 * x] = static_cast<uint8_t>(p);
                row[2 * x + 1] = static_cast<uint8_t>(p >> 8);
                break;
            }
            case 24:
                for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<uint8_t>(v >> (8 * k));
                break;
            default:
                for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<uint8_t>(v >> (8 * k));
                break;
            }
        }
        b.Bytes(row);
    }
    ApplyOverrides(&b.mBytes, o.mOverrides);
    return b.mBytes;
}

// ---------------------------------------------------------------------------
// GIF

namespace {

// LZW codes packed least significant bit first into 255-byte sub-blocks.
struct LzwWriter {
    std::vector<uint8_t> mPacked;
    uint32_t mBits = 0;
    int32_t mCount = 0;
    void Code(uint32_t code, int32_t width)
    {
        mBits |= code << mCount;
        mCount += width;
        while (mCount >= 8) {
            mPacked.push_back(static_cast<uint8_t>(mBits));
            mBits >>= 8;
            mCount -= 8;
        }
    }
    void Flush()
    {
        if (mCount > 0) mPacked.push_back(static_cast<uint8_t>(mBits));
        mBits = 0;
        mCount = 0;
    }
};

std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indexes, int32_t minCodeSize, int32_t clearEvery)
{
    const uint32_t clear = 1u << minCodeSize;
    const uint32_t end = clear + 1;
    LzwWriter out;
    std::unordered_map<uint32_t, uint32_t> dict;
    uint32_t next = clear + 2;
    int32_t width = minCodeSize + 1;
    auto reset = [&] {
        dict.clear();
        next = clear + 2;
        width = minCodeSize + 1;
    };
    // Writes a code; the reader then makes a table entry (when the table has
    // room), and widens its codes once that entry passes the width's limit.
    auto emit = [&](uint32_t code, bool addKey, uint32_t key) {
        out.Code(code, width);
        if (next < 4096) {
            if (addKey) dict[key] = next;
            ++next;
            if (next > (1u << width) && width < 12) ++width;
        } else {
            out.Code(clear, width);
            reset();
        }
    };
    out.Code(clear, width);
    int64_t prefix = -1;
    for (size_t i = 0; i < indexes.size(); ++i) {
        const uint32_t k = indexes[i] & (clear - 1);
        if (clearEvery > 0 && i > 0 && i % static_cast<size_t>(clearEvery) == 0) {
            if (prefix >= 0) emit(static_cast<uint32_t>(prefix), false, 0);
            out.Code(clear, width);
            reset();
            prefix = -1;
        }
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        const uint32_t key = static_cast<uint32_t>(prefix) << 8 | k;
        auto it = dict.find(key);
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        emit(static_cast<uint32_t>(prefix), true, key);
        prefix = k;
    }
    if (prefix >= 0) emit(static_cast<uint32_t>(prefix), false, 0);
    out.Code(end, width);
    out.Flush();
    std::vector<uint8_t> blocks;
    for (size_t at = 0; at < out.mPacked.size(); at += 255) {
        const size_t n = std::min<size_t>(255, out.mPacked.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), out.mPacked.begin() + static_cast<ptrdiff_t>(at),
                      out.mPacked.begin() + static_cast<ptrdiff_t>(at + n));
    }
    blocks.push_back(0);
    return blocks;
}

// The size field of a colour table: 2^(field + 1) entries hold the palette.
uint32_t TableField(size_t entries)
{
    uint32_t f = 0;
    while ((2u << f) < entries && f < 7) ++f;
    return f;
}

void WriteTable(ByteWriter* b, const std::vector<uint32_t>& palette)
{
    const uint32_t n = 2u << TableField(palette.size());
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = i < palette.size() ? palette[i] : 0;
        b->U8(c >> 16);
        b->U8(c >> 8);
        b->U8(c);
    }
}

void WriteSubBlocks(ByteWriter* b, const std::string& text)
{
    for (size_t at = 0; at < text.size(); at += 255) {
        const size_t n = std::min<size_t>(255, text.size() - at);
        b->U8(static_cast<uint32_t>(n));
        b->Bytes(text.data() + at, n);
    }
    b->U8(0);
}

}  // namespace

std::vector<uint8_t> WriteGif(const GifFileDesc& gif)
{
    ByteWriter b;
    b.Bytes(gif.mSignature, 6);
    b.U16(static_cast<uint32_t>(gif.mScreenWidth));
    b.U16(static_cast<uint32_t>(gif.mScreenHeight));
    const bool global = !gif.mGlobalPalette.empty();
    b.U8((global ? 0x80u | TableField(gif.mGlobalPalette.size()) : 0u) | 0x70u);
    b.U8(0);
    b.U8(0);
    if (global) WriteTable(&b, gif.mGlobalPalette);
    if (gif.mLoopCount >= 0) {
        b.U8(0x21);
        b.U8(0xFF);
        b.U8(11);
        b.Text("NETSCAPE2.0");
        b.U8(3);
        b.U8(1);
        b.U16(static_cast<uint32_t>(gif.mLoopCount));
        b.U8(0);
    }
    if (!gif.mComment.empty()) {
        b.U8(0x21);
        b.U8(0xFE);
        WriteSubBlocks(&b, gif.mComment);
    }
    for (const GifImageDesc& f : gif.mFrames) {
        if (f.mTransparentIndex >= 0 || f.mDelay > 0 || f.mDisposal > 0) {
            b.U8(0x21);
            b.U8(0xF9);
            b.U8(4);
            b.U8(static_cast<uint32_t>((f.mDisposal & 7) << 2 | (f.mTransparentIndex >= 0 ? 1 : 0)));
            b.U16(static_cast<uint32_t>(f.mDelay));
            b.U8(static_cast<uint32_t>(f.mTransparentIndex >= 0 ? f.mTransparentIndex : 0));
            b.U8(0);
        }
        b.U8(0x2C);
        b.U16(static_cast<uint32_t>(f.mLeft));
        b.U16(static_cast<uint32_t>(f.mTop));
        b.U16(static_cast<uint32_t>(f.mWidth));
        b.U16(static_cast<uint32_t>(f.mHeight));
        const bool local = !f.mLocalPalette.empty();
        b.U8((local ? 0x80u | TableField(f.mLocalPalette.size()) : 0u) | (f.mInterlaced ? 0x40u : 0u));
        if (local) WriteTable(&b, f.mLocalPalette);
        const std::vector<uint32_t>& palette = local ? f.mLocalPalette : gif.mGlobalPalette;
        int32_t minCodeSize = f.mMinCodeSize;
        if (minCodeSize == 0) minCodeSize = static_cast<int32_t>(TableField(palette.size())) + 1;
        if (minCodeSize < 2) minCodeSize = 2;
        b.U8(static_cast<uint32_t>(minCodeSize));
        if (minCodeSize > 11) {
            // No reader's table holds such codes: a token data block.
            b.U8(1);
            b.U8(0);
            b.U8(0);
            continue;
        }
        std::vector<uint8_t> order;
        const size_t w = static_cast<size_t>(f.mWidth);
        if (!f.mInterlaced) {
            order = f.mIndexes;
        } else {
            static const int32_t kStart[4] = {0, 4, 2, 1};
            static const int32_t kStep[4] = {8, 8, 4, 2};
            for (int32_t pass = 0; pass < 4; ++pass)
                for (int32_t y = kStart[pass]; y < f.mHeight; y += kStep[pass])
                    order.insert(order.end(), f.mIndexes.begin() + static_cast<ptrdiff_t>(y * w),
                                 f.mIndexes.begin() + static_cast<ptrdiff_t>((y + 1) * w));
        }
        b.Bytes(LzwEncode(order, minCodeSize, f.mClearEvery));
    }
    if (gif.mTrailer) b.U8(0x3B);
    return b.mBytes;
}

// ---------------------------------------------------------------------------
// kcg

namespace {

bool PackBlock(uint32_t compression, const uint8_t* data, uint32_t bytes, int32_t width, int32_t rows,
               std::vector<uint8_t>* out)
{
    out->clear();
    if (bytes == 0) return true;
    switch (compression) {
    case 0: out->assign(data, data + bytes); return true;
    case 1: {
        uLongf room = compressBound(bytes);
        out->resize(room);
        if (compress2(out->data(), &room, data, bytes, 9) != Z_OK) return false;
        out->resize(room);
        return true;
    }
    case 2: {
        size_t room = snappy_max_compressed_length(bytes);
        out->resize(room);
        if (snappy_compress(reinterpret_cast<const char*>(data), bytes, reinterpret_cast<char*>(out->data()), &room) !=
            SNAPPY_OK)
            return false;
        out->resize(room);
        return true;
    }
    default: {
        RgbaImage block;
        block.mWidth = width;
        block.mHeight = rows;
        block.mPixels.resize(static_cast<size_t>(bytes) / 4);
        memcpy(block.mPixels.data(), data, bytes);
        *out = WriteWebp(block, -1);
        return !out->empty();
    }
    }
}

}  // namespace

std::vector<uint8_t> WriteKcg(const RgbaImage& image, const KcgOptions& o)
{
    const int32_t split = o.mSplitRow >= 0 && o.mSplitRow <= image.mHeight ? o.mSplitRow : image.mHeight / 2;
    const uint32_t rowBytes = static_cast<uint32_t>(image.mWidth) * 4;
    const uint32_t unpacked1 = rowBytes * static_cast<uint32_t>(split);
    const uint32_t unpacked2 = rowBytes * static_cast<uint32_t>(image.mHeight - split);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(image.mPixels.data());
    std::vector<uint8_t> block1, block2;
    if (!PackBlock(o.mCompression, pixels, unpacked1, image.mWidth, split, &block1) ||
        !PackBlock(o.mCompression, pixels + unpacked1, unpacked2, image.mWidth, image.mHeight - split, &block2))
        return {};
    ByteWriter b;
    b.Bytes("KCG", 4);
    b.I32(image.mWidth);
    b.I32(image.mHeight);
    b.U32(0);
    b.U32(o.mCompression);
    b.Zeros(12);
    b.U32(unpacked1);
    b.U32(static_cast<uint32_t>(block1.size()));
    b.Zeros(8);
    b.U32(unpacked2);
    b.U32(static_cast<uint32_t>(block2.size()));
    b.Bytes(block1);
    b.Bytes(block2);
    ApplyOverrides(&b.mBytes, o.mOverrides);
    return b.mBytes;
}

// ---------------------------------------------------------------------------
// JPEG, PNG and WebP through their libraries

namespace {

struct JpegFailure {
    jpeg_error_mgr mMgr;
    jmp_buf mJump;
};

void JpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->mJump, 1); }

// The compressor over rows already converted (components bytes a pixel).
bool CompressJpeg(const uint8_t* rows, int32_t width, int32_t height, int32_t components, const JpegOptions& o,
                  unsigned char** out, unsigned long* outSize)
{
    jpeg_compress_struct cinfo;
    JpegFailure err;
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mMgr);
    err.mMgr.error_exit = JpegFail;
    if (setjmp(err.mJump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.mQuality, TRUE);
    if (components == 3) {
        const int32_t h = o.mSampling == 1 ? 1 : 2;
        const int32_t v = o.mSampling == 2 ? 2 : 1;
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = v;
    }
    if (o.mRestartRows > 0) cinfo.restart_in_rows = o.mRestartRows;
    if (o.mProgressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + static_cast<size_t>(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

struct PngSink {
    std::vector<uint8_t>* mOut;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->mOut->insert(sink->mOut->end(), data, data + length);
}
void PngFlush(png_structp) {}

bool CompressPng(const uint8_t* rows, int32_t width, int32_t height, bool withAlpha, int32_t level, bool interlaced,
                 PngSink* sink)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, PngWrite, PngFlush);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    const size_t stride = static_cast<size_t>(width) * (withAlpha ? 4 : 3);
    for (int pass = 0; pass < passes; ++pass)
        for (int32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + y * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint8_t> WriteJpeg(const RgbaImage& image, const JpegOptions& o)
{
    const int32_t components = o.mGrey ? 1 : o.mCmyk ? 4 : 3;
    std::vector<uint8_t> rows(static_cast<size_t>(image.mWidth) * image.mHeight * components);
    for (size_t i = 0; i < image.mPixels.size() && i * components < rows.size(); ++i) {
        const uint32_t v = image.mPixels[i];
        uint8_t* p = rows.data() + i * components;
        const uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
        if (components == 1) {
            p[0] = g;
        } else if (components == 3) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        } else {
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = static_cast<uint8_t>(v >> 24);
        }
    }
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    std::vector<uint8_t> bytes;
    if (CompressJpeg(rows.data(), image.mWidth, image.mHeight, components, o, &out, &outSize)) bytes.assign(out, out + outSize);
    free(out);
    return bytes;
}

std::vector<uint8_t> WritePng(const RgbaImage& image, bool withAlpha, int32_t level, bool interlaced)
{
    const size_t bpp = withAlpha ? 4 : 3;
    std::vector<uint8_t> rows(static_cast<size_t>(image.mWidth) * image.mHeight * bpp);
    for (size_t i = 0; i < image.mPixels.size() && i * bpp < rows.size(); ++i)
        for (size_t k = 0; k < bpp; ++k) rows[i * bpp + k] = static_cast<uint8_t>(image.mPixels[i] >> (8 * k));
    std::vector<uint8_t> out;
    PngSink sink{&out};
    if (!CompressPng(rows.data(), image.mWidth, image.mHeight, withAlpha, level, interlaced, &sink)) out.clear();
    return out;
}

std::vector<uint8_t> WriteWebp(const RgbaImage& image, int32_t quality)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return {};
    if (quality < 0) {
        config.lossless = 1;
        config.exact = 1;
    } else {
        config.quality = static_cast<float>(quality);
    }
    picture.width = image.mWidth;
    picture.height = image.mHeight;
    picture.use_argb = config.lossless;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    std::vector<uint8_t> out;
    if (WebPPictureImportBGRA(&picture, reinterpret_cast<const uint8_t*>(image.mPixels.data()), image.mWidth * 4) &&
        WebPEncode(&config, &picture))
        out.assign(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return out;
}

// ---------------------------------------------------------------------------
// Readers

namespace {

// The fewest bytes of image data (filter bytes left out) that a PNG's header
// asks for, from the IHDR fields behind the signature (one bit a pixel when
// the file does not begin with them).
uint64_t PngImageDataBytes(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height)
{
    const bool ihdr = bytes.size() >= 26 && memcmp(&bytes[12], "IHDR", 4) == 0;
    const uint64_t depth = ihdr ? bytes[24] : 1;
    uint64_t channels = 1;
    switch (ihdr ? bytes[25] : 0) {
    case 2: channels = 3; break;   // RGB
    case 4: channels = 2; break;   // grey and alpha
    case 6: channels = 4; break;   // RGBA
    default: break;                // grey, palette
    }
    return static_cast<uint64_t>(width) * height * depth * channels / 8;
}

// Deflate's greatest expansion: 258 bytes from 2 bits, so 1032 bytes from
// one (with room for the block headers).
constexpr uint64_t kDeflateMaxRatio = 1100;

bool ReadPng(const std::vector<uint8_t>& bytes, RgbaImage* out, std::string* error)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        *error = image.message;
        return false;
    }
    // The claimed size is tried before a pixel is allocated: larger than the
    // tools read, or more than the file's compressed data could ever hold.
    if (image.width > kToolPictureMaxSide || image.height > kToolPictureMaxSide) {
        *error = PictureTooLargeMessage(image.width, image.height);
        png_image_free(&image);
        return false;
    }
    if (PngImageDataBytes(bytes, image.width, image.height) > bytes.size() * kDeflateMaxRatio) {
        *error = "the file holds too little data for a picture of " + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + " pixels";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    out->mWidth = static_cast<int32_t>(image.width);
    out->mHeight = static_cast<int32_t>(image.height);
    out->mPixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    if (!png_image_finish_read(&image, nullptr, out->mPixels.data(), 0, nullptr)) {
        *error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ReadBmp(const std::vector<uint8_t>& bytes, RgbaImage* out, std::string* error)
{
    BmpHeader h;
    if (!ReadBmpHeader(bytes, &h, error)) return false;
    if ((h.mBits != 24 && h.mBits != 32) || (h.mCompression != 0 && h.mCompression != 3)) {
        *error = "only uncompressed 24- and 32-bit bitmaps are read";
        return false;
    }
    if (!BmpRowsInFile(h, bytes.size(), error)) return false;
    const size_t width = static_cast<size_t>(h.mWidth);
    out->mWidth = h.mWidth;
    out->mHeight = h.mHeight;
    out->mPixels.assign(width * static_cast<size_t>(h.mHeight), 0);
    for (int32_t r = 0; r < h.mHeight; ++r) {
        const uint8_t* row = &bytes[h.mDataOffset + static_cast<size_t>(r) * h.mStride];
        const size_t y = static_cast<size_t>(h.mTopDown ? r : h.mHeight - 1 - r);
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * (h.mBits / 8);
            const uint32_t a = h.mBits == 32 ? p[3] : 255;
            out->mPixels[y * width + x] = a << 24 | p[2] << 16 | p[1] << 8 | p[0];
        }
    }
    return true;
}

}  // namespace

bool ReadPictureFile(const std::vector<uint8_t>& bytes, RgbaImage* out, std::string* error)
{
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) return ReadPng(bytes, out, error);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ReadBmp(bytes, out, error);
    *error = "not a PNG or BMP file";
    return false;
}
