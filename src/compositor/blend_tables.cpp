// Blend modes: the lookup tables of the non-linear modes and the four tables
// of row functions that the blend workers call.
#include <cmath>
#include <utility>

#include "compositor/kernel_formulas.h"
#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

using kf::FloorDiv;
using kf::Max;
using kf::Min;
using kf::Shr8;

uint8_t g_addClampTable[511];
uint8_t g_subClampTable[511];
uint16_t g_alphaDivTable[256][256];
int16_t g_signedProductTable[257][512];
int16_t g_signedProductTable256[257][512];
int32_t g_ruleRamp[256];
uint8_t g_blendLuts[kBlendModeCount - kFirstLutMode][65536];

BlendRowFn g_blendRowsOpaque[kBlendRowEntries];
BlendRowFn g_blendRowsAlpha[kBlendRowEntries];
BlendRuleRowFn g_blendRowsRule[kBlendRowEntries];
BlendRuleRowFn g_blendRowsRuleAlpha[kBlendRowEntries];

namespace {

bool s_bProductTablesBuilt = false;

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// L(s, d) of a mode, read through the tables that the rows use.
template <int M>
inline int32_t ModeValue(int32_t s, int32_t d)
{
    if constexpr (M == 0) {
        return s;
    } else if constexpr (M == 1) {
        return g_addClampTable[d + s];
    } else if constexpr (M == 2) {
        return g_subClampTable[s - d + 255];
    } else {
        return g_blendLuts[M - kFirstLutMode][s * 256 + d];
    }
}

constexpr int kDifference = static_cast<int>(BlendMode::Difference);

template <int M>
void RowOpaqueFull(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(ModeValue<M>(src[i], dst[i]));
}
template <int M>
void RowOpaquePart(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) {
        int32_t d = dst[i];
        int32_t diff = ModeValue<M>(src[i], d) - d;
        // Difference truncates toward zero where the others floor.
        dst[i] = static_cast<uint8_t>(d + (M == kDifference ? (diff * op) / 256 : Shr8(diff * op)));
    }
}
template <int M>
void RowAlphaFull(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t w = src[i + 3] + 1;
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            dst[i + c] = static_cast<uint8_t>(d + Shr8((ModeValue<M>(src[i + c], d) - d) * w));
        }
    }
}
template <int M>
void RowAlphaPart(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t f = (op * (src[i + 3] + 1)) >> 8;
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            dst[i + c] = static_cast<uint8_t>(d + Shr8((ModeValue<M>(src[i + c], d) - d) * f));
        }
    }
}
template <int M>
void RowRule(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t, int32_t, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t w = g_ruleRamp[rule[i]];
        if (w <= 1) continue;
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            dst[i + c] = static_cast<uint8_t>(d + Shr8((ModeValue<M>(src[i + c], d) - d) * w));
        }
    }
}
template <int M>
void RowRuleAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t, int32_t, int32_t bytes)
{
    for (int32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t w = g_ruleRamp[rule[i]];
        if (w <= 1) continue;
        // Normal weighs by A, every other mode by A + 1.
        int32_t wa = w * (src[i + 3] + (M == 0 ? 0 : 1));
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = dst[i + c];
            dst[i + c] = static_cast<uint8_t>(d + (((ModeValue<M>(src[i + c], d) - d) * wa) >> 16));
        }
    }
}

// The rows that a kernel of the installed set does.
void RowCopy(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.CopyBytes(dst, src, bytes); }
void RowLerp(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes) { g_kernels.LerpRow(dst, src, op, bytes); }
void RowAlphaBlend(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.AlphaBlendRow(dst, src, bytes); }
void RowAlphaBlendOpacity(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    g_kernels.AlphaBlendOpacityRow(dst, src, op, bytes);
}
void RowRuleBlend(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t progress, int32_t vagueness, int32_t bytes)
{
    g_kernels.RuleBlendRow(dst, src, rule, progress, vagueness, bytes);
}
void RowAdd(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.AddRow(dst, src, bytes); }
void RowAddOpacity(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes) { g_kernels.AddOpacityRow(dst, src, op, bytes); }
void RowAddAlpha(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes) { g_kernels.AddAlphaRow(dst, src, op, bytes); }
void RowAddAlphaOpacity(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    g_kernels.AddAlphaOpacityRow(dst, src, op, bytes);
}
void RowSubtract(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.SubtractRow(dst, src, bytes); }
void RowMultiply(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.MultiplyRow(dst, src, bytes); }
void RowScreen(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.ScreenRow(dst, src, bytes); }
void RowScreenOpacity(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    g_kernels.ScreenOpacityRow(dst, src, op, bytes);
}
void RowLighten(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.LightenRow(dst, src, bytes); }
void RowDarken(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.DarkenRow(dst, src, bytes); }
void RowLinearBurn(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.LinearBurnRow(dst, src, bytes); }
void RowLinearLight(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes) { g_kernels.LinearLightRow(dst, src, bytes); }

