// The text style slots and the drawing of one character, as the CG-edit
// command uses them (the declarations of the font and glyph code).
#pragma once

#include <cstdint>

struct ObjectNode;

constexpr int32_t kTextStyleSlots = 8;

// The eight text styles, as parallel tables indexed by slot.
extern int32_t g_anSlotFont[kTextStyleSlots];
extern int32_t g_anSlotSize[kTextStyleSlots];
extern int32_t g_anSlotCellHeight[kTextStyleSlots];
extern int32_t g_anSlotBold[kTextStyleSlots];
extern int32_t g_anSlotColour1[kTextStyleSlots];     // 0xRRGGBB
extern int32_t g_anSlotColour2[kTextStyleSlots];
extern uint8_t g_abSlotGradient[kTextStyleSlots];
extern uint8_t g_abSlotOrientation[kTextStyleSlots];
extern uint8_t g_abSlotAntiAlias[kTextStyleSlots];
extern uint8_t g_abSlotInkOnly[kTextStyleSlots];

// The current slot (0 except during a CG-edit or text-style command).
extern int32_t g_nTextStyleSlot;
// Makes slot 0..7 current: 0; any other number changes nothing: -1.
int32_t SetTextStyleSlot(int64_t slot);

// Draws the character at text (two bytes after a lead byte, else one) into
// the CG at (x, y) with the thickness; returns its advance in pixels.
int32_t DrawTextChar(const char* text, int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation,
                     int32_t size, int32_t cellHeight, int32_t bold, int32_t antiAlias, int64_t thickness, int64_t x,
                     int64_t y, int32_t inkOnly, ObjectNode* cg);
