// Fonts, device contexts, 1-bit bitmap sections and the character drawing
// over fontconfig and FreeType.
//
// A font is one FreeType face sized by the cell-height rule: a positive
// height h is the cell height, spanned by the face's usWinAscent +
// usWinDescent (OS/2 table; the hhea ascender and descender when there is
// none), so the face is set to round(h x unitsPerEm / span) pixels per em and
// the baseline lies round(usWinAscent x h / span) pixels below the top of the
// cell. Glyphs are loaded with default hinting for the monochrome target and
// rendered to one bit.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/common/font_internal.h"
#include "platform/text.h"

namespace {

constexpr PlatHgdi kStockFont = 1;     // the default font of a new device context
constexpr PlatHgdi kStockBitmap = 2;   // its default 1 x 1 bitmap
// Handles count up from here and are not reused, so a stale handle finds nothing. The stock values
// 1 and 2 stay below this range and have no entry in g_objects, which is why FindObject returns
// null for them.
constexpr PlatHgdi kFirstHandle = 0x100;
constexpr int32_t kDefaultCellHeight = 16;
// Applies to both signs of the requested height. It also keeps the 32-bit product 2 * height in
// SizeFace far from overflow.
constexpr int32_t kMaxFontHeight = 16384;
constexpr int32_t kMaxBitmapSide = 16384;

// A face that draws the characters the font's own face lacks.
struct FallbackFace {
    // Closed by the owning FontObject's destructor, not by this struct, so the struct can be
    // copied into mFallbacks without closing the face twice.
    FT_Face mFace = nullptr;
};

// Owns its FreeType faces and fontconfig data as raw handles. A copy would release them twice, so
// instances are held and passed on through unique_ptr.
struct FontObject {
    FT_Face mFace = nullptr;
    // Kept so that fallback faces opened later are sized by the same rule as the main face.
    int32_t mHeight = 0;          // the requested height
    int32_t mBaseline = 0;        // from the top of the cell
    bool mEmbolden = false;       // bold drawn by FreeType (the family has no bold face)
    bool mBold = false;
    FcPattern* mRequest = nullptr;           // the substituted request, for fallbacks
    FcFontSet* mFallbackSet = nullptr;       // sorted on first need
    // Set even when the sort yields no set, so a failed sort is not repeated for each missing
    // character.
    bool mFallbackSorted = false;
    // Misses are remembered as well as hits, which spares a second walk over the whole fallback
    // set. The values are indices, so entries of mFallbacks must not be removed or reordered.
    std::unordered_map<uint32_t, int32_t> mFallbackOf;   // code point -> index in mFallbacks, -1: none
    std::vector<std::pair<std::string, FallbackFace>> mFallbacks;  // "file:index" -> face
    ~FontObject()
    {
        for (auto& [key, f] : mFallbacks)
            if (f.mFace) FT_Done_Face(f.mFace);
        if (mFace) FT_Done_Face(mFace);
        if (mFallbackSet) FcFontSetDestroy(mFallbackSet);
        if (mRequest) FcPatternDestroy(mRequest);
    }
};

struct BitmapObject {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;          // bytes per row (a multiple of 4)
    // Allocated with calloc and released with free. The same pointer goes to the caller of
    // PlatCreateDIBSection, so it dies with this object.
    uint8_t* mBits = nullptr;
    ~BitmapObject() { std::free(mBits); }
};

// One entry of the handle table. The creating functions fill exactly one of the two pointers, and
// PlatSelectObject tells a font from a bitmap by which one is set.
struct GdiObject {
    std::unique_ptr<FontObject> mFont;
    std::unique_ptr<BitmapObject> mBitmap;
    // Written for fonts too, but only the bitmap check in PlatSelectObject reads it, since a font
    // may be selected in several contexts at once.
    PlatHdc mSelectedIn = 0;      // a bitmap: the device context it is selected in
    // PlatDeleteObject refuses while this is above zero, so a context does not lose an object it
    // still uses. Stock objects are not counted.
    int32_t mSelections = 0;      // device contexts that have it selected
};

struct DeviceContext {
    // Decides which call ends the context: PlatDeleteDC accepts only memory contexts,
    // PlatReleaseDC only the others. Bitmaps can be selected only when this is true.
    bool mMemory = false;
    PlatHgdi mFont = kStockFont;
    PlatHgdi mBitmap = kStockBitmap;
    int32_t mBkMode = kPlatBkOpaque;
    uint32_t mTextColour = 0;
};

FT_Library g_ftLibrary = nullptr;
// This table, the contexts, the counters, the stock font and the failure flags are guarded by
// PlatFontLock(). Objects and contexts are numbered separately from the same start, so one number
// can name both an object and a context.
std::unordered_map<PlatHgdi, GdiObject> g_objects;
std::unordered_map<PlatHdc, DeviceContext> g_dcs;
PlatHgdi g_nextObject = kFirstHandle;
PlatHdc g_nextDc = kFirstHandle;
std::unique_ptr<FontObject> g_pStockFont;
bool g_bFailNextFont = false;
bool g_bFailNextBitmap = false;

// Code points of CP932: single bytes and two-byte pairs (lead 0x81-0x9F,
// 0xE0-0xFC; trail 0x00-0xFF), 0 where CP932 maps nothing. Made once from
// the text layer's conversion.
uint32_t g_singleCodes[256];
// Rows 0 to 30 hold leads 0x81 to 0x9F and rows 31 to 59 hold leads 0xE0 to 0xFC, which makes 60.
// The code that fills the table and the code that reads it must use the same row formula.
uint32_t g_pairCodes[60][256];
std::once_flag g_codesOnce;

// Returns the code point of a string holding exactly one UTF-8 character, or 0 for empty, longer
// or malformed lengths. The bytes E3 81 82 start with 3, become 0xC1 after the second byte and
// 0x3042 after the third.
uint32_t DecodeOneUtf8(const std::string& s)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = s.size();
    if (n == 0) return 0;
    uint32_t cp;
    size_t len;
    if (p[0] < 0x80) { cp = p[0]; len = 1; }
    else if ((p[0] >> 5) == 6) { cp = p[0] & 0x1F; len = 2; }
    else if ((p[0] >> 4) == 14) { cp = p[0] & 0x0F; len = 3; }
    else if ((p[0] >> 3) == 30) { cp = p[0] & 0x07; len = 4; }
    else return 0;
    if (n != len) return 0;   // none, or more than one character
    for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    // U+FFFD is the replacement character, so it is taken as "no mapping" rather than as something
    // to draw.
    return cp == 0xFFFD ? 0 : cp;
}

