// The WebP companion library.
#include "kvwbp.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstddef>
#include <cstring>

// Reads the size of, decodes and encodes WebP images through libwebp, working in the caller's
// buffers. Decoding first compares the image's real size with the expected one, then writes the
// pixels in place. Encoding lets libwebp pass its output in pieces to a writer callback that fills
// the caller's room and records when it runs out. The entries share no state.
#define KVWBP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool SideOk(int32_t v) { return v > 0 && v <= kKVWbpMaxSide; }

// Writes the encoder's output straight into the caller's room, remembering
// when it would overflow.
struct RoomWriter {
    uint8_t* mOut;
    size_t mCapacity;
    size_t mLength;
    bool mOverflow;
};

// Called by libwebp for each piece of output. Returning 0 stops the encoder, and mOverflow tells
// KVWBP_Encode that room was the cause.
int WriteIntoRoom(const uint8_t* data, size_t size, const WebPPicture* picture)
{
    RoomWriter* w = static_cast<RoomWriter*>(picture->custom_ptr);
    // mLength never exceeds mCapacity, so the subtraction cannot wrap: with 90 of 100 bytes used,
    // a piece of 20 is refused whole.
    if (w->mOverflow || size > w->mCapacity - w->mLength) {
        w->mOverflow = true;
        return 0;
    }
    if (size != 0) memcpy(w->mOut + w->mLength, data, size);
    w->mLength += size;
    return 1;
}

}  // namespace

KVWBP_EXPORT int32_t KVWBP_Version() { return WebPGetDecoderVersion(); }

KVWBP_EXPORT int32_t KVWBP_GetInfo(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || width == nullptr || height == nullptr) return kKVWbpFailed;
    int w = 0, h = 0;
    // The outputs are written only after both sides pass, so a failed call leaves them unchanged.
    if (!WebPGetInfo(data, size, &w, &h) || !SideOk(w) || !SideOk(h)) return kKVWbpFailed;
    *width = w;
    *height = h;
    return kKVWbpOk;
}

KVWBP_EXPORT int32_t KVWBP_Decode(const uint8_t* data, uint8_t* pixels, uint32_t size, int32_t width, int32_t height)
{
    if (data == nullptr || pixels == nullptr || !SideOk(width) || !SideOk(height)) return kKVWbpFailed;
    int w = 0, h = 0;
    if (!WebPGetInfo(data, size, &w, &h)) return kKVWbpFailed;
    if (w != width || h != height) return kKVWbpWrongSize;
    const size_t stride = static_cast<size_t>(width) * 4;
    // At the largest sides this is 16383 x 4 x 16383 = 1,073,610,756 bytes, which fits even a
    // 32-bit size_t.
    const size_t bytes = stride * static_cast<size_t>(height);
    if (WebPDecodeBGRAInto(data, size, pixels, bytes, static_cast<int>(stride)) == nullptr) return kKVWbpFailed;
    return kKVWbpOk;
}

KVWBP_EXPORT int32_t KVWBP_Encode(const uint8_t* pixels, uint8_t* output, int32_t width, int32_t height, int32_t method,
                                  int32_t quality, uint32_t capacity)
{
    if (pixels == nullptr || output == nullptr || !SideOk(width) || !SideOk(height)) return kKVWbpFailed;
    if (method < 0 || method > 6 || quality < -1 || quality > 100) return kKVWbpFailed;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return kKVWbpFailed;
    config.method = method;
    if (quality < 0) {
        config.lossless = 1;
        // Without this the encoder may change the colours under fully transparent pixels.
        config.exact = 1;
        // In lossless mode quality sets the compression effort, not the loss.
        config.quality = 75;
    } else {
        config.quality = static_cast<float>(quality);
    }
    if (!WebPValidateConfig(&config)) return kKVWbpFailed;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return kKVWbpFailed;
    picture.width = width;
    picture.height = height;
    // Lossless coding works on ARGB samples, lossy coding on YUV, so the import below stores the
    // matching kind.
    picture.use_argb = config.lossless;
    // The import copies the pixels into memory owned by the picture, hence the WebPPictureFree on
    // the paths after it.
    if (!WebPPictureImportBGRA(&picture, pixels, width * 4)) {
        WebPPictureFree(&picture);
        return kKVWbpFailed;
    }
    RoomWriter room{output, capacity, 0, false};
    picture.writer = WriteIntoRoom;
    picture.custom_ptr = &room;
    const int ok = WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    // Tested before ok, because an overflow also makes WebPEncode fail and would otherwise be
    // reported as a general failure.
    if (room.mOverflow) return kKVWbpNoRoom;
    // The length shares the return value with negative error codes, so it has to fit a positive
    // int32_t.
    if (!ok || room.mLength > INT32_MAX) return kKVWbpFailed;
    return static_cast<int32_t>(room.mLength);
}