// Installs the seven row forms of a mode.
template <int M>
void InstallRowForms()
{
    g_blendRowsOpaque[2 * M] = RowOpaquePart<M>;
    g_blendRowsOpaque[2 * M + 1] = RowOpaqueFull<M>;
    g_blendRowsAlpha[2 * M] = RowAlphaPart<M>;
    g_blendRowsAlpha[2 * M + 1] = RowAlphaFull<M>;
    g_blendRowsRule[2 * M] = RowRule<M>;
    g_blendRowsRule[2 * M + 1] = RowRule<M>;
    g_blendRowsRuleAlpha[2 * M] = RowRuleAlpha<M>;
    g_blendRowsRuleAlpha[2 * M + 1] = RowRuleAlpha<M>;  // never indexed; kept valid
}
template <int... M>
void InstallAllRowForms(std::integer_sequence<int, M...>)
{
    (InstallRowForms<M>(), ...);
}

void FillRowTables()
{
    InstallAllRowForms(std::make_integer_sequence<int, kBlendModeCount>{});
    auto idx = [](BlendMode m) { return 2 * static_cast<int32_t>(m); };
    // Normal.
    g_blendRowsOpaque[idx(BlendMode::Normal) + 1] = RowCopy;
    g_blendRowsOpaque[idx(BlendMode::Normal)] = RowLerp;
    g_blendRowsAlpha[idx(BlendMode::Normal) + 1] = RowAlphaBlend;
    g_blendRowsAlpha[idx(BlendMode::Normal)] = RowAlphaBlendOpacity;
    g_blendRowsRule[idx(BlendMode::Normal) + 1] = RowRuleBlend;
    // Add.
    g_blendRowsOpaque[idx(BlendMode::Add) + 1] = RowAdd;
    g_blendRowsOpaque[idx(BlendMode::Add)] = RowAddOpacity;
    g_blendRowsAlpha[idx(BlendMode::Add) + 1] = RowAddAlpha;
    g_blendRowsAlpha[idx(BlendMode::Add)] = RowAddAlphaOpacity;
    // The simple modes at full opacity, and Screen below it.
    g_blendRowsOpaque[idx(BlendMode::Subtract) + 1] = RowSubtract;
    g_blendRowsOpaque[idx(BlendMode::Multiply) + 1] = RowMultiply;
    g_blendRowsOpaque[idx(BlendMode::Screen) + 1] = RowScreen;
    g_blendRowsOpaque[idx(BlendMode::Screen)] = RowScreenOpacity;
    g_blendRowsOpaque[idx(BlendMode::Lighten) + 1] = RowLighten;
    g_blendRowsOpaque[idx(BlendMode::Darken) + 1] = RowDarken;
    g_blendRowsOpaque[idx(BlendMode::LinearBurn) + 1] = RowLinearBurn;
    g_blendRowsOpaque[idx(BlendMode::LinearLight) + 1] = RowLinearLight;
}

int32_t SoftLightValue(int32_t s, int32_t d)
{
    if (s < 128) {
        int32_t t = static_cast<int32_t>(16384.0 - std::sqrt(256.0 - d));
        return Clamp255(d + FloorDiv(t * (s - 128), 32768));
    }
    if (d <= 32) {
        int32_t t = static_cast<int32_t>(16384.0 - (768 - 8 * d) * std::sqrt(256.0 - d));
        return Clamp255(d + FloorDiv(t * (s - 128), 32768));
    }
    int32_t t = static_cast<int32_t>(16384.0 - std::sqrt(256.0 - d));
    return Clamp255(d + FloorDiv(t * (s - 128), 65536));
}

}  // namespace