void BuildCodeTables()
{
    for (int32_t b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        // A lead byte alone is half a character, so it gets 0 without being converted.
        g_singleCodes[b] = IsSjisLead(static_cast<uint8_t>(b)) ? 0 : DecodeOneUtf8(PlatSjisToUtf8(&c, 1));
    }
    for (int32_t lead = 0; lead < 256; ++lead) {
        if (!IsSjisLead(static_cast<uint8_t>(lead))) continue;
        // Closes the gap between the two lead ranges: 0x9F gives row 30, 0xE0 gives row 31 and
        // 0xFC gives row 59.
        int32_t row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
        for (int32_t trail = 0; trail < 256; ++trail) {
            char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            // Trail bytes below 0x40 do not occur in CP932 pairs, so they are set to 0 without
            // asking the converter.
            g_pairCodes[row][trail] = trail < 0x40 ? 0 : DecodeOneUtf8(PlatSjisToUtf8(pair, 2));
        }
    }
}

// The code point of one CP932 character of 1 or 2 bytes; 0 when none.
uint32_t CodePointOf(const uint8_t* s, int32_t length)
{
    // The first lookup pays for converting the whole code page; later ones are plain array reads.
    std::call_once(g_codesOnce, BuildCodeTables);
    if (length == 1) return g_singleCodes[s[0]];
    // Two bytes whose first is not a lead are not one character. This test also keeps the row
    // index below inside the table.
    if (!IsSjisLead(s[0])) return 0;
    int32_t row = s[0] <= 0x9F ? s[0] - 0x81 : s[0] - 0xE0 + 31;
    return g_pairCodes[row][s[1]];
}

