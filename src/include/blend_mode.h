// Blend modes of layers and the row functions that draw one source row into
// one destination row.
#pragma once

#include <cstdint>

enum class BlendMode : uint8_t {
    Normal = 0,
    Add = 1,
    Subtract = 2,
    Multiply = 3,
    Divide = 4,
    Screen = 5,
    Lighten = 6,
    Darken = 7,
    Difference = 8,
    Exclusion = 9,
    Overlay = 10,
    ColorDodge = 11,
    ColorBurn = 12,
    LinearBurn = 13,
    HardLight = 14,
    SoftLight = 15,
    VividLight = 16,
    LinearLight = 17,
    PinLight = 18,
};
constexpr int32_t kBlendModeCount = 19;
constexpr int32_t kBlendRowEntries = 38;

// Opaque and alpha rows: (destination row, source row, opacity 0..256, bytes).
using BlendRowFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
// Rule rows: (destination row, source row, rule row, progress, vagueness, bytes).
using BlendRuleRowFn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t progress,
                                int32_t vagueness, int32_t bytes);

// Index mode x 2 + (1 when the opacity is exactly 256).
extern BlendRowFn g_blendRowsOpaque[kBlendRowEntries];
extern BlendRowFn g_blendRowsAlpha[kBlendRowEntries];
extern BlendRuleRowFn g_blendRowsRule[kBlendRowEntries];
extern BlendRuleRowFn g_blendRowsRuleAlpha[kBlendRowEntries];  // even entries only

// The result of a mode for a source byte s and a destination byte d, as a
// table lut[s x 256 + d]; one table for each mode from Multiply to PinLight.
constexpr int32_t kFirstLutMode = static_cast<int32_t>(BlendMode::Multiply);
extern uint8_t g_blendLuts[kBlendModeCount - kFirstLutMode][65536];
// The table of a mode from Multiply to PinLight; null for the others.
const uint8_t* BlendLutOf(int32_t mode);
// The mode's result L(s, d) for any mode 0..18 (the tables' formulas).
int32_t BlendModeValue(int32_t mode, int32_t s, int32_t d);

// The dispatch index of a mode and an opacity: a mode outside 0..18 counts as
// Normal and the opacity is taken within 0..256.
int32_t BlendRowIndex(int32_t mode, int32_t opacity);

// Fills the four row tables and builds every blend table. Once, at start-up.
void BuildBlendTables();
