// The PNG companion library, over libpng.
#include "kvpng.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

// Decodes PNG file images into 32-bit pixels and encodes such pixels to PNG, both through libpng.
// Reading is split over three calls that share one decode per thread: the preload opens it, reads
// the header and sets the conversions, the load fills the caller's rows, and the end releases
// everything. Writing is one self-contained call with its state on the stack. libpng reports
// errors by a long jump, so each entry sets its own jump target before the calls that read or
// write the image, and frees its libpng structs there.
#define KVPNG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Ancillary chunks (text, profiles) larger than this are not kept in memory.
constexpr png_alloc_size_t kMaxChunkBytes = 8u * 1024u * 1024u;

// Owns the two libpng structs and the row table, but only borrows the file bytes behind mData.
// mPos never exceeds mSize, which the read callback relies on.
struct PngDecode {
    png_structp mPng = nullptr;
    png_infop mInfo = nullptr;
    const uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mPos = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    png_bytepp mRows = nullptr;
};

// One decode per thread, so threads can read different images at once, while a load on another
// thread than its preload finds no open decode.
thread_local PngDecode t_decode;

// libpng reports through these; an error never returns to libpng.
void OnPngError(png_structp png, png_const_charp)
{
    // The value 1 makes the entry's setjmp return non-zero, which selects its failure branch.
    png_longjmp(png, 1);
}

// An empty handler is passed because libpng would otherwise print warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// Reads from the file image; past its end the PNG is truncated.
void ReadFromImage(png_structp png, png_bytep out, size_t n)
{
    PngDecode* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to mPos, so a huge n cannot wrap: with 100
    // bytes and mPos 90, n = 20 exceeds 10 and fails. png_error does not return, so the copy below
    // is reached only with enough bytes.
    if (d == nullptr || n > d->mSize - d->mPos) png_error(png, "truncated");
    std::memcpy(out, d->mData + d->mPos, n);
    d->mPos += n;
}

// Works on a decode in any state, from empty to complete, and leaves it empty, so calling it twice
// does no harm.
void CloseDecode(PngDecode& d)
{
    if (d.mPng != nullptr) png_destroy_read_struct(&d.mPng, d.mInfo != nullptr ? &d.mInfo : nullptr, nullptr);
    std::free(d.mRows);
    d = PngDecode{};
}

}  // namespace