FT_Library Library()
{
    // A failed start leaves the pointer null, so the next call tries again.
    if (!g_ftLibrary && FT_Init_FreeType(&g_ftLibrary) != 0) g_ftLibrary = nullptr;
    return g_ftLibrary;
}

// The vertical span of the cell in font units and the ascent within it.
void CellMetrics(FT_Face face, int64_t* ascent, int64_t* span)
{
    int64_t asc = 0, desc = 0;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // FreeType marks an absent OS/2 table with version 0xFFFF, so a non-null pointer alone is not
    // enough.
    if (os2 && os2->version != 0xFFFF) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    } else if (hhea) {
        asc = hhea->Ascender;
        // The descender here is normally negative, below the baseline, while usWinDescent is
        // positive; the sign is flipped so that both add to the span.
        desc = -static_cast<int64_t>(hhea->Descender);
    } else {
        asc = face->ascender;
        desc = -static_cast<int64_t>(face->descender);
    }
    // SizeFace divides by the span, so it must be positive. Unusable metrics give a cell of one em
    // that lies wholly above the baseline.
    if (asc + desc <= 0) {
        asc = face->units_per_EM;
        desc = 0;
    }
    *ascent = asc;
    *span = asc + desc;
}

// Sizes a face for a requested height; the baseline below the cell top.
bool SizeFace(FT_Face face, int32_t height, int32_t* baseline)
{
    // A face with only fixed bitmap sizes takes its first size whatever height was asked for. Its
    // ascender is in 26.6 fixed point, hence the shift by 6 to whole pixels.
    if (!FT_IS_SCALABLE(face)) {
        if (face->num_fixed_sizes <= 0 || FT_Select_Size(face, 0) != 0) return false;
        *baseline = static_cast<int32_t>(face->size->metrics.ascender >> 6);
        return true;
    }
    int64_t upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    int64_t ascent = 0, span = 0;
    CellMetrics(face, &ascent, &span);
    int64_t ppem;
    int64_t base;
    if (height == 0) height = kDefaultCellHeight;
    if (height > 0) {
        // Adding half the divisor rounds to nearest in integers. With 2048 units per em, ascent
        // 1900 and span 2400, height 24 gives 100704 / 4800 = 20 pixels per em and a baseline of
        // 93600 / 4800 = 19.
        ppem = (2 * height * upem + span) / (2 * span);
        base = (2 * ascent * height + span) / (2 * span);
    } else {
        // A negative height is the em size itself, not the cell height. For -20 with 2048 units
        // per em and ascent 1900, the size is 20 and the baseline 78048 / 4096 = 19.
        ppem = -static_cast<int64_t>(height);
        base = (2 * ascent * ppem + upem) / (2 * upem);
    }
    // A small height over a tall span can round to 0, and the face needs at least one pixel per
    // em.
    if (ppem < 1) ppem = 1;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) return false;
    *baseline = static_cast<int32_t>(base);
    return true;
}

std::string PatternFile(FcPattern* p, int* index)
{
    FcChar8* file = nullptr;
    *index = 0;
    // The string found belongs to the pattern, so it is returned as a copy that outlives the
    // pattern. An empty result means the pattern names no file; a missing index leaves 0.
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) return std::string();
    FcPatternGetInteger(p, FC_INDEX, 0, index);
    return reinterpret_cast<const char*>(file);
}

