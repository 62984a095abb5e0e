// Glyph rendering: the slot's drawing objects, the measurement of a rendered
// character, the gradient corners and the two blitters.
#include "cg/glyphs.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "cg/cg_calls.h"
#include "cg/text_styles.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/safe_math.h"
#include "include/sjis.h"
#include "objects/layer_records.h"
#include "shell/messages.h"

GlyphCache g_glyphCaches[8];
uint16_t g_anGlyphInkCount[256];
uint8_t g_abCoverageAlpha[32];
int32_t g_anGlyphSide[kMaxGlyphSize + 1];

namespace {

// The gradient kind, turned by the orientation (rows 0..8, columns 0..3).
const uint8_t kTurnedGradient[9][4] = {
    {0, 0, 0, 0}, {1, 3, 2, 4}, {2, 4, 1, 3}, {3, 2, 4, 1}, {4, 1, 3, 2},
    {5, 8, 7, 6}, {6, 5, 8, 7}, {7, 6, 5, 8}, {8, 7, 6, 5},
};
// Which colour each corner C0..C3 takes per canonical kind: 1 colour 1,
// 2 colour 2, 3 the middle of the two.
const uint8_t kGradientCorners[9][4] = {
    {1, 1, 1, 1}, {1, 1, 2, 2}, {2, 2, 1, 1}, {1, 2, 1, 2}, {2, 1, 2, 1},
    {1, 3, 3, 2}, {3, 1, 2, 3}, {2, 3, 3, 1}, {3, 2, 1, 3},
};

GlyphCache& CurrentCache()
{
    int32_t slot = (g_nTextStyleSlot >= 0 && g_nTextStyleSlot < kTextStyleSlots) ? g_nTextStyleSlot : 0;
    return g_glyphCaches[slot];
}

void ForgetKey(GlyphCache& c)
{
    c.mKeySize = c.mKeyCellHeight = c.mKeyDrawnHeight = c.mKeyBold = c.mKeyFont = -1;
}

void DeleteSlotObjects(GlyphCache& c)
{
    if (c.mFont) PlatDeleteObject(c.mFont);
    if (c.mDib) PlatDeleteObject(c.mDib);
    if (c.mMemDc) PlatDeleteDC(c.mMemDc);
    c.mFont = 0;
    c.mDib = 0;
    c.mMemDc = 0;
    c.mBits = nullptr;
    c.mBitsSize = 0;
}

int32_t CharLength(const char* text)
{
    return (IsSjisLead(static_cast<uint8_t>(text[0])) && text[1] != '\0') ? 2 : 1;
}

inline bool StyleInRange(int32_t size, int32_t cellHeight)
{
    return size >= 1 && size <= kMaxGlyphSize && cellHeight >= 1 && cellHeight <= kMaxGlyphSize;
}

// The rightmost ink column and the first ink row of the slot's bitmap
// (top -1 when there is no ink).
void ScanInk(const GlyphCache& c, int32_t side, int32_t* right, int32_t* top)
{
    const int32_t stride = side / 8;
    *right = 0;
    *top = -1;
    for (int32_t row = 0; row < side; ++row) {
        const uint8_t* p = c.mBits + static_cast<size_t>(row) * stride;
        for (int32_t k = stride - 1; k >= 0; --k) {
            uint32_t ink = static_cast<uint8_t>(~p[k]);
            if (ink == 0) continue;
            int32_t col = 8 * k + 7 - std::countr_zero(ink);
            if (col > *right) *right = col;
            if (*top < 0) *top = row;
            break;
        }
    }
}

// Renders and measures; false when nothing could be rendered.
bool RenderSlotGlyph(const char* text, int32_t size, int32_t cellHeight, int32_t bold, int32_t antiAlias,
                     int32_t* advance, int32_t* height)
{
    *advance = 0;
    *height = 0;
    if (text == nullptr || !StyleInRange(size, cellHeight)) return false;
    const int32_t side = g_anGlyphSide[size];
    const bool smooth = antiAlias == 1;
    if (PrepareSlotFont(size, cellHeight, bold, smooth ? 4 * size : size, side) < 0) return false;
    GlyphCache& c = CurrentCache();
    const int32_t length = CharLength(text);
    std::memset(c.mBits, 0xFF, static_cast<size_t>(c.mBitsSize));
    PlatHgdi oldBitmap = PlatSelectObject(c.mMemDc, c.mDib);
    PlatHgdi oldFont = PlatSelectObject(c.mMemDc, c.mFont);
    PlatTextOut(c.mMemDc, 0, 0, text, length);
    PlatSelectObject(c.mMemDc, oldFont);
    PlatSelectObject(c.mMemDc, oldBitmap);
    c.mLastChar[0] = text[0];
    c.mLastChar[1] = length == 2 ? text[1] : '\0';

    switch (GetSlotFontPitch()) {
    case kPitchProportional: {
        int32_t right = 0, top = -1;
        ScanInk(c, side, &right, &top);
        // One-bit characters are rendered at their own size: the ink extent
        // counts as it is, not divided as for the four-times rendering.
        const int32_t scale = smooth ? 4 : 1;
        *advance = std::min(size, right / scale + 4);
        *height = top < 0 ? 4 : std::min(cellHeight, (side - top) / scale + 4);
        break;
    }
    case kPitchFixed:
        *advance = length == 1 ? size / 2 : size;
        *height = cellHeight;
        break;
    default:
        *advance = std::min(size, 4);
        *height = std::min(cellHeight, 4);
        break;
    }
    c.mLastAdvance = *advance;
    c.mLastHeight = *height;
    return true;
}

// ceil(2^32 / d) for d = 1..256: n / d for 0 <= n < 2^17 is (n x that) >> 32,
// exactly (the rounding error stays below 1 / d).
uint64_t g_aReciprocal[kMaxGlyphSize + 1];

// n / d truncated toward zero, for |n| < 2^17 and d in 1..256.
inline int32_t DivSmall(int32_t n, int32_t d)
{
    const int32_t q = static_cast<int32_t>((static_cast<uint64_t>(n < 0 ? -n : n) * g_aReciprocal[d]) >> 32);
    return n < 0 ? -q : q;
}

// What both blitters need: the CG's pixels, the turned frame and the corners.
struct GlyphBlit {
    uint32_t* mPixels;
    int64_t mWidth;
    int32_t mOrientation;   // 0..3
    int32_t mSide;          // of the slot's bitmap
    int32_t mRowDivisor;    // cell rows to bitmap rows
    int32_t mCorners[4][3];
    bool mStraightDown;     // C0 = C1 and C2 = C3: one colour across every row
};

inline bool CellInside(int64_t x, int64_t y, int64_t w, int64_t h, int64_t width, int64_t height)
{
    return x >= 0 && y >= 0 && x <= width - w && y <= height - h;
}

// Sets the CG's alpha flag, then tests whether the cell fits; false when
// nothing is to be drawn.
bool BeginBlit(int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation, int32_t size,
               int32_t cellHeight, int64_t x, int64_t y, ObjectNode* cg, GlyphBlit* b)
{
    LayerRecord* record = cg ? static_cast<LayerRecord*>(cg->mPayload) : nullptr;
    if (record == nullptr) return false;
    record->mHasAlpha = 1;
    const GlyphCache& c = CurrentCache();
    if (c.mBits == nullptr || c.mBitmapInfo == nullptr || record->mPixels == nullptr) return false;
    if (!StyleInRange(size, cellHeight)) return false;
    const int64_t width = record->mBufferWidth, height = record->mBufferHeight;
    b->mOrientation = (orientation >= 0 && orientation <= 3) ? orientation : 0;
    if (!CellInside(x, y, size, cellHeight, width, height)) return false;
    if ((b->mOrientation & 1) && !CellInside(x, y, cellHeight, size, width, height)) return false;
    b->mPixels = record->mPixels;
    b->mWidth = width;
    b->mSide = c.mBitmapInfo->mWidth;
    b->mRowDivisor = 100 * cellHeight / size;
    if (b->mRowDivisor == 0) b->mRowDivisor = 1;
    uint8_t corners[4][3];
    SetupGlyphGradient(gradient, orientation, colour1, colour2, corners);
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t ch = 0; ch < 3; ++ch) b->mCorners[k][ch] = corners[k][ch];
    b->mStraightDown = std::memcmp(corners[0], corners[1], 3) == 0 && std::memcmp(corners[2], corners[3], 3) == 0;
    return true;
}

