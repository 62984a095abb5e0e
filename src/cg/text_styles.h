// The installed-font list and the eight text styles with which text is drawn
// into CGs. Slot 0 is mirrored into the message-text buffer's style.
#pragma once

#include <cstdint>

#include "platform/font.h"

constexpr int32_t kTextStyleSlots = 8;
constexpr int32_t kFontNameBytes = kPlatFaceNameBytes;   // per entry, terminator included

// Pitch classes of a font entry.
constexpr uint8_t kPitchFixed = 0;
constexpr uint8_t kPitchProportional = 1;   // default or variable pitch
constexpr uint8_t kPitchOther = 255;

// The installed fonts, listed once at start-up.
struct FontList {
    char* mNames;            // mCount entries of kFontNameBytes: zero-terminated CP932 face names
    int32_t mCount;
    uint8_t* mNonJapanese;   // 0 when the entry's script is "日本語", else 1
    uint8_t* mPitch;         // pitch class
};
extern FontList g_fontList;

// The eight text styles, as parallel tables indexed by slot.
extern int32_t g_anSlotFont[kTextStyleSlots];        // index into g_fontList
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

// The user value of the enumeration callback: one of its two passes.
struct FontEnumPass {
    bool mFill;          // false: count only
    int32_t mCount;      // entries counted, or filled into g_fontList
    int32_t mCapacity;   // entries g_fontList has room for (fill pass)
};
// The enumeration callback of EnumerateFonts (user: a FontEnumPass): counts
// the entries, or appends one. Returns 1 to go on, 0 when the list is full.
int32_t EnumFontProc(const PlatEnumLogFontEx* font, const void* metrics, uint32_t fontType, int64_t user);
// Lists the installed fonts into g_fontList (the old list freed first) and
// gives every slot the first default face the list holds (else entry 0);
// slot 0 is then current. Returns 0.
int32_t BuildFontList();
// Frees g_fontList and leaves it empty.
void FreeFontList();
// Makes slot 0..7 current: 0; any other number changes nothing: -1.
int32_t SetTextStyleSlot(int64_t slot);
// Sets the current slot's font to an entry: 1, or 0 when there is no such entry.
int32_t SelectFontByIndex(int32_t index);
// Sets the current slot's font to the first entry of that name: 1, or 0 when none.
int32_t SelectFontByName(const char* name);
// The face name of the current slot's font, or of an entry ("" when there is
// no such entry, e.g. with an empty list: then the desktop's default face draws).
const char* GetSlotFontName();
const char* GetFontName(int32_t index);
// The pitch class of the current slot's font (proportional when it has no entry).
int32_t GetSlotFontPitch();
// The non-Japanese flag of an entry (0 when there is no such entry).
int32_t IsFontNonJapanese(int32_t index);
int32_t GetSlotFontIndex();
int32_t GetFontCount();
// Builds the glyph tables and gives every slot its defaults and its glyph
// records. Returns 0.
int32_t InitTextStyleSlots();
