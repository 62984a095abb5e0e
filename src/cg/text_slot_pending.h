// The current text style slot and the drawing of one character, as the
// CG-edit command uses them.
#pragma once

#include <cstdint>

struct ObjectNode;

// The current slot, 0 to 7 (0 except during a CG-edit or text-style command).
extern int32_t g_nTextStyleSlot;
// Makes slot 0..7 current. Returns 0.
int32_t SetTextStyleSlot(int32_t slot);

// The values of the current slot that a character is drawn with.
struct TextSlotValues {
    int32_t mFontIndex;
    int32_t mSize;
    int32_t mCellHeight;
    int32_t mBold;
    int32_t mColour1;
    int32_t mColour2;
    int32_t mGradient;
    int32_t mOrientation;
    int32_t mAntiAlias;
    int32_t mInkOnly;
};
TextSlotValues CurrentTextSlotValues();

// Draws the character at text (two bytes after a lead byte, else one) into
// the CG at (x, y); returns its advance in pixels.
int32_t DrawTextChar(const char* text, int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation,
                     int32_t size, int32_t cellHeight, int32_t bold, int32_t antiAlias, int32_t thickness, int64_t x,
                     int64_t y, int32_t inkOnly, ObjectNode* node);