// The colours of one cell row: its two ends (per channel R, G, B) and the
// divisor across it (0 for a one-pixel-wide cell: every column takes the
// left end).
struct CellRow {
    int32_t mLeft[3];
    int32_t mSpan[3];       // right end - left end
    int32_t mDivisor;
    bool mFlat;             // one colour across the row
    uint32_t mLeftColour;   // 0x00RRGGBB of the left end
    // 0x00RRGGBB of cell column j.
    uint32_t Colour(int32_t j) const
    {
        if (mFlat) return mLeftColour;
        uint32_t out = 0;
        for (int32_t ch = 0; ch < 3; ++ch) {
            const int32_t v = mLeft[ch] + (mDivisor ? DivSmall(mSpan[ch] * j, mDivisor) : 0);
            out = (out << 8) | static_cast<uint32_t>(v & 0xFF);
        }
        return out;
    }
};

// Cell row i: left end C0 + (C2 - C0) i / (cell height - 1), right end
// C1 + (C3 - C1) i / (cell height - 1); a one-pixel-high cell takes C0 and C1.
inline CellRow RowColours(const GlyphBlit& b, int32_t i, int32_t size, int32_t cellHeight)
{
    CellRow r;
    const int32_t den = cellHeight - 1;
    r.mDivisor = size - 1;
    if (b.mStraightDown) {
        r.mFlat = true;
        r.mLeftColour = 0;
        for (int32_t ch = 0; ch < 3; ++ch) {
            const int32_t down = b.mCorners[2][ch] - b.mCorners[0][ch];
            r.mLeft[ch] = b.mCorners[0][ch] + (den && down ? DivSmall(down * i, den) : 0);
            r.mSpan[ch] = 0;
            r.mLeftColour = (r.mLeftColour << 8) | static_cast<uint32_t>(r.mLeft[ch] & 0xFF);
        }
        return r;
    }
    for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t downLeft = b.mCorners[2][ch] - b.mCorners[0][ch];
        const int32_t downRight = b.mCorners[3][ch] - b.mCorners[1][ch];
        const int32_t left = b.mCorners[0][ch] + (den && downLeft ? DivSmall(downLeft * i, den) : 0);
        const int32_t right = b.mCorners[1][ch] + (den && downRight ? DivSmall(downRight * i, den) : 0);
        r.mLeft[ch] = left;
        r.mSpan[ch] = right - left;
    }
    r.mFlat = r.mDivisor == 0 || (r.mSpan[0] == 0 && r.mSpan[1] == 0 && r.mSpan[2] == 0);
    r.mLeftColour = (static_cast<uint32_t>(r.mLeft[0] & 0xFF) << 16) | (static_cast<uint32_t>(r.mLeft[1] & 0xFF) << 8) |
                    static_cast<uint32_t>(r.mLeft[2] & 0xFF);
    return r;
}

