// The software compositor: composes a window's layer set (or a set into its
// own buffer) from its layers with blend modes, rule layers, tone and saturation.
#pragma once

#include <cstdint>

#include "include/blit_rect.h"
#include "include/layer_record.h"
#include "include/object_node.h"

struct GameWindow;

// Window index 0..3 with ownBuffer 0 draws every leaf straight into the set
// the window shows; window -1 or ownBuffer 1 composes each set into its own
// pixels. Offsets and clip are in the set's coordinates. The set called
// redraws its dirty rectangle within the clip; each set below it redraws
// the whole part of it that its parent redraws. 0, or -1 on failure.
int32_t ComposeLayerSet(ObjectNode* set, int32_t window, uint8_t nested, int32_t depth, int64_t offsetX,
                        int64_t offsetY, int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1,
                        uint8_t ownBuffer);
// The window shows its set: it has one (and a screen layer), and both the
// window and the set are visible. A window that does not is shown black.
bool WindowShowsItsSet(const GameWindow* window);
// Fills g_ruleRamp for the layer's opacity, rule progress and vagueness.
void BuildRuleRamp(const LayerRecord* layer);
// Copy the inclusive source rectangle (x0, y0)-(x1, y1) with the colour tone
// (0xRRGGBB, 0x808080 neutral) or the saturation (128 neutral) applied;
// source pixel (x, y) goes to destination pixel (x - x0, y - y0); alpha is copied.
void ApplyColorTone(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcRowPixels, int32_t dstRowPixels, uint32_t tone);
void ApplySaturation(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t srcRowPixels, int32_t dstRowPixels, int32_t saturation);
