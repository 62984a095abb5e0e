/*
 * Maps an image format to its file extension, its writer and its create-error box. In the first
 * two mappings PNG is the fallback after the switch, so a value outside the enum is also treated
 * as PNG.
 */
#include "resources/image_saves.h"

#include "codecs/image_writers.h"
#include "shell/messages.h"

const char* ImageSaveExtension(ImageSaveFormat format)
{
    switch (format) {
    case ImageSaveFormat::Bmp: return ".bmp";
    case ImageSaveFormat::Jpeg: return ".jpg";
    case ImageSaveFormat::Webp: return ".webp";
    case ImageSaveFormat::Png: break;
    }
    return ".png";
}

int32_t ClampQuality(bool given, int64_t value, int32_t absent, int32_t lowest, int32_t highest)
{
    if (!given) return absent;
    // The range is tested in 64 bits before the cast: 4294967301 becomes highest, where casting
    // first would give 5. The absent value is returned above without clamping.
    if (value < lowest) return lowest;
    if (value > highest) return highest;
    return static_cast<int32_t>(value);
}

int32_t SaveLayerImage(ImageSaveFormat format, LayerRecord* layer, const char* path, int32_t quality)
{
    switch (format) {
    case ImageSaveFormat::Bmp: return SaveBMP(layer, path);
    case ImageSaveFormat::Jpeg: return SaveJPEG(layer, path, quality);
    case ImageSaveFormat::Webp: return SaveWEBP(layer, path, quality);
    case ImageSaveFormat::Png: break;
    }
    return SavePNG(layer, path, quality);
}

void ShowImageSaveCreateError(ImageSaveFormat format, const char* path)
{
    switch (format) {
    case ImageSaveFormat::Bmp:
    case ImageSaveFormat::Jpeg: ShowMessageBox(nullptr, kFileCreateErrorText); break;
    case ImageSaveFormat::Png: ShowMessageBox(nullptr, kPngCreateErrorText, path); break;
    case ImageSaveFormat::Webp: ShowMessageBox(nullptr, kWebpCreateErrorText, path); break;
    }
}