// The CG pixel of cell pixel (i, 0) and the step to the pixel of (i, j + 1),
// in the blit's orientation.
inline uint32_t* CellRowStart(const GlyphBlit& b, int64_t x, int64_t y, int32_t size, int32_t cellHeight, int32_t i,
                       int64_t* step)
{
    int64_t dx, dy;
    switch (b.mOrientation) {
    case 1: dx = x + cellHeight - 1 - i; dy = y; *step = b.mWidth; break;
    case 2: dx = x + size - 1; dy = y + cellHeight - 1 - i; *step = -1; break;
    case 3: dx = x + i; dy = y + size - 1; *step = -b.mWidth; break;
    default: dx = x; dy = y + i; *step = 1; break;
    }
    return b.mPixels + dy * b.mWidth + dx;
}

// The colour drawn over a pixel with coverage alpha a (ink-only).
inline uint32_t OverPixel(uint32_t pixel, uint32_t colour, int32_t a)
{
    const int32_t alpha = static_cast<int32_t>(pixel >> 24);
    // No ink over an opaque pixel moves nothing.
    if (alpha == 255 && a == 0) return pixel;
    const int32_t s = a + 1;
    const int32_t newAlpha = (alpha + s - ((alpha * s) >> 8) - 1) & 0xFF;
    uint32_t out = static_cast<uint32_t>(newAlpha) << 24;
    for (int32_t shift = 0; shift <= 16; shift += 8) {
        const int32_t p = static_cast<int32_t>((pixel >> shift) & 0xFF);
        const int32_t c = static_cast<int32_t>((colour >> shift) & 0xFF);
        out |= static_cast<uint32_t>((p + DivSmall((c - p) * s, newAlpha + 1)) & 0xFF) << shift;
    }
    return out;
}

