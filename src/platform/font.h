// Installed fonts and one-bit glyph bitmaps: the small device-context model
// the text code is written against (font families, fonts, memory device
// contexts, 1-bit bitmap sections and one call that draws a character).
//
// One implementation serves both back ends: the installed families come from
// fontconfig, the glyphs from FreeType. Texts and face names are code page
// 932. Every call may be made from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using PlatHdc = uint64_t;   // a device context; 0 is none
using PlatHgdi = uint64_t;  // a font or a bitmap; 0 is none

// Character sets of a font entry.
constexpr uint8_t kPlatAnsiCharset = 0;
constexpr uint8_t kPlatDefaultCharset = 1;      // in a filter: every set
constexpr uint8_t kPlatShiftJisCharset = 128;
// The low two bits of a pitch-and-family byte.
constexpr uint8_t kPlatDefaultPitch = 0;
constexpr uint8_t kPlatFixedPitch = 1;
constexpr uint8_t kPlatVariablePitch = 2;
// Weights: 600 and above draw bold.
constexpr int32_t kPlatWeightNormal = 400;
constexpr int32_t kPlatWeightBold = 700;
// Background modes of a device context.
constexpr int32_t kPlatBkTransparent = 1;
constexpr int32_t kPlatBkOpaque = 2;
// The font type an enumeration reports (scalable outline fonts).
constexpr uint32_t kPlatTrueTypeFontType = 4;
constexpr int32_t kPlatFaceNameBytes = 32;      // terminator included

// A font request.
struct PlatLogFont {
    // > 0: the cell height in pixels (ascent plus descent of the face);
    // < 0: the character (em) height; 0: a cell height of 16.
    int32_t mHeight;
    int32_t mWidth;                  // 0: the face's own proportions (other values are taken as 0)
    int32_t mWeight;                 // 0 or 400 regular, 600 and above bold
    uint8_t mCharSet;
    uint8_t mPitchAndFamily;
    char mFaceName[kPlatFaceNameBytes];  // CP932; empty: the desktop's default face
};

// One entry of the enumeration.
struct PlatEnumLogFontEx {
    PlatLogFont mLogFont;            // face name, character set, pitch-and-family
    char mFullName[64];              // the face name again
    char mStyle[32];                 // "Regular"
    char mScript[32];                // "日本語" or "欧文" (CP932)
};

// Called once per entry; a result of 0 ends the enumeration. metrics is
// always null (no metrics are offered).
using PlatFontEnumProc = int32_t (*)(const PlatEnumLogFontEx* font, const void* metrics, uint32_t fontType,
                                     int64_t user);

// Bitmap header of a bitmap section: only 1 bit per pixel, top-down (a
// negative height), one plane, no compression. Rows are padded to 4 bytes;
// the highest bit of a byte is the leftmost pixel; a 1 bit is white (the
// background) and a 0 bit is ink. The palette is not read.
struct PlatRgbQuad {
    uint8_t mBlue;
    uint8_t mGreen;
    uint8_t mRed;
    uint8_t mReserved;
};
struct PlatBitmapInfo {
    uint32_t mSize;                  // 40
    int32_t mWidth;
    int32_t mHeight;                 // negative: top-down
    uint16_t mPlanes;
    uint16_t mBitCount;
    uint32_t mCompression;
    uint32_t mSizeImage;
    int32_t mXPelsPerMeter;
    int32_t mYPelsPerMeter;
    uint32_t mClrUsed;
    uint32_t mClrImportant;
    PlatRgbQuad mColours[256];
};

// Enumerates the installed font list (one entry per family, aliases
// included, sorted by name ignoring ASCII case) to proc. A filter with a
// face name lists only that face; a character set other than
// kPlatDefaultCharset lists only entries of that set. The list is made once
// per process, so successive enumerations see the same entries. Returns the
// last result of proc (0 when nothing was listed). dc is not read.
int32_t PlatEnumFontFamiliesEx(PlatHdc dc, const PlatLogFont* filter, PlatFontEnumProc proc, int64_t user);

// The device context of a window (0: the screen), given back with
// PlatReleaseDC (1 when released, 0 otherwise).
PlatHdc PlatGetDC(uint64_t hwnd);
int32_t PlatReleaseDC(uint64_t hwnd, PlatHdc dc);
// A memory device context (any dc, or 0). It starts with a default font and
// a 1 x 1 bitmap selected. PlatDeleteDC frees it; what is selected in it is
// not deleted.
PlatHdc PlatCreateCompatibleDC(PlatHdc dc);
bool PlatDeleteDC(PlatHdc dc);

// A bitmap section described by info (see PlatBitmapInfo); *bits receives
// its pixels, zeroed. usage is not read. 0 (and *bits null) when the header
// is not a 1-bit top-down one or memory runs out.
PlatHgdi PlatCreateDIBSection(PlatHdc dc, const PlatBitmapInfo* info, uint32_t usage, void** bits);
// A font: the entry of the list named by the face name (ignoring ASCII case),
// rendered with that entry's family; an unknown name gets fontconfig's best
// match. 0 on failure.
PlatHgdi PlatCreateFontIndirect(const PlatLogFont* font);
// Selects a font or a bitmap into a memory device context. Returns the
// object of the same kind that was selected before, or 0 on failure (a
// bitmap selected in another device context cannot be selected).
PlatHgdi PlatSelectObject(PlatHdc dc, PlatHgdi object);
// Deletes a font or a bitmap. False for an unknown handle and for an object
// still selected in a device context (nothing is deleted then).
bool PlatDeleteObject(PlatHgdi object);
// The background mode and the text colour (0x00BBGGRR) of a device context;
// each returns the previous value, 0 (mode) or 0xFFFFFFFF (colour) on failure.
int32_t PlatSetBkMode(PlatHdc dc, int32_t mode);
uint32_t PlatSetTextColor(PlatHdc dc, uint32_t colour);
// Draws one character (1 or 2 bytes of CP932) with the selected font into
// the selected bitmap, the top-left of its cell at (x, y): every ink pixel
// clears its bit, nothing else is touched; ink outside the bitmap is clipped.
// A pair that CP932 does not map draws nothing. A character the face lacks
// is taken from fontconfig's fallback face. False for any other length or a
// context without a bitmap section.
bool PlatTextOut(PlatHdc dc, int32_t x, int32_t y, const char* text, int32_t length);

// Testing controls (both back ends).
struct PlatTestFontEntry {
    std::string mName;               // UTF-8
    std::string mScript;             // UTF-8, e.g. "日本語"
    uint8_t mPitchAndFamily;
    std::string mFamily;             // fontconfig family the entry renders with
};
// Replaces the font list (in the order given) until PlatUseInstalledFontList.
void PlatSetTestFontList(const std::vector<PlatTestFontEntry>& entries);
void PlatUseInstalledFontList();
// The next PlatCreateFontIndirect, or PlatCreateDIBSection, fails.
void PlatFailNextFontCreation();
void PlatFailNextBitmapCreation();
