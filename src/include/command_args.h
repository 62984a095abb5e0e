// Command arguments: the slot arrays of the instruction being executed.
//
// One instruction runs at a time, so one process-wide set of slots serves
// every handler. Slots are numbered from 1 in the order of the instruction's
// parameters; slot 0 holds nothing. A handler reads a parameter by its id
// (its place in the command's definition) through g_argSlotOfId.
#pragma once

#include <cstdint>

// How a parameter is delivered to the handler (per parameter, from "kvc.kbn").
enum ArgKind : uint8_t {
    kArgNumber = 0,  // evaluated to int64 into g_argInt
    kArgString = 1,  // evaluated into the slot's text buffer g_argStr
    kArgCode = 2,    // only located: g_argCode / g_argLen, evaluated by the handler
};

// Assignment operator of a parameter (per parameter, from the instruction).
enum ArgOp : uint8_t {
    kArgOpSet = 0,
    kArgOpAdd = 1,
    kArgOpSub = 2,
    kArgOpMul = 3,
    kArgOpDiv = 4,
};

// Range check of a parameter (per parameter, from "kvc.kbn").
enum ArgCheck : uint8_t {
    kCheckNone = 0,
    kCheckNonNegative = 1,   // at least 0 (whole value), 101010
    kCheckPositive = 2,      // at least 1 (whole value), 101010
    kCheck0To1 = 3,
    kCheck0To2 = 4,
    kCheck0To3 = 5,
    kCheck1To3 = 6,
    kCheck0To4 = 7,
    kCheck0To8 = 8,
    kCheck1To8 = 9,
    kCheck0To15 = 10,
    kCheck0To18 = 11,
    kCheck0To256 = 12,
    kCheck1To256 = 13,
    kCheck0To512 = 14,
    kCheck0To1024 = 15,
    kCheck1To1024 = 16,
    kCheck128To1024 = 17,
    kCheck0To2048 = 18,
    kCheck1To2048 = 19,
    kCheck0To8192 = 20,
    kCheck1To8192 = 21,
    kCheck16To8192 = 22,
    kCheck128To8192 = 23,
    kCheckColourOrNone = 24,  // -1 to 0xFFFFFF, 101020
    kCheckColour = 25,        // 0 to 0xFFFFFF, 101030
    kCheckGameX = 26,         // 0 to main window width - 1
    kCheckGameY = 27,         // 0 to main window height - 1
    kCheck0To3Whole = 28,     // 101220 negative, 101210 above 3
    kArgCheckCount = 29,
};

// Limits of the slot arrays.
constexpr int32_t kMaxArgSlots = 100;     // slots 1..99
constexpr int32_t kMaxParamIds = 256;     // every id a parameter byte can hold
constexpr int32_t kArgTextSize = 4096;    // one string slot, terminator included

// The slot arrays (CommandArgs).
extern uint8_t g_argSlotOfId[kMaxParamIds];   // slot of a parameter id; 0 = absent
extern int32_t g_argId[kMaxArgSlots];
extern int32_t g_argExprKind[kMaxArgSlots];
extern int32_t g_argOp[kMaxArgSlots];
extern int32_t g_argLen[kMaxArgSlots];        // code length; jump targets: resolved label index + 0x10000000
extern int32_t g_argOffset[kMaxArgSlots];     // offset of the code in the expression section
extern int64_t g_argInt[kMaxArgSlots];
extern char* g_argStr[kMaxArgSlots];          // kArgTextSize bytes each, allocated on first use
extern const uint8_t* g_argCode[kMaxArgSlots];
extern int32_t g_argVarId[kMaxArgSlots];
extern int64_t g_argVarIndex[kMaxArgSlots];
extern uint8_t g_argVarFlag[kMaxArgSlots];
extern int32_t g_curArgCount;

// Convenience readers by parameter id (ids outside the slot map read as absent).
inline int32_t ArgSlot(int32_t id) { return (id >= 0 && id < kMaxParamIds) ? g_argSlotOfId[id] : 0; }
inline bool ArgPresent(int32_t id) { return ArgSlot(id) != 0; }
inline int64_t ArgInt(int32_t id) { return g_argInt[ArgSlot(id)]; }
inline const char* ArgStr(int32_t id)
{
    const char* s = g_argStr[ArgSlot(id)];
    return s ? s : "";
}

// Evaluates and range-checks every parameter of the current instruction for
// the given command. 0 when all passed; -1 after a reported failure (the
// handler then returns -1 at once).
int32_t FetchCommandArgs(int32_t command);

// Combines a parameter's value with a stored value by its ArgOp.
int64_t ApplyArgOp(int32_t op, int64_t current, int64_t value);
int64_t ApplyArgOpClamped(int32_t op, int64_t current, int64_t value, int64_t min, int64_t max);
int64_t ApplyArgOpMin(int32_t op, int64_t current, int64_t value, int64_t min);
// The range check of one value: 0 inside, -1 after the message.
int32_t ApplyArgCheck(int32_t command, int32_t id, int32_t check, int64_t value);
