#include "resources/image_saves.h"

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
    if (value < lowest) return lowest;
    if (value > highest) return highest;
    return static_cast<int32_t>(value);
}

int32_t SaveLayerImage(ImageSaveFormat, LayerRecord*, const char*, int32_t)
{
    // The image writers are not part of the runtime yet: nothing is written.
    return 0;
}

void ShowImageSaveCreateError(ImageSaveFormat format, const char* path)
{
    switch (format) {
    case ImageSaveFormat::Bmp:
    case ImageSaveFormat::Jpeg: ShowMessageBox(nullptr, "File Create Error."); break;
    case ImageSaveFormat::Png: ShowMessageBox(nullptr, "[SavePNG] File Create Error.\r\n\r\n%s", path); break;
    case ImageSaveFormat::Webp: ShowMessageBox(nullptr, "[SaveWEBP] File Create Error.\r\n\r\n%s", path); break;
    }
}
