#include "codecs/image_buffer.h"

#include <cstdlib>

#include "include/layer_record.h"
#include "shell/messages.h"

const uint32_t g_transparentColour = 0x00808080u;

const char kImageTooLargeText[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81\x42"
    "X=%d, Y=%d";

uint32_t* AllocImageBuffer(uint32_t* oldBuffer, int32_t width, int32_t height, const char* name)
{
    // A negative size has no buffer either: it takes the road of a size too large.
    if (width > kMaxImageSide || width < 0 || height < 0) {
        ShowMessageBox("", kImageTooLargeText, width, height);
        ReportErrorText(100010, 1);
        free(oldBuffer);
        return nullptr;
    }
    const uint64_t bytes = ImageBufferBytes(width, height);
    void* block = realloc(oldBuffer, static_cast<size_t>(bytes));
    if (block == nullptr) {
        free(oldBuffer);
        if (name != nullptr) ReportError(104030, 1, name);
        else ReportErrorText(100010, 1);
        return nullptr;
    }
    return static_cast<uint32_t*>(block);
}

void FillTransparentPixels(LayerRecord* record)
{
    if (record == nullptr || record->mPixels == nullptr || record->mWidth <= 0 || record->mHeight <= 0) return;
    uint32_t* p = record->mPixels;
    const uint64_t count = static_cast<uint64_t>(record->mWidth) * static_cast<uint64_t>(record->mHeight);
    const uint32_t fill = g_transparentColour;
    // Every pixel is stored (its own value or the fill), so the loop has no
    // branch and the compiler can run it on whole vectors.
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t v = p[i];
        p[i] = (v >> 24) == 0 ? fill : v;
    }
}
