// The entries of the E-mote library "DIRuzuv.dll" that the engine calls,
// by ordinal, with the arguments and results the engine relies on. Handles
// are the library's own (null: none).
#pragma once

#include <cstdint>

#include "media/media_calls.h"

// What ordinal 2 takes: the Direct3D device and two zero words.
struct EmoteDriverParams {
    void* mDevice;
    uint32_t mZero1;
    uint32_t mZero2;
};

extern "C" {
using EmoteCreateDriverFn = void* (*)(const EmoteDriverParams* params);                     // 2
using EmoteDriverFn = void (*)(void* driver);                                                // 102
using EmoteDriverIntFn = void (*)(void* driver, int32_t value);                              // 110
using EmoteLoadFn = void (*)(void* driver, const void* data, uint32_t size, void** player);  // 119
using EmoteHandleFn = void (*)(void* player);                                 // 202, 205, 236, 253, 256
using EmoteFloatFn = void (*)(void* player, float value);                     // 214, 216, 218, 254
using EmotePositionFn = void (*)(void* player, float x, float y, int32_t zero1, int32_t zero2);  // 220
using EmoteValueFn = void (*)(void* player, float value, int32_t zero1, int32_t zero2);          // 222, 224
using EmoteVariableFn = void (*)(void* player, const char* name, float value, float time, int32_t zero);  // 233
using EmoteFiveFloatsFn = void (*)(void* player, float a, float b, float c, float d, float e);  // 235
using EmoteTimelineFn = void (*)(void* player, const char* utf8, int32_t flag);                  // 245
using EmoteQueryTextFn = uint8_t (*)(void* player, const char* text);                            // 246
using EmoteTextFn = void (*)(void* player, const char* utf8);                                    // 247
using EmoteQueryFn = uint8_t (*)(void* player);                                                  // 255
}

// The ordinals the table holds: 101 to 121, 201 to 256, then 3, 2 and 1.
constexpr int32_t kEmoteEntryCount = 80;
constexpr int32_t EmoteEntryIndex(int32_t ordinal)
{
    return ordinal >= 101 && ordinal <= 121   ? ordinal - 101
           : ordinal >= 201 && ordinal <= 256 ? 21 + ordinal - 201
           : ordinal >= 1 && ordinal <= 3     ? 80 - ordinal
                                              : -1;
}

// The entry of an ordinal as its function type; null when not bound.
template <typename Fn>
Fn EmoteEntry(int32_t ordinal)
{
    const int32_t i = EmoteEntryIndex(ordinal);
    return i >= 0 ? reinterpret_cast<Fn>(g_emoteEntries.mEntries[i]) : nullptr;
}
