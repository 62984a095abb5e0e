// The installed-font list, the eight text-style slots with their defaults,
// and their accessors.
#include "cg/text_styles.h"

#include <cstdlib>
#include <cstring>

#include "cg/cg_calls.h"
#include "cg/glyphs.h"
#include "include/sjis.h"

FontList g_fontList = {nullptr, 0, nullptr, nullptr};

// Each entry is an index into g_fontList, so it means something only for the list it was chosen
// from; BuildFontList chooses all of them anew.
int32_t g_anSlotFont[kTextStyleSlots];
int32_t g_anSlotSize[kTextStyleSlots];
int32_t g_anSlotCellHeight[kTextStyleSlots];
int32_t g_anSlotBold[kTextStyleSlots];
int32_t g_anSlotColour1[kTextStyleSlots];
int32_t g_anSlotColour2[kTextStyleSlots];
uint8_t g_abSlotGradient[kTextStyleSlots];
uint8_t g_abSlotOrientation[kTextStyleSlots];
uint8_t g_abSlotAntiAlias[kTextStyleSlots];
uint8_t g_abSlotInkOnly[kTextStyleSlots];
int32_t g_nTextStyleSlot = 0;

namespace {

// "日本語"
const char kScriptJapanese[] = "\x93\xfa\x96\x7b\x8c\xea";

// Faces tried, in order, for every slot: "ＭＳ ゴシック", "標準ゴシック",
// "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝".
const char* const kDefaultFaces[] = {
    "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e",
    "\x95\x57\x8f\x80\x83\x53\x83\x56\x83\x62\x83\x4e",
    "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e",
    "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9",
    "\x95\x57\x8f\x80\x96\xbe\x92\xa9",
};

// Texts equal ignoring the case of one-byte ASCII letters (the bytes of
// two-byte characters compared as they are).
bool SameTextNoCase(const char* a, const char* b)
{
    for (;;) {
        uint8_t x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
        // Second bytes can fall in the ASCII letter range, so folding them would make 83 41 equal
        // to 83 61, two different characters. b[1] is read only after the lead bytes matched, so b
        // has not ended yet.
        if (IsSjisLead(x) && a[1] != '\0') {
            if (x != y || a[1] != b[1]) return false;
            a += 2;
            b += 2;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<uint8_t>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<uint8_t>(y + 32);
        if (x != y) return false;
        if (x == 0) return true;
        ++a;
        ++b;
    }
}

bool ValidEntry(int32_t index) { return index >= 0 && index < g_fontList.mCount; }

int32_t CurrentSlot() { return (g_nTextStyleSlot >= 0 && g_nTextStyleSlot < kTextStyleSlots) ? g_nTextStyleSlot : 0; }

}  // namespace

int32_t EnumFontProc(const PlatEnumLogFontEx* font, const void*, uint32_t, int64_t user)
{
    FontEnumPass* pass = reinterpret_cast<FontEnumPass*>(user);
    if (!pass->mFill) {
        ++pass->mCount;
        return 1;
    }
    // A second pass that meets more entries than the first stores no more.
    if (pass->mCount >= pass->mCapacity) return 0;
    int32_t i = pass->mCount++;
    // The spare zero byte ends the name even when the font's field is filled to its last byte.
    char face[sizeof font->mLogFont.mFaceName + 1] = {};
    std::memcpy(face, font->mLogFont.mFaceName, sizeof font->mLogFont.mFaceName);
    ClipSjisCopy(g_fontList.mNames + static_cast<size_t>(i) * kFontNameBytes, kFontNameBytes, face);
    char script[sizeof font->mScript + 1] = {};
    std::memcpy(script, font->mScript, sizeof font->mScript);
    g_fontList.mNonJapanese[i] = SameTextNoCase(script, kScriptJapanese) ? 0 : 1;
    // The low two bits hold the pitch; RenderSlotGlyph chooses its way of measuring by the kind
    // stored here.
    switch (font->mLogFont.mPitchAndFamily & 3) {
    case kPlatDefaultPitch:
    case kPlatVariablePitch: g_fontList.mPitch[i] = kPitchProportional; break;
    case kPlatFixedPitch: g_fontList.mPitch[i] = kPitchFixed; break;
    default: g_fontList.mPitch[i] = kPitchOther; break;
    }
    return 1;
}

void FreeFontList()
{
    std::free(g_fontList.mNames);
    std::free(g_fontList.mNonJapanese);
    std::free(g_fontList.mPitch);
    g_fontList = {nullptr, 0, nullptr, nullptr};
}

int32_t EnumerateFonts()
{
    // The order matters: the slots' drawing objects go first and their keys are forgotten, because
    // the same index may name another font in the new list; InitTextStyleSlots comes last since it
    // reads a font name from that list.
    ReleaseTextStyleSlots();
    BuildFontList();
    InitTextStyleSlots();
    return 0;
}

int32_t BuildFontList()
{
    FreeFontList();
    PlatLogFont filter{};
    // The default character set matches fonts of every set, so one face may be reported several
    // times; SelectFontByName then takes the first.
    filter.mCharSet = kPlatDefaultCharset;
    PlatHdc dc = PlatGetDC(0);
    FontEnumPass pass = {false, 0, 0};
    PlatEnumFontFamiliesEx(dc, &filter, EnumFontProc, reinterpret_cast<int64_t>(&pass));
    if (pass.mCount > 0) {
        size_t n = static_cast<size_t>(pass.mCount);
        g_fontList.mNames = static_cast<char*>(std::calloc(n, kFontNameBytes));
        g_fontList.mNonJapanese = static_cast<uint8_t*>(std::calloc(n, 1));
        g_fontList.mPitch = static_cast<uint8_t*>(std::calloc(n, 1));
        if (g_fontList.mNames && g_fontList.mNonJapanese && g_fontList.mPitch) {
            FontEnumPass fill = {true, 0, pass.mCount};
            PlatEnumFontFamiliesEx(dc, &filter, EnumFontProc, reinterpret_cast<int64_t>(&fill));
            // mCount stays 0 until the arrays are filled, so a failed allocation leaves an empty
            // list. If 300 fonts were counted but only 298 come in the second pass, it becomes
            // 298.
            g_fontList.mCount = fill.mCount;
        }
    }
    PlatReleaseDC(0, dc);
    for (int32_t slot = 0; slot < kTextStyleSlots; ++slot) {
        SetTextStyleSlot(slot);
        // Index 0 stands when none of the default faces is installed; in an empty list even 0 is
        // invalid and the slot's font name is "".
        g_anSlotFont[slot] = 0;
        for (const char* face : kDefaultFaces)
            if (SelectFontByName(face)) break;
    }
    // The loop moved the current slot, on which SelectFontByName works, so slot 0 is current
    // afterwards whatever was chosen before.
    SetTextStyleSlot(0);
    return 0;
}

int32_t SetTextStyleSlot(int64_t slot)
{
    // The test comes before the cast, so a 64-bit value such as 2^32 is refused instead of turning
    // into slot 0.
    if (slot < 0 || slot >= kTextStyleSlots) return -1;
    g_nTextStyleSlot = static_cast<int32_t>(slot);
    return 0;
}

int32_t SelectFontByIndex(int32_t index)
{
    if (!ValidEntry(index)) return 0;
    g_anSlotFont[CurrentSlot()] = index;
    return 1;
}

int32_t SelectFontByName(const char* name)
{
    if (name == nullptr) return 0;
    for (int32_t i = 0; i < g_fontList.mCount; ++i) {
        const char* entry = g_fontList.mNames + static_cast<size_t>(i) * kFontNameBytes;
        if (entry[0] == name[0] && std::strcmp(entry, name) == 0) {
            g_anSlotFont[CurrentSlot()] = i;
            return 1;
        }
    }
    return 0;
}

const char* GetFontName(int32_t index)
{
    // The pointer leads into the list and is dead once FreeFontList runs, which BuildFontList does
    // first.
    return ValidEntry(index) ? g_fontList.mNames + static_cast<size_t>(index) * kFontNameBytes : "";
}

const char* GetSlotFontName() { return GetFontName(GetSlotFontIndex()); }

int32_t GetSlotFontPitch()
{
    int32_t index = GetSlotFontIndex();
    return ValidEntry(index) ? g_fontList.mPitch[index] : kPitchProportional;
}

// An invalid index also gives 0, the same answer as a Japanese font.
int32_t IsFontNonJapanese(int32_t index) { return ValidEntry(index) ? g_fontList.mNonJapanese[index] : 0; }

int32_t GetSlotFontIndex() { return g_anSlotFont[CurrentSlot()]; }

int32_t GetFontCount() { return g_fontList.mCount; }

int32_t InitTextStyleSlots()
{
    BuildGlyphTables();
    for (int32_t slot = 0; slot < kTextStyleSlots; ++slot) {
        g_anSlotSize[slot] = 20;
        g_anSlotCellHeight[slot] = 20;
        g_anSlotBold[slot] = 0;
        g_anSlotColour1[slot] = 0xFFFFFF;
        g_anSlotColour2[slot] = 0xFFFFFF;
        // Kind 1 runs from colour 1 at the top to colour 2 at the bottom; with both white, the
        // result is plain white until a colour changes.
        g_abSlotGradient[slot] = 1;
        g_abSlotOrientation[slot] = 0;
        g_abSlotAntiAlias[slot] = 1;
        g_abSlotInkOnly[slot] = 0;
        InitGlyphCache(slot, GetSlotFontName());
    }
    return 0;
}