int32_t BlendModeValue(int32_t mode, int32_t s, int32_t d)
{
    switch (static_cast<BlendMode>(mode)) {
    case BlendMode::Normal: return s;
    case BlendMode::Add: return Min(255, s + d);
    case BlendMode::Subtract: return Max(0, s - d);
    case BlendMode::Multiply: return (s * d) / 255;
    case BlendMode::Divide:
        if (d == 0) return s == 0 ? 0 : 255;
        return Min(255, (255 * s) / d);
    case BlendMode::Screen: return s + d - g_signedProductTable[s][d + 255];
    case BlendMode::Lighten: return Max(s, d);
    case BlendMode::Darken: return Min(s, d);
    case BlendMode::Difference: return s > d ? s - d : d - s;
    case BlendMode::Exclusion: return s + d - 2 * ((s * d) / 255);
    case BlendMode::Overlay:
        if (d < 128) return g_signedProductTable[2 * d][s + 255];
        if (d == 128) return s;
        return 2 * d - 257 + g_signedProductTable[s][512 - 2 * d + 255];
    case BlendMode::ColorDodge: return Min(255, (256 * d) / (256 - s));
    case BlendMode::ColorBurn: return Max(0, 255 - (256 * (255 - d)) / (s + 1));
    case BlendMode::LinearBurn: return Max(0, s + d - 255);
    case BlendMode::HardLight:
        if (s < 128) return g_signedProductTable[2 * s][d + 255];
        if (s == 128) return d;
        return 2 * s - 257 + g_signedProductTable[d][512 - 2 * s + 255];
    case BlendMode::SoftLight: return SoftLightValue(s, d);
    case BlendMode::VividLight:
        if (s == 0) return 0;
        if (s < 128) return Max(0, (255 * (2 * s + d - 255)) / (2 * s));
        if (s < 255) return Min(255, (255 * d) / (510 - 2 * s));
        return 255;
    case BlendMode::LinearLight: return Clamp255(d + 2 * s - 256);
    case BlendMode::PinLight: return s < 128 ? Min(d, 2 * s) : Max(d, 2 * s - 255);
    }
    return s;
}

const uint8_t* BlendLutOf(int32_t mode)
{
    if (mode < kFirstLutMode || mode >= kBlendModeCount) return nullptr;
    return g_blendLuts[mode - kFirstLutMode];
}

int32_t BlendRowIndex(int32_t mode, int32_t opacity)
{
    if (mode < 0 || mode >= kBlendModeCount) mode = static_cast<int32_t>(BlendMode::Normal);
    return mode * 2 + (opacity >= 256 ? 1 : 0);
}

void BuildSignedProductTables()
{
    if (s_bProductTablesBuilt) return;
    for (int32_t a = 0; a <= 256; ++a) {
        for (int32_t b = -255; b <= 256; ++b) {
            g_signedProductTable[a][b + 255] = static_cast<int16_t>((a * b) / 255);
            g_signedProductTable256[a][b + 255] = static_cast<int16_t>((a * b) / 256);
        }
    }
    s_bProductTablesBuilt = true;
}

void BuildBlendTables()
{
    // The Screen, Overlay and HardLight tables read the product table.
    BuildSignedProductTables();
    FillRowTables();
    for (int32_t b = 0; b < 256; ++b) g_alphaDivTable[0][b] = 0;
    for (int32_t a = 1; a < 256; ++a)
        for (int32_t b = 0; b < 256; ++b) g_alphaDivTable[a][b] = static_cast<uint16_t>((256 * b) / a);
    for (int32_t i = 0; i < 511; ++i) g_addClampTable[i] = static_cast<uint8_t>(Min(i, 255));
    for (int32_t i = 0; i < 511; ++i) g_subClampTable[i] = static_cast<uint8_t>(Max(0, i - 255));
    for (int32_t mode = kFirstLutMode; mode < kBlendModeCount; ++mode) {
        uint8_t* lut = g_blendLuts[mode - kFirstLutMode];
        for (int32_t s = 0; s < 256; ++s)
            for (int32_t d = 0; d < 256; ++d) lut[s * 256 + d] = static_cast<uint8_t>(BlendModeValue(mode, s, d));
    }
}