// Walks the cell's rows: cell row i reads the bitmap rows from
// (100 x rowsPerCell x i) / (100 x cell height / size) on, and a row past the
// bitmap's end ends the character. row gets the ink-only and one-colour
// choices as constants, the first bitmap row, the row's colours, the CG
// pixel of column 0 and the step to the next column.
template <typename RowFn>
void ForEachCellRow(const GlyphBlit& b, int64_t x, int64_t y, int32_t size, int32_t cellHeight, int32_t rowsPerCell,
                    int32_t inkOnly, RowFn row)
{
    const uint8_t* bits = CurrentCache().mBits;
    const int32_t stride = b.mSide / 8;
    using Yes = std::true_type;
    using No = std::false_type;
    for (int32_t i = 0; i < cellHeight; ++i) {
        const int32_t first = 100 * rowsPerCell * i / b.mRowDivisor;
        if (first + rowsPerCell - 1 >= b.mSide) break;
        const uint8_t* line = bits + static_cast<size_t>(first) * stride;
        const CellRow colours = RowColours(b, i, size, cellHeight);
        int64_t step = 0;
        uint32_t* p = CellRowStart(b, x, y, size, cellHeight, i, &step);
        if (inkOnly) {
            if (colours.mFlat) row(Yes(), Yes(), line, colours, p, step);
            else row(Yes(), No(), line, colours, p, step);
        } else {
            if (colours.mFlat) row(No(), Yes(), line, colours, p, step);
            else row(No(), No(), line, colours, p, step);
        }
    }
}

}  // namespace

void BuildGlyphTables()
{
    for (int32_t b = 0; b < 256; ++b) {
        int32_t high = 4 - std::popcount(static_cast<uint32_t>(b >> 4));
        int32_t low = 4 - std::popcount(static_cast<uint32_t>(b & 0x0F));
        g_anGlyphInkCount[b] = static_cast<uint16_t>(256 * high + low);
    }
    for (int32_t c = 0; c < 32; ++c) g_abCoverageAlpha[c] = static_cast<uint8_t>(std::min(18 * c, 255));
    for (int32_t s = 0; s <= kMaxGlyphSize; ++s) g_anGlyphSide[s] = ((4 * s) & ~31) + 64;
    for (uint64_t d = 1; d <= kMaxGlyphSize; ++d) g_aReciprocal[d] = ((uint64_t{1} << 32) + d - 1) / d;
}

