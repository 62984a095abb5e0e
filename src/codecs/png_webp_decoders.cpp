// PNG and WebP images, decoded by their companion libraries.
#include <cstring>

#include "codecs/codec_entries.h"
#include "codecs/codecs_calls.h"
#include "codecs/image_buffer.h"
#include "codecs/image_load.h"
#include "include/file_lookup.h"
#include "include/layer_record.h"
#include "shell/messages.h"
#include "shell/startup.h"

namespace {

// "WebP の読込に対応していません。"
const char kWebpUnsupportedText[] =
    "WebP \x82\xCC\x93\xC7\x8D\x9E\x82\xC9\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81\x42";

bool SideInRange(int32_t v) { return v >= 0 && v <= kMaxImageSide; }

}  // namespace

int32_t DecodePng(FileLookup* lookup, LayerRecord* record, const char* name)
{
    if (ReadImageFile(lookup, name) != 0) return 1;
    PngPreloadFn preload = reinterpret_cast<PngPreloadFn>(g_pfnPngPreload);
    PngLoadFn load = reinterpret_cast<PngLoadFn>(g_pfnPngLoad);
    PngEndFn end = reinterpret_cast<PngEndFn>(g_pfnPngEnd);
    if (preload == nullptr || load == nullptr || end == nullptr) {
        // Without the companion's three entries no PNG can be read.
        FreeImageFile(lookup);
        ReportErrorText(100200, 1);
        return 1;
    }
    int32_t width = 0, height = 0;
    uint8_t opaque = 0;
    const int32_t answer = preload(name, lookup->mpData, lookup->mSize, &width, &height, &opaque);
    int32_t result = 1;
    if (answer == kPngPreloadOk) {
        if (!SideInRange(width) || !SideInRange(height)) {
            end();
            FreeImageFile(lookup);
            ReportScriptError(100091, 1, name);
            return 1;
        }
        uint32_t* block = AllocRecordImage(record, width, height, name);
        int32_t loaded = -1;
        if (block != nullptr) {
            record->mHasAlpha = opaque == 0 ? 1 : 0;
            loaded = load(reinterpret_cast<uint8_t*>(block), height, width * 4);
        }
        end();
        if (block != nullptr) {
            if (loaded == 0) result = 0;
            else ReportErrorText(100200, 1);
        }
    }
    FreeImageFile(lookup);
    if (answer == kPngPreloadUnreadable) ReportErrorText(100200, 1);
    else if (answer == kPngPreloadTooLarge) ReportScriptError(100091, 1, name);
    return result;
}

int32_t DecodeWebp(FileLookup* lookup, LayerRecord* record, const char* name)
{
    WebpGetInfoFn getInfo = reinterpret_cast<WebpGetInfoFn>(g_apfnWebp[1]);
    WebpDecodeFn decode = reinterpret_cast<WebpDecodeFn>(g_apfnWebp[2]);
    if (!g_bWebpLoaded || getInfo == nullptr || decode == nullptr) {
        ShowMessageBox("", kWebpUnsupportedText);
        return -1;
    }
    if (ReadImageFile(lookup, name) != 0) return -1;
    const uint8_t* data = lookup->mpData;
    if (lookup->mSize < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WEBP", 4) != 0) {
        FreeImageFile(lookup);
        ShowMessageBox("", kFileCheckErrorText);
        return -1;
    }
    int32_t width = 0, height = 0;
    if (getInfo(data, lookup->mSize, &width, &height) != 0) {
        FreeImageFile(lookup);
        ShowMessageBox("", kFileCheckErrorText);
        return -1;
    }
    if (!SideInRange(width) || !SideInRange(height)) {
        FreeImageFile(lookup);
        ReportScriptError(100091, 1, name);
        return -1;
    }
    record->mHasAlpha = 1;
    uint32_t* block = AllocRecordImage(record, width, height, name);
    if (block == nullptr) {
        FreeImageFile(lookup);
        return -1;
    }
    const int32_t decoded = decode(data, reinterpret_cast<uint8_t*>(block), lookup->mSize, width, height);
    FreeImageFile(lookup);
    if (decoded != 0) {
        ShowMessageBox("", kFileCheckErrorText);
        return -1;
    }
    return 0;
}