// Makes a font for a request; null on failure. Called with the lock held.
std::unique_ptr<FontObject> MakeFont(const PlatLogFont& lf)
{
    if (lf.mHeight > kMaxFontHeight || lf.mHeight < -kMaxFontHeight) return nullptr;
    FT_Library lib = Library();
    if (!lib || !PlatFontconfigReadyLocked()) return nullptr;
    char face[kPlatFaceNameBytes];
    std::memcpy(face, lf.mFaceName, sizeof face);
    // A name that fills the whole field may lack a terminator; its last byte is given up for one.
    face[sizeof face - 1] = '\0';
    std::string family = PlatFontFamilyForFaceLocked(face);
    // Only two weights are told apart: 600 and above is bold, anything lower is regular.
    const bool bold = lf.mWeight >= 600;

    auto font = std::make_unique<FontObject>();
    font->mHeight = lf.mHeight;
    font->mBold = bold;
    font->mRequest = FcPatternCreate();
    if (!font->mRequest) return nullptr;
    if (!family.empty())
        FcPatternAddString(font->mRequest, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(font->mRequest, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(font->mRequest, FC_SLANT, FC_SLANT_ROMAN);
    // fontconfig expects both substitutions before a match or sort. The finished request stays in
    // the font because FallbackFor sorts by it later.
    FcConfigSubstitute(nullptr, font->mRequest, FcMatchPattern);
    FcDefaultSubstitute(font->mRequest);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, font->mRequest, &res);
    if (!match) return nullptr;
    int index = 0;
    std::string file = PatternFile(match, &index);
    // A family without a bold face matches its regular face; fontconfig's
    // own rules may then mark the match bold and to be emboldened.
    int weight = FC_WEIGHT_REGULAR;
    FcBool embolden = FcFalse;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
    FcPatternDestroy(match);
    if (file.empty() || FT_New_Face(lib, file.c_str(), index, &font->mFace) != 0) {
        // Nulled so that the destructor, which runs on this return, does not close a face that was
        // not opened.
        font->mFace = nullptr;
        return nullptr;
    }
    // Thickening is only for bold requests, when the matched face is lighter than demibold or
    // fontconfig asks for it. A true bold face without that mark is left alone, or it would be
    // thickened twice.
    font->mEmbolden = bold && (weight < FC_WEIGHT_DEMIBOLD || embolden);
    if (!SizeFace(font->mFace, lf.mHeight, &font->mBaseline)) return nullptr;
    return font;
}

// The face that draws a code point the font's face lacks (fontconfig's
// fallback order), or null.
FT_Face FallbackFor(FontObject& font, uint32_t cp)
{
    auto known = font.mFallbackOf.find(cp);
    if (known != font.mFallbackOf.end())
        return known->second < 0 ? nullptr : font.mFallbacks[static_cast<size_t>(known->second)].second.mFace;
    if (!font.mFallbackSorted) {
        FcResult res = FcResultNoMatch;
        // The sorted set can be long, so it is made only when a first character is missing. FcTrue
        // drops fonts that add no coverage beyond those before them.
        font.mFallbackSet = FcFontSort(nullptr, font.mRequest, FcTrue, nullptr, &res);
        font.mFallbackSorted = true;
    }
    int32_t found = -1;
    for (int i = 0; font.mFallbackSet && i < font.mFallbackSet->nfont && found < 0; ++i) {
        FcPattern* p = font.mFallbackSet->fonts[i];
        FcCharSet* cs = nullptr;
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !cs || !FcCharSetHasChar(cs, cp)) continue;
        int index = 0;
        std::string file = PatternFile(p, &index);
        if (file.empty()) continue;
        std::string key = file + ":" + std::to_string(index);
        // A file already opened for another character is reused, so each file and index pair is
        // opened at most once per font.
        for (size_t k = 0; k < font.mFallbacks.size() && found < 0; ++k)
            if (font.mFallbacks[k].first == key) found = static_cast<int32_t>(k);
        if (found >= 0) break;
        FallbackFace f;
        int32_t baseline = 0;
        if (FT_New_Face(Library(), file.c_str(), index, &f.mFace) != 0) continue;
        // The charset in the pattern is only a first filter; the opened face must also have the
        // glyph and accept the size. Otherwise it is closed and the next font in order is tried.
        if (!SizeFace(f.mFace, font.mHeight, &baseline) || FT_Get_Char_Index(f.mFace, cp) == 0) {
            FT_Done_Face(f.mFace);
            continue;
        }
        font.mFallbacks.emplace_back(key, f);
        found = static_cast<int32_t>(font.mFallbacks.size() - 1);
    }
    // Stored for failures too, as -1, so the character goes straight to the main face's missing
    // glyph next time.
    font.mFallbackOf[cp] = found;
    return found < 0 ? nullptr : font.mFallbacks[static_cast<size_t>(found)].second.mFace;
}

