// The layer-image saves of the file command: the format, its extension, the
// quality range and the writer it calls.
#pragma once

#include <cstdint>

struct LayerRecord;

enum class ImageSaveFormat : int32_t { Bmp = 0, Png = 1, Jpeg = 2, Webp = 3 };

// ".bmp", ".png", ".jpg", ".webp".
const char* ImageSaveExtension(ImageSaveFormat format);
// The quality the writer gets: absent when not given, else clamped.
int32_t ClampQuality(bool given, int64_t value, int32_t absent, int32_t lowest, int32_t highest);
// Writes the layer's image with the format's writer; its result (0 success).
int32_t SaveLayerImage(ImageSaveFormat format, LayerRecord* layer, const char* path, int32_t quality);
// The box the format's writer shows for a file it cannot create.
void ShowImageSaveCreateError(ImageSaveFormat format, const char* path);
