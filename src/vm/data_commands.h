// The variable, string, array, math, random, clipboard and comma-separated
// file commands: the routines they share and that other subsystems call.
#pragma once

#include <cstddef>
#include <cstdint>

// Element count of a variable from its dimensions (the product, 64-bit):
// 0, or -1 after 101100 (above 4,000,000) or 101110 (0 or below).
int32_t CountVarElements(int32_t id);
// New element storage of newCount elements: the first min(old, new) keep
// their values, new numbers are 0, new texts empty; the first dimension
// becomes newCount. 0, or -1 after its message.
int32_t ResizeArray(int32_t id, int64_t newCount);
// Re-applies the global variable definitions whose group is selected by the
// masks (bit 1 = group 1 ... bit 8 = group 4; other groups always). 0 or -1.
int32_t ReinitVariables(uint32_t intMask, uint32_t realMask, uint32_t stringMask);
// Writes the hold counter of a key index 0..1023 (a down key keeps only a
// positive value, an up key only a negative one; anything else becomes 0).
void StoreInputSlot(int32_t key, int64_t value);

// Code page 932 case and width helpers (both bytes of a two-byte character
// are never changed by the single-byte walks).
void UpperCaseSjis(char* text);
// Upper- or lower-cases ASCII letters and the two-byte letters (full-width
// Latin, Greek, Cyrillic, small Roman numerals) of text into out (capacity
// bytes, always terminated). Returns the length written.
size_t CaseMapSjis(const char* text, char* out, size_t capacity, bool upper);
// Half width to full width (ASCII 0x20-0x7E, half-width katakana) and back.
size_t ToFullWidthSjis(const char* text, char* out, size_t capacity);
size_t ToHalfWidthSjis(const char* text, char* out, size_t capacity);

// The process's random generator (MT19937).
void SeedRandom(uint32_t seed);
uint32_t NextRandom();
// Integer expression in a text: + - * / % and parentheses, signed 64-bit,
// wrapping; a division by 0 leaves the left value.
int64_t EvalIntText(const char* text);
// lo + (NextRandom() mod (hi - lo + 1)) with lo and hi ordered; never
// overflows and never divides by zero.
int64_t RandomInRange(int64_t a, int64_t b);

// 128 switch bytes, all 1 at start-up; command 14 sets entries 1 to 121.
constexpr int32_t kEngineSwitchCount = 128;
extern uint8_t g_engineSwitches[kEngineSwitchCount];

// The lines of a text file into a string array: line i (cut at CR LF, a lone
// CR or a lone LF; the data read as if CR LF followed it) becomes element i,
// its text and one CR byte, while i is below the first dimension; the two
// elements after the last stored line become empty. Returns the lines stored.
int64_t StoreTextLines(const uint8_t* data, size_t size, int32_t outId);

// Comma-separated text: calls field(ctx, bytes, length) for every field
// that the load command stores, in order (the data is read as if CR LF
// followed it). Fields longer than maxField bytes are cut at a character
// boundary. Returns the number of fields.
using CsvFieldSink = void (*)(void* ctx, const char* bytes, size_t length);
int64_t SplitCsvFields(const uint8_t* data, size_t size, size_t maxField, CsvFieldSink field, void* ctx);
// The fields of the load command stored into elements 0, 1, ... of a string
// array (id 0: split only). Returns the number of fields.
int64_t StoreCsvFields(const uint8_t* data, size_t size, int32_t id);
// The count of the count command: every separator and every line end whose
// line held a separator or a byte other than blanks and quote characters.
int64_t CountCsvFields(const uint8_t* data, size_t size);

// Array insert and remove on a variable's elements (flat order): insert
// moves elements p..n-2 up and clears p (p at or beyond n-1 clears only the
// last); remove moves p+1..n-1 down and clears the last. p below 0 does nothing.
int32_t InsertArrayElement(int32_t id, int64_t p);
int32_t RemoveArrayElement(int32_t id, int64_t p);