// Reduces the pixel formats to ink or no ink: the bit itself for mono, half coverage or more for
// gray, and the alpha byte for BGRA. Other formats count as empty.
inline bool InkAt(const FT_Bitmap& bm, const uint8_t* row, uint32_t col)
{
    switch (bm.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[col >> 3] & (0x80u >> (col & 7))) != 0;
    case FT_PIXEL_MODE_GRAY: return row[col] >= 128;
    case FT_PIXEL_MODE_BGRA: return row[col * 4 + 3] >= 128;
    default: return false;
    }
}

// Clears the bits of the glyph's ink, its top-left at (left, top), clipped.
void StampGlyph(const FT_Bitmap& bm, int64_t left, int64_t top, BitmapObject& dst)
{
    // Glyphs without pixels, such as a space, end here. Only rows stored top to bottom, with a
    // positive pitch, are drawn.
    if (bm.pitch <= 0 || bm.buffer == nullptr) return;
    // One-bit rows whose every byte lands inside the bitmap's row.
    const uint32_t bytes = (bm.width + 7) / 8;
    // Measured in whole source bytes, padding included, so the fast path needs no horizontal
    // clipping. A glyph crossing the left or right edge takes the loop that tests every pixel.
    const bool wholeBytes = bytes > 0 && left >= 0 && left + 8 * static_cast<int64_t>(bytes) <= dst.mWidth;
    const int32_t shift = static_cast<int32_t>(left & 7);
    // Keeps the used bits of a row's last byte. A width of 11 uses 3 of them: 0xFF00 >> 3 is
    // 0x1FE0, cut to 0xE0.
    const uint8_t lastMask = (bm.width & 7) ? static_cast<uint8_t>(0xFF00u >> (bm.width & 7)) : 0xFF;
    const uint8_t* srcEnd = bm.buffer + static_cast<size_t>(bm.pitch) * bm.rows;
    for (uint32_t r = 0; r < bm.rows; ++r) {
        int64_t dy = top + r;
        if (dy < 0 || dy >= dst.mHeight) continue;
        const uint8_t* src = bm.buffer + static_cast<size_t>(r) * static_cast<size_t>(bm.pitch);
        uint8_t* out = dst.mBits + static_cast<size_t>(dy) * static_cast<size_t>(dst.mStride);
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            if (wholeBytes) {
                // Every source byte lands inside the row: at most two masked byte writes.
                uint8_t* at = out + (left >> 3);
                if (shift == 0) {
                    for (uint32_t k = 0; k + 1 < bytes; ++k) at[k] &= static_cast<uint8_t>(~src[k]);
                    at[bytes - 1] &= static_cast<uint8_t>(~(src[bytes - 1] & lastMask));
                    continue;
                }
                // Seven source bytes at a time, shifted as one big-endian
                // word over eight bytes of the row.
                const uint8_t* rowEnd = out + dst.mStride;
                // Seven bytes are 56 bits, and a shift of up to 7 makes 63, which still fits in
                // the 64-bit word. Eight bytes at a time would lose bits at the right.
                for (uint32_t k = 0; k < bytes; k += 7) {
                    const uint32_t n = bytes - k < 7 ? bytes - k : 7;
                    uint64_t ink = 0;
                    // The load takes eight bytes though at most seven are used; the extra ones are
                    // masked off below. Near the end of the glyph buffer that would read past it,
                    // so only the n bytes are copied.
                    if (src + k + 8 <= srcEnd) {
                        std::memcpy(&ink, src + k, 8);
                    } else {
                        uint8_t chunk[8] = {};
                        std::memcpy(chunk, src + k, n);
                        std::memcpy(&ink, chunk, 8);
                    }
                    // The n bytes of this chunk, the last one without its padding bits.
                    ink = __builtin_bswap64(ink) & (~uint64_t{0} << (64 - 8 * n));
                    if (k + n == bytes) ink &= ~(static_cast<uint64_t>(static_cast<uint8_t>(~lastMask)) << (64 - 8 * n));
                    ink >>= shift;
                    if (ink == 0) continue;
                    uint8_t* d = at + k;
                    // The word write may also cover bytes beyond the ink, but it puts them back
                    // unchanged. It must stay within the row; close to the end, the n + 1 touched
                    // bytes are written singly.
                    if (d + 8 <= rowEnd) {
                        uint64_t v;
                        std::memcpy(&v, d, 8);
                        v &= ~__builtin_bswap64(ink);
                        std::memcpy(d, &v, 8);
                        continue;
                    }
                    for (uint32_t e = 0; e <= n; ++e)
                        d[e] &= static_cast<uint8_t>(~(ink >> (56 - 8 * e)));
                }
                continue;
            }
            for (uint32_t c = 0; c < bm.width; ++c) {
                int64_t x = left + c;
                if ((src[c >> 3] & (0x80u >> (c & 7))) && x >= 0 && x < dst.mWidth)
                    out[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
            }
            continue;
        }
        for (uint32_t c = 0; c < bm.width; ++c) {
            int64_t x = left + c;
            if (x >= 0 && x < dst.mWidth && InkAt(bm, src, c)) out[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
        }
    }
}

void DrawCodePoint(FontObject& font, uint32_t cp, int32_t x, int32_t y, BitmapObject& dst)
{
    FT_Face face = font.mFace;
    FT_UInt glyph = FT_Get_Char_Index(face, cp);
    // Glyph 0 is the face's missing-character glyph. If no fallback has the character either, it
    // stays 0 and that glyph of the main face is drawn.
    if (glyph == 0) {
        if (FT_Face fallback = FallbackFor(font, cp)) {
            face = fallback;
            glyph = FT_Get_Char_Index(face, cp);
        }
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_MONO) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    // Fallback files are not checked for their weight, so a bold font thickens every fallback
    // glyph.
    if (font.mEmbolden || (font.mBold && face != font.mFace)) FT_GlyphSlot_Embolden(slot);
    // A glyph that loads as an embedded bitmap needs no rendering, and its pixel format may differ
    // from mono; InkAt deals with that.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
    // bitmap_top counts upwards from the baseline: with y 0, baseline 19 and bitmap_top 15 the
    // first row lands on 4. Fallback glyphs use the main font's baseline too, so mixed characters
    // stay on one line.
    StampGlyph(slot->bitmap, static_cast<int64_t>(x) + slot->bitmap_left,
               static_cast<int64_t>(y) + font.mBaseline - slot->bitmap_top, dst);
}

GdiObject* FindObject(PlatHgdi h)
{
    auto it = g_objects.find(h);
    return it == g_objects.end() ? nullptr : &it->second;
}

DeviceContext* FindDc(PlatHdc h)
{
    auto it = g_dcs.find(h);
    return it == g_dcs.end() ? nullptr : &it->second;
}

void Unselect(PlatHgdi h)
{
    // Stock handles are not in the table, so they pass through without effect. When the last
    // selection ends, the owner is cleared and a bitmap can be selected in another context.
    if (GdiObject* o = FindObject(h)) {
        if (o->mSelections > 0) --o->mSelections;
        if (o->mSelections == 0) o->mSelectedIn = 0;
    }
}

}  // namespace

