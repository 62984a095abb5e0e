// Text style slots until fonts are listed and glyphs drawn: every slot with
// the default style, the current-slot index, and characters that draw
// nothing and advance by nothing.
#include "cg/text_slot_pending.h"

int32_t g_anSlotFont[kTextStyleSlots] = {};
int32_t g_anSlotSize[kTextStyleSlots] = {20, 20, 20, 20, 20, 20, 20, 20};
int32_t g_anSlotCellHeight[kTextStyleSlots] = {20, 20, 20, 20, 20, 20, 20, 20};
int32_t g_anSlotBold[kTextStyleSlots] = {};
int32_t g_anSlotColour1[kTextStyleSlots] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
int32_t g_anSlotColour2[kTextStyleSlots] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
uint8_t g_abSlotGradient[kTextStyleSlots] = {1, 1, 1, 1, 1, 1, 1, 1};
uint8_t g_abSlotOrientation[kTextStyleSlots] = {};
uint8_t g_abSlotAntiAlias[kTextStyleSlots] = {1, 1, 1, 1, 1, 1, 1, 1};
uint8_t g_abSlotInkOnly[kTextStyleSlots] = {};

int32_t g_nTextStyleSlot = 0;

int32_t SetTextStyleSlot(int64_t slot)
{
    if (slot < 0 || slot >= kTextStyleSlots) return -1;
    g_nTextStyleSlot = static_cast<int32_t>(slot);
    return 0;
}

int32_t DrawTextChar(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int64_t, int64_t,
                     int64_t, int32_t, ObjectNode*)
{
    return 0;
}
