// Text drawn into a CG one character at a time: the character is rendered
// in black on white into a 1-bit bitmap of the current text-style slot,
// measured, and copied into the CG's pixels with a colour gradient, either
// anti-aliased (rendered at four times its size, ink counted in 4 x 4 cells)
// or one-bit.
#pragma once

#include <cstdint>

#include "include/object_node.h"
#include "platform/font.h"

// The drawing objects of one text-style slot.
struct GlyphCache {
    PlatLogFont* mLogFont;         // height, weight and face written before each font creation
    PlatHgdi mFont;
    PlatHdc mMemDc;
    PlatHgdi mDib;                 // top-down 1-bit bitmap, side x side
    uint8_t* mBits;
    int32_t mBitsSize;             // side x side / 8
    PlatBitmapInfo* mBitmapInfo;   // width = side, height = -side
    // The key the objects were made for; all -1 until the first use.
    int32_t mKeySize;
    int32_t mKeyCellHeight;
    int32_t mKeyDrawnHeight;
    int32_t mKeyBold;
    int32_t mKeyFont;
    char mLastChar[2];             // the one or two bytes last rendered
    int32_t mLastAdvance;
    int32_t mLastHeight;
};
extern GlyphCache g_glyphCaches[8];

// Glyph tables, built once.
constexpr int32_t kMaxGlyphSize = 256;
// Ink count per bitmap byte: 256 x (0 bits among bits 7..4) + (0 bits among 3..0).
extern uint16_t g_anGlyphInkCount[256];
// Coverage (0..16 ink pixels of a 4 x 4 cell) to alpha: min(18 c, 255).
extern uint8_t g_abCoverageAlpha[32];
// Bitmap side by size 0..256: (4 x size rounded down to a multiple of 32) + 64.
extern int32_t g_anGlyphSide[kMaxGlyphSize + 1];

void BuildGlyphTables();
// Gives a slot its bitmap header and a zeroed font request (weight 400,
// character set 1, the face name); its key becomes -1.
void InitGlyphCache(int32_t slot, const char* faceName);

// Makes the current slot's font and bitmap for a key unless they were made
// for it: 0 (still valid), 1 (made anew) or -1 (failure reported).
int32_t PrepareSlotFont(int32_t size, int32_t cellHeight, int32_t bold, int32_t drawnHeight, int32_t side);
// Renders the character at text (two bytes when the first is a CP932 lead
// byte followed by one, else one) with the current slot's font and measures
// it. Returns 0; advance and height are 0 when nothing could be rendered.
int32_t RasterizeGlyph(const char* text, int32_t size, int32_t cellHeight, int32_t bold, int32_t antiAlias,
                       int32_t* advance, int32_t* height);
// Renders and stamps the character at (x, y) of a CG's pixels: once, or five
// times around (x, y) for a thickness of 1..10, or three times offset by
// thickness - 10 for a thicker one (none for a negative thickness). Returns
// the advance (also when the character does not fit and is skipped).
int32_t DrawTextChar(const char* text, int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation,
                     int32_t size, int32_t cellHeight, int32_t bold, int32_t antiAlias, int64_t thickness, int64_t x,
                     int64_t y, int32_t inkOnly, ObjectNode* cg);
// The corner colours C0 (top-left), C1 (top-right), C2 (bottom-left), C3
// (bottom-right) as R, G, B bytes for a gradient kind seen in an orientation.
void SetupGlyphGradient(int32_t gradient, int32_t orientation, int32_t colour1, int32_t colour2,
                        uint8_t corners[4][3]);
// Copy the current slot's rendered character into a CG at (x, y).
int32_t BlitGlyphSmooth(int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation, int32_t size,
                        int32_t cellHeight, int32_t bold, int64_t x, int64_t y, int32_t inkOnly, ObjectNode* cg);
int32_t BlitGlyphMono(int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation, int32_t size,
                      int32_t cellHeight, int32_t bold, int64_t x, int64_t y, int32_t inkOnly, ObjectNode* cg);