void PlatReleaseFontObjectsLocked()
{
    // Takes no lock itself; the caller must hold it. Bit pointers handed out earlier end here
    // along with every handle. The counters go on, so old handles do not come to name new objects,
    // and the stock font is made again when next needed.
    g_objects.clear();
    g_dcs.clear();
    g_pStockFont.reset();
}

PlatHdc PlatGetDC(uint64_t)
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    PlatHdc h = g_nextDc++;
    g_dcs[h] = DeviceContext{};
    return h;
}

int32_t PlatReleaseDC(uint64_t, PlatHdc dc)
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    DeviceContext* d = FindDc(dc);
    if (!d || d->mMemory) return 0;
    g_dcs.erase(dc);
    return 1;
}

PlatHdc PlatCreateCompatibleDC(PlatHdc)
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    PlatHdc h = g_nextDc++;
    DeviceContext d;
    d.mMemory = true;
    g_dcs[h] = d;
    return h;
}

bool PlatDeleteDC(PlatHdc dc)
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    DeviceContext* d = FindDc(dc);
    if (!d || !d->mMemory) return false;
    // Gives back both selections before the context goes, or the font and bitmap would stay
    // counted as in use and could not be deleted.
    Unselect(d->mFont);
    Unselect(d->mBitmap);
    g_dcs.erase(dc);
    return true;
}

