// Text style slots until fonts are listed and glyphs drawn: the slot index
// alone, every slot with the default style, and characters that draw nothing.
#include "cg/text_slot_pending.h"

int32_t g_nTextStyleSlot = 0;

int32_t SetTextStyleSlot(int32_t slot)
{
    g_nTextStyleSlot = slot >= 0 && slot <= 7 ? slot : 0;
    return 0;
}

TextSlotValues CurrentTextSlotValues() { return {0, 20, 20, 0, 0xFFFFFF, 0xFFFFFF, 1, 0, 1, 0}; }

int32_t DrawTextChar(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int64_t,
                     int64_t, int32_t, ObjectNode*)
{
    return 0;
}