KVPNG_EXPORT int32_t KVPNG_PRELOAD(const char* fileName, const uint8_t* image, uint32_t imageSize, int32_t* width,
                                   int32_t* height, uint8_t* opaque)
{
    PngDecode& d = t_decode;
    // Comes before the argument checks, so even a refused call ends the thread's previous decode.
    CloseDecode(d);  // a decode that was never ended
    if ((image == nullptr && imageSize != 0) || width == nullptr || height == nullptr || opaque == nullptr) {
        return kKVPngFailed;
    }
    // The length test comes first so that the signature compare has its 8 bytes; it also stops a
    // null image of size 0. The read position stays at 0, since libpng reads the signature again
    // itself.
    if (imageSize < 8 || png_sig_cmp(image, 0, 8) != 0) return kKVPngUnreadable;

    d.mPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (d.mPng == nullptr) return kKVPngFailed;
    d.mInfo = png_create_info_struct(d.mPng);
    if (d.mInfo == nullptr) {
        CloseDecode(d);
        return kKVPngFailed;
    }
    d.mData = image;
    d.mSize = imageSize;
    // Errors in the libpng calls below land here. The target is good only while this function
    // runs, so the load has to set its own.
    if (setjmp(png_jmpbuf(d.mPng)) != 0) {
        CloseDecode(t_decode);
        return kKVPngUnreadable;
    }
    png_set_read_fn(d.mPng, &d, ReadFromImage);
    // Sizes are judged below, so that an oversized image gets its own answer.
    png_set_user_limits(d.mPng, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(d.mPng, kMaxChunkBytes);
    // Reads every chunk up to the image data, so a palette's transparency is already known when
    // hasAlpha is worked out.
    png_read_info(d.mPng, d.mInfo);

    const png_uint_32 w = png_get_image_width(d.mPng, d.mInfo);
    const png_uint_32 h = png_get_image_height(d.mPng, d.mInfo);
    // Compared while still unsigned; afterwards both sides fit int32_t and a row takes at most
    // 8192 x 4 = 32768 bytes.
    if (w > static_cast<png_uint_32>(kKVPngMaxSide) || h > static_cast<png_uint_32>(kKVPngMaxSide)) {
        CloseDecode(d);
        return kKVPngTooLarge;
    }
    const int colorType = png_get_color_type(d.mPng, d.mInfo);
    // Judged by the file's format, not its pixels: an RGBA image whose alpha is 255 throughout
    // still counts as having alpha. It is taken before png_read_update_info changes the info to
    // describe the converted rows.
    const bool hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(d.mPng, d.mInfo, PNG_INFO_tRNS) != 0;

    // To 8-bit blue, green, red, alpha whatever the file holds.
    png_set_expand(d.mPng);  // palette to colour, grey below 8 bits to 8, transparency to alpha
    png_set_scale_16(d.mPng);
    png_set_gray_to_rgb(d.mPng);
    png_set_bgr(d.mPng);
    // Adds the fourth byte only where none exists, since images with alpha or transparency already
    // come out with four channels.
    if (!hasAlpha) png_set_filler(d.mPng, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(d.mPng);
    png_read_update_info(d.mPng, d.mInfo);
    // Confirms that the conversions give four bytes a pixel, for example 400 for a width of 100.
    // The load depends on this when it lets libpng write straight into rows of that size.
    if (png_get_rowbytes(d.mPng, d.mInfo) != static_cast<size_t>(w) * 4) {
        CloseDecode(d);
        return kKVPngUnreadable;
    }

    d.mWidth = static_cast<int32_t>(w);
    d.mHeight = static_cast<int32_t>(h);
    *width = d.mWidth;
    *height = d.mHeight;
    *opaque = hasAlpha ? 0 : 1;
    (void)fileName;
    return kKVPngOk;
}

KVPNG_EXPORT int32_t KVPNG_LOAD(uint8_t* pixels, int32_t height, int32_t stride)
{
    PngDecode& d = t_decode;
    // A null mPng means that no preload succeeded on this thread or that an earlier load failed.
    // The stride is compared in 64 bits, and it may be larger than the row.
    if (d.mPng == nullptr || pixels == nullptr || height != d.mHeight || stride < 0 ||
        static_cast<int64_t>(stride) < static_cast<int64_t>(d.mWidth) * 4) {
        return 1;
    }
    if (d.mRows == nullptr) {
        d.mRows = static_cast<png_bytepp>(std::calloc(static_cast<size_t>(d.mHeight) + 1, sizeof(png_bytep)));
        if (d.mRows == nullptr) return 1;
    }
    // Filled before the jump target is set, because the failure branch clears the picture through
    // these pointers. With a stride of 400, row 3 starts at byte 1200.
    for (int32_t y = 0; y < d.mHeight; ++y) d.mRows[y] = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    if (setjmp(png_jmpbuf(d.mPng)) != 0) {
        // A damaged data stream: nothing half-decoded is left behind. The
        // decode cannot go on; only the end remains.
        PngDecode& failed = t_decode;
        // Clears width x 4 bytes in each row; padding between rows is not touched.
        for (int32_t y = 0; y < failed.mHeight; ++y) std::memset(failed.mRows[y], 0, static_cast<size_t>(failed.mWidth) * 4);
        // This also nulls mPng, so another load is refused, while the row table stays for
        // KVPNG_END to free.
        png_destroy_read_struct(&failed.mPng, &failed.mInfo, nullptr);
        return 1;
    }
    // Decodes directly into the caller's block, running all passes of an interlaced image. Chunks
    // after the image data are not read.
    png_read_image(d.mPng, d.mRows);
    return 0;
}

KVPNG_EXPORT void KVPNG_END()
{
    CloseDecode(t_decode);
}

namespace {

struct PngWrite {
    png_structp mPng = nullptr;
    png_infop mInfo = nullptr;
};

}  // namespace

KVPNG_EXPORT int32_t KVPNG_SAVE(FILE* file, const uint8_t* pixels, int32_t width, int32_t height, uint8_t hasAlpha,
                                int32_t level)
{
    if (file == nullptr || pixels == nullptr || width <= 0 || height <= 0) return -1;
    // Out-of-range levels are pulled to the nearest end instead of refused: -5 becomes 0 and 12
    // becomes 9.
    if (level < 0) level = 0;
    if (level > 9) level = 9;
    PngWrite w;
    w.mPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (w.mPng == nullptr) return -1;
    w.mInfo = png_create_info_struct(w.mPng);
    if (w.mInfo == nullptr) {
        png_destroy_write_struct(&w.mPng, nullptr);
        return -1;
    }
    // Volatile, so the pointer is still dependable after a long jump, when ordinary locals held in
    // registers may not be.
    PngWrite* volatile pw = &w;
    if (setjmp(png_jmpbuf(w.mPng)) != 0) {
        png_destroy_write_struct(&pw->mPng, &pw->mInfo);
        return -1;
    }
    png_init_io(w.mPng, file);
    png_set_IHDR(w.mPng, w.mInfo, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 hasAlpha != 0 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.mPng, level);
    png_write_info(w.mPng, w.mInfo);
    // Pixel conversions for writing are set after the header is out; they describe the caller's
    // rows, not the file's format.
    png_set_bgr(w.mPng);
    if (hasAlpha == 0) png_set_filler(w.mPng, 0, PNG_FILLER_AFTER);  // the fourth byte is left out
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // Rows are packed without padding. The offset is computed in size_t because a picture of 30000
    // x 20000 already needs 2.4 billion bytes, more than int32_t holds.
    for (int32_t y = 0; y < height; ++y) png_write_row(w.mPng, pixels + static_cast<size_t>(y) * rowBytes);
    png_write_end(w.mPng, w.mInfo);
    png_destroy_write_struct(&w.mPng, &w.mInfo);
    return 0;
}
