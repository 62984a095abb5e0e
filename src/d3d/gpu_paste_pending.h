// GPU paste and capture as the CG-edit command calls them.
#pragma once

#include <cstdint>

struct ObjectNode;

// Draws the source CG into the texture layer's tiles on the GPU.
int32_t GpuPasteImage(ObjectNode* source, ObjectNode* textureLayer);
// Copies the GPU frame (or the screen) into the destination CG.
int32_t GpuCaptureLayer(ObjectNode* layer, ObjectNode* dest);
