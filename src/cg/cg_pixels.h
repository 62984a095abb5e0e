// Installing a new image in a layer record.
#pragma once

#include <cstdint>

struct LayerRecord;

// Makes buffer (a block of the pixel-buffer rule) the record's image of
// width x height: frees the old owned pixels and the tone copy, and sets the
// image and buffer sizes. Returns 0.
int32_t ReplaceCgPixels(LayerRecord* record, uint32_t* buffer, int32_t width, int32_t height);