void InitGlyphCache(int32_t slot, const char* faceName)
{
    if (slot < 0 || slot >= kTextStyleSlots) return;
    GlyphCache& c = g_glyphCaches[slot];
    if (!c.mBitmapInfo) c.mBitmapInfo = static_cast<PlatBitmapInfo*>(std::calloc(1, sizeof(PlatBitmapInfo)));
    else std::memset(c.mBitmapInfo, 0, sizeof(PlatBitmapInfo));
    if (c.mBitmapInfo) {
        c.mBitmapInfo->mSize = 40;
        c.mBitmapInfo->mPlanes = 1;
        c.mBitmapInfo->mBitCount = 1;
        c.mBitmapInfo->mColours[1] = {255, 255, 255, 0};
    }
    if (!c.mLogFont) c.mLogFont = static_cast<PlatLogFont*>(std::calloc(1, sizeof(PlatLogFont)));
    else std::memset(c.mLogFont, 0, sizeof(PlatLogFont));
    if (c.mLogFont) {
        c.mLogFont->mWeight = kPlatWeightNormal;
        c.mLogFont->mCharSet = kPlatDefaultCharset;
        ClipSjisCopy(c.mLogFont->mFaceName, sizeof c.mLogFont->mFaceName, faceName ? faceName : "");
    }
    ForgetKey(c);
    c.mLastChar[0] = c.mLastChar[1] = '\0';
    c.mLastAdvance = c.mLastHeight = 0;
}

void ReleaseTextStyleSlots()
{
    for (GlyphCache& c : g_glyphCaches) {
        DeleteSlotObjects(c);
        std::free(c.mLogFont);
        std::free(c.mBitmapInfo);
        c.mLogFont = nullptr;
        c.mBitmapInfo = nullptr;
        ForgetKey(c);
    }
}

int32_t PrepareSlotFont(int32_t size, int32_t cellHeight, int32_t bold, int32_t drawnHeight, int32_t side)
{
    GlyphCache& c = CurrentCache();
    const int32_t font = GetSlotFontIndex();
    if (c.mKeySize == size && c.mKeyCellHeight == cellHeight && c.mKeyDrawnHeight == drawnHeight &&
        c.mKeyBold == bold && c.mKeyFont == font)
        return 0;
    c.mKeySize = size;
    c.mKeyCellHeight = cellHeight;
    c.mKeyDrawnHeight = drawnHeight;
    c.mKeyBold = bold;
    c.mKeyFont = font;
    DeleteSlotObjects(c);

    int32_t failure = 0;
    if (c.mBitmapInfo == nullptr || c.mLogFont == nullptr) {
        failure = 100010;
    } else {
        c.mBitmapInfo->mWidth = side;
        c.mBitmapInfo->mHeight = -side;
        c.mBitsSize = side * side / 8;
        const PlatWnd hwnd = g_apWindows[0] ? g_apWindows[0]->mHwnd : kNullWnd;
        PlatHdc windowDc = PlatGetDC(hwnd);
        void* bits = nullptr;
        c.mDib = PlatCreateDIBSection(windowDc, c.mBitmapInfo, 1, &bits);
        c.mBits = static_cast<uint8_t*>(bits);
        if (c.mDib == 0) failure = 100010;
        if (!failure) {
            c.mMemDc = PlatCreateCompatibleDC(windowDc);
            if (c.mMemDc == 0) failure = 100010;
        }
        PlatReleaseDC(hwnd, windowDc);
    }
    if (!failure) {
        c.mLogFont->mWeight = bold ? kPlatWeightBold : kPlatWeightNormal;
        c.mLogFont->mHeight = drawnHeight;
        c.mLogFont->mWidth = 0;
        ClipSjisCopy(c.mLogFont->mFaceName, sizeof c.mLogFont->mFaceName, GetSlotFontName());
        c.mFont = PlatCreateFontIndirect(c.mLogFont);
        if (c.mFont == 0) failure = 102040;
    }
    if (failure) {
        // Nothing half made is kept: the next character tries again.
        DeleteSlotObjects(c);
        ForgetKey(c);
        ReportErrorText(failure, 1);
        return -1;
    }
    PlatSetBkMode(c.mMemDc, kPlatBkTransparent);
    PlatSetTextColor(c.mMemDc, 0);
    return 1;
}