PlatHgdi PlatCreateDIBSection(PlatHdc, const PlatBitmapInfo* info, uint32_t, void** bits)
{
    if (bits) *bits = nullptr;
    std::lock_guard<std::mutex> lk(PlatFontLock());
    // The flag is used up by the next call even if its arguments would have been refused anyway.
    if (g_bFailNextBitmap) {
        g_bFailNextBitmap = false;
        return 0;
    }
    if (!info || info->mBitCount != 1 || info->mPlanes != 1 || info->mCompression != 0) return 0;
    // Only negative heights are accepted, meaning rows stored from the top down, which is the
    // order StampGlyph writes in.
    if (info->mWidth <= 0 || info->mWidth > kMaxBitmapSide || info->mHeight >= 0 || info->mHeight < -kMaxBitmapSide)
        return 0;
    auto bm = std::make_unique<BitmapObject>();
    bm->mWidth = info->mWidth;
    bm->mHeight = -info->mHeight;
    // Rows are padded to 32 bits: a width of 20 gives 4 bytes and a width of 33 gives 8.
    bm->mStride = ((info->mWidth + 31) / 32) * 4;
    // The bits start as zeros and drawing clears bits, so the caller must set the background to
    // ones for ink to show.
    bm->mBits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bm->mStride) * bm->mHeight, 1));
    if (!bm->mBits) return 0;
    PlatHgdi h = g_nextObject++;
    if (bits) *bits = bm->mBits;
    GdiObject o;
    o.mBitmap = std::move(bm);
    g_objects[h] = std::move(o);
    return h;
}

PlatHgdi PlatCreateFontIndirect(const PlatLogFont* lf)
{
    if (!lf) return 0;
    std::lock_guard<std::mutex> lk(PlatFontLock());
    if (g_bFailNextFont) {
        g_bFailNextFont = false;
        return 0;
    }
    std::unique_ptr<FontObject> font = MakeFont(*lf);
    if (!font) return 0;
    PlatHgdi h = g_nextObject++;
    GdiObject o;
    o.mFont = std::move(font);
    g_objects[h] = std::move(o);
    return h;
}

