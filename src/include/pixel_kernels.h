// The processor's features and the table of pixel kernels: every routine that
// clears, fills or copies memory or blends a row of pixels goes through
// g_kernels. Pixels are 32-bit, stored B, G, R, A.
#pragma once

#include <cstddef>
#include <cstdint>

// One flag per processor feature: 1 when CPUID reports it, else 0.
struct CpuFeatures {
    uint8_t mMmx;
    uint8_t m3dNow;
    uint8_t m3dNowExt;
    uint8_t mSse;
    uint8_t mSse2;
    uint8_t mSse3;
    uint8_t mSsse3;
    uint8_t mSse41;
    uint8_t mSse42;
    uint8_t mSse4a;
    uint8_t mXop;
};
extern CpuFeatures g_cpuFeatures;

// The kernel set: 1 the first routines, 2 the routines with the extra integer
// instructions, 3 the same routines as 2.
enum KernelLevel : int32_t { KernelLevel1 = 1, KernelLevel2 = 2, KernelLevel3 = 3 };

// The 26 kernels, in their fixed order. bytes is a length in bytes (4 x pixels
// for pixel rows); a length of 0 or less does nothing. op is an opacity 0..256.
struct PixelKernelTable {
    void (*ZeroFill)(uint8_t* dst, int64_t bytes);
    void (*FillBytes)(uint8_t* dst, int64_t bytes, uint32_t value);
    void (*FillDwords)(uint8_t* dst, int64_t bytes, uint32_t value);
    void (*CopyBytes)(uint8_t* dst, const uint8_t* src, int64_t bytes);
    void (*LerpRow)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
    void (*AlphaBlendRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*AlphaBlendOpacityRow)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
    void (*RuleBlendRow)(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int32_t progress, int32_t vagueness,
                         int32_t bytes);
    void (*LerpRowsTo)(uint8_t* dst, const uint8_t* src1, const uint8_t* src2, int32_t op, int32_t bytes);
    void (*AddRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*AddOpacityRow)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
    void (*AddAlphaRow)(uint8_t* dst, const uint8_t* src, int32_t ignored, int32_t bytes);
    void (*AddAlphaOpacityRow)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
    void (*SubtractRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*MultiplyRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*ScreenRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*ScreenOpacityRow)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
    void (*LightenRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*DarkenRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*LinearBurnRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*LinearLightRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    // Averages 2 x 2 blocks: output pixel i from source pixels 2i, 2i + 1 and
    // the same two one stride (in pixels) below.
    void (*Downsample2x2Row)(uint8_t* dst, const uint8_t* src, int32_t strideInPixels, int32_t pixels);
    void (*AlphaOverRow)(uint8_t* dst, const uint8_t* src, int32_t bytes);
    void (*AlphaOverOpacityRow)(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes);
    void (*AlphaOverDstOpacityRow)(uint8_t* dst, const uint8_t* src, int32_t dstOp, int32_t bytes);
    void (*AlphaOverBothOpacityRow)(uint8_t* dst, const uint8_t* src, int32_t dstOp, int32_t srcOp, int32_t bytes);
};
extern PixelKernelTable g_kernels;
// The level that SelectPixelKernels (or InstallPixelKernels) installed; 0 before.
extern int32_t g_nKernelLevel;

// True when the processor has the CPUID instruction.
bool IsCpuidSupported();
// Fills g_cpuFeatures.
void DetectCpuFeatures();
// The level for the given features and user settings.
int32_t ChooseKernelLevel(const CpuFeatures& features, uint8_t allowSse, uint8_t allowSse2);
// Detects the features and installs the kernels of the level they and the
// settings g_bAllowSse / g_bAllowSse2 choose. Once, at start-up.
void SelectPixelKernels();
// Installs the kernels of a level (1, 2 or 3). The vector forms are used where
// the processor has them unless vectorForms is false (the portable forms give
// the same bytes).
void InstallPixelKernels(int32_t level, bool vectorForms = true);
// The kernel set of a level, portable or vector form (for comparisons).
const PixelKernelTable* GetPixelKernelSet(int32_t level, bool vectorForms);

// n bytes from the runtime allocator, cleared; null when allocation fails
// (the caller reports). Freed with free().
void* AllocZeroed(size_t n);

// Tables read by the kernels and the blend rows (built at start-up).
extern uint8_t g_addClampTable[511];              // [i] = min(i, 255)
extern uint8_t g_subClampTable[511];              // [i] = max(0, i - 255)
extern uint16_t g_alphaDivTable[256][256];        // [a][b] = floor(256 b / a), row 0 all 0
extern int16_t g_signedProductTable[257][512];    // [a][b + 255] = a b / 255, truncated
extern int16_t g_signedProductTable256[257][512]; // [a][b + 255] = a b / 256, truncated
// The rule weights of the layer being drawn, indexed by a rule image byte.
extern int32_t g_ruleRamp[256];

// Builds the two signed product tables (a second call does nothing).
void BuildSignedProductTables();