int32_t RasterizeGlyph(const char* text, int32_t size, int32_t cellHeight, int32_t bold, int32_t antiAlias,
                       int32_t* advance, int32_t* height)
{
    int32_t a = 0, h = 0;
    RenderSlotGlyph(text, size, cellHeight, bold, antiAlias, &a, &h);
    if (advance) *advance = a;
    if (height) *height = h;
    return 0;
}

int32_t DrawTextChar(const char* text, int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation,
                     int32_t size, int32_t cellHeight, int32_t bold, int32_t antiAlias, int64_t thickness, int64_t x,
                     int64_t y, int32_t inkOnly, ObjectNode* cg)
{
    int32_t advance = 0, height = 0;
    if (!RenderSlotGlyph(text, size, cellHeight, bold, antiAlias, &advance, &height)) return advance;
    auto blit = antiAlias == 1 ? BlitGlyphSmooth : BlitGlyphMono;
    auto stamp = [&](int64_t sx, int64_t sy) {
        blit(colour1, colour2, gradient, orientation, size, cellHeight, bold, sx, sy, inkOnly, cg);
    };
    if (thickness == 0) {
        stamp(x, y);
    } else if (thickness >= 1 && thickness <= 10) {
        const int64_t t = thickness;
        stamp(WrapAdd64(x, t), y);
        stamp(x, WrapSub64(y, t));
        stamp(x, y);
        stamp(x, WrapAdd64(y, t));
        stamp(WrapSub64(x, t), y);
    } else if (thickness > 10) {
        const int64_t d = thickness - 10;
        stamp(WrapAdd64(x, d), y);
        stamp(x, WrapAdd64(y, d));
        stamp(WrapAdd64(x, d), WrapAdd64(y, d));
    }
    return advance;
}

void SetupGlyphGradient(int32_t gradient, int32_t orientation, int32_t colour1, int32_t colour2,
                        uint8_t corners[4][3])
{
    if (colour2 == -1) colour2 = colour1;
    int32_t c1[3], c2[3], mid[3];
    for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t shift = 16 - 8 * ch;
        c1[ch] = (colour1 >> shift) & 0xFF;
        c2[ch] = (colour2 >> shift) & 0xFF;
        mid[ch] = c1[ch] + (c2[ch] - c1[ch]) / 2;
    }
    // Every corner starts as colour 1: a kind outside the table draws in it.
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t ch = 0; ch < 3; ++ch) corners[k][ch] = static_cast<uint8_t>(c1[ch]);
    if (gradient < 0 || gradient > 8) return;
    if (orientation < 0 || orientation > 3) orientation = 0;
    const uint8_t* pick = kGradientCorners[kTurnedGradient[gradient][orientation]];
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t* src = pick[k] == 1 ? c1 : pick[k] == 2 ? c2 : mid;
        for (int32_t ch = 0; ch < 3; ++ch) corners[k][ch] = static_cast<uint8_t>(src[ch]);
    }
}

namespace {

// One row of a one-bit cell: ink pixels take the colour, the others opaque
// black, or (ink-only) keep their value.
template <bool kInkOnly, bool kFlat>
void MonoRow(const uint8_t* line, int32_t columns, const CellRow& colours, uint32_t* p, int64_t step)
{
    const uint32_t flat = 0xFF000000u | colours.mLeftColour;
    for (int32_t j0 = 0; j0 < columns; j0 += 8) {
        const uint32_t bits = line[j0 >> 3];
        const int32_t end = std::min(columns, j0 + 8);
        if (bits == 0xFF) {   // eight pixels without ink
            for (int32_t j = j0; j < end; ++j, p += step)
                if (!kInkOnly) *p = 0xFF000000u;
            continue;
        }
        for (int32_t j = j0; j < end; ++j, p += step) {
            if ((bits & (0x80u >> (j & 7))) == 0) *p = kFlat ? flat : 0xFF000000u | colours.Colour(j);
            else if (!kInkOnly) *p = 0xFF000000u;
        }
    }
}

}  // namespace