PlatHgdi PlatSelectObject(PlatHdc dc, PlatHgdi object)
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    DeviceContext* d = FindDc(dc);
    if (!d) return 0;
    bool font = object == kStockFont;
    bool bitmap = object == kStockBitmap;
    GdiObject* o = nullptr;
    if (!font && !bitmap) {
        o = FindObject(object);
        if (!o) return 0;
        font = o->mFont != nullptr;
        bitmap = o->mBitmap != nullptr;
        // A bitmap goes only into a memory context and into one context at a time; fonts have
        // neither limit.
        if (bitmap && (!d->mMemory || (o->mSelectedIn != 0 && o->mSelectedIn != dc))) return 0;
    }
    PlatHgdi& slot = font ? d->mFont : d->mBitmap;
    PlatHgdi previous = slot;
    // Selecting the current object again changes no counts.
    if (previous == object) return previous;
    Unselect(previous);
    slot = object;
    if (o) {
        ++o->mSelections;
        o->mSelectedIn = dc;
    }
    return previous;
}

bool PlatDeleteObject(PlatHgdi object)
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    if (object == kStockFont || object == kStockBitmap) return true;
    GdiObject* o = FindObject(object);
    // An object still selected must first be replaced in its context, or that memory context
    // deleted.
    if (!o || o->mSelections > 0) return false;
    g_objects.erase(object);
    return true;
}

int32_t PlatSetBkMode(PlatHdc dc, int32_t mode)
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    DeviceContext* d = FindDc(dc);
    // An unknown context or mode returns 0 and leaves the stored mode as it was.
    if (!d || (mode != kPlatBkTransparent && mode != kPlatBkOpaque)) return 0;
    int32_t previous = d->mBkMode;
    d->mBkMode = mode;
    return previous;
}

uint32_t PlatSetTextColor(PlatHdc dc, uint32_t colour)
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    DeviceContext* d = FindDc(dc);
    // All bits set marks an unknown context, because 0 is a valid previous colour, the one a new
    // context starts with.
    if (!d) return 0xFFFFFFFFu;
    uint32_t previous = d->mTextColour;
    d->mTextColour = colour;
    return previous;
}

bool PlatTextOut(PlatHdc dc, int32_t x, int32_t y, const char* text, int32_t length)
{
    // Draws one character per call: one byte, or a two-byte pair.
    if (!text || length < 1 || length > 2) return false;
    std::lock_guard<std::mutex> lk(PlatFontLock());
    DeviceContext* d = FindDc(dc);
    if (!d) return false;
    GdiObject* bitmap = FindObject(d->mBitmap);
    // A context still on its stock bitmap fails here, since that handle has no object behind it.
    if (!bitmap || !bitmap->mBitmap) return false;
    FontObject* font = nullptr;
    if (d->mFont == kStockFont) {
        // Made at the first drawing that needs it. If that fails the pointer stays null, so this
        // call returns false and the next one tries again.
        if (!g_pStockFont) {
            PlatLogFont lf{};
            lf.mHeight = kDefaultCellHeight;
            g_pStockFont = MakeFont(lf);
        }
        font = g_pStockFont.get();
    } else if (GdiObject* f = FindObject(d->mFont)) {
        font = f->mFont.get();
    }
    if (!font) return false;
    uint32_t cp = CodePointOf(reinterpret_cast<const uint8_t*>(text), length);
    // Bytes that map to no character count as drawn, with nothing changed in the bitmap.
    if (cp == 0) return true;
    DrawCodePoint(*font, cp, x, y, *bitmap->mBitmap);
    return true;
}

void PlatFailNextFontCreation()
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    // Affects one PlatCreateFontIndirect call with a non-null request; the stock font goes
    // straight to MakeFont and ignores it. Setting it twice before that call still fails only one.
    g_bFailNextFont = true;
}

void PlatFailNextBitmapCreation()
{
    std::lock_guard<std::mutex> lk(PlatFontLock());
    g_bFailNextBitmap = true;
}