int32_t BlitGlyphMono(int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation, int32_t size,
                      int32_t cellHeight, int32_t bold, int64_t x, int64_t y, int32_t inkOnly, ObjectNode* cg)
{
    GlyphBlit b;
    if (!BeginBlit(colour1, colour2, gradient, orientation, size, cellHeight, x, y, cg, &b)) return 0;
    const int32_t columns = std::min(size, b.mSide);
    ForEachCellRow(b, x, y, size, cellHeight, 1, inkOnly, [&](auto inkOnlyRow, auto flatRow, const uint8_t* line,
                                                             const CellRow& colours, uint32_t* p, int64_t step) {
        MonoRow<decltype(inkOnlyRow)::value, decltype(flatRow)::value>(line, columns, colours, p, step);
    });
    MarkLayerDirty(cg);
    return 0;
}

namespace {

// One row of 4 x 4 cells: every cell's ink counted from one lookup per byte
// of the four bitmap rows (a byte holds the columns of two cells), its alpha,
// and the pixel written, all in one pass.
template <bool kInkOnly, bool kFlat>
void SmoothRow(const uint8_t* r0, int32_t stride, int32_t columns, const CellRow& colours, uint32_t* p, int64_t step)
{
    const uint8_t* r1 = r0 + stride;
    const uint8_t* r2 = r1 + stride;
    const uint8_t* r3 = r2 + stride;
    auto put = [&](int32_t j, int32_t coverage) {
        const int32_t a = g_abCoverageAlpha[coverage];
        const uint32_t pixel = (static_cast<uint32_t>(a) << 24) | (kFlat ? colours.mLeftColour : colours.Colour(j));
        if (!kInkOnly) *p = pixel;
        else if ((*p >> 24) == 0) *p = pixel;   // over a transparent pixel: the colour with its coverage
        else *p = OverPixel(*p, pixel & 0xFFFFFF, a);
        p += step;
    };
    auto sum = [&](int32_t k) {
        return g_anGlyphInkCount[r0[k]] + g_anGlyphInkCount[r1[k]] + g_anGlyphInkCount[r2[k]] + g_anGlyphInkCount[r3[k]];
    };
    int32_t j = 0;
    for (; j + 1 < columns; j += 2) {
        const int32_t s = sum(j >> 1);
        put(j, s >> 8);
        put(j + 1, s & 0xFF);
    }
    if (j < columns) put(j, sum(j >> 1) >> 8);
}

}  // namespace

int32_t BlitGlyphSmooth(int32_t colour1, int32_t colour2, int32_t gradient, int32_t orientation, int32_t size,
                        int32_t cellHeight, int32_t bold, int64_t x, int64_t y, int32_t inkOnly, ObjectNode* cg)
{
    GlyphBlit b;
    if (!BeginBlit(colour1, colour2, gradient, orientation, size, cellHeight, x, y, cg, &b)) return 0;
    const int32_t stride = b.mSide / 8;
    // A block of columns beyond the bitmap's width is skipped.
    const int32_t columns = std::min(size, 2 * stride);
    ForEachCellRow(b, x, y, size, cellHeight, 4, inkOnly, [&](auto inkOnlyRow, auto flatRow, const uint8_t* rows,
                                                             const CellRow& colours, uint32_t* p, int64_t step) {
        SmoothRow<decltype(inkOnlyRow)::value, decltype(flatRow)::value>(rows, stride, columns, colours, p, step);
    });
    MarkLayerDirty(cg);
    return 0;
}
