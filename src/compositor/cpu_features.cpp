// Processor features and the choice of the pixel kernel set.
#include <cstdlib>
#include <cstring>

#include "compositor/pixel_kernels_impl.h"
#include "include/engine_state.h"
#include "include/pixel_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KV_HAVE_CPUID 1
#endif

// Zero-initialised until SelectPixelKernels runs. InstallPixelKernels then sets the kernel table,
// the level and the three row flags together, so they describe one choice.
CpuFeatures g_cpuFeatures;
PixelKernelTable g_kernels;
int32_t g_nKernelLevel = 0;
bool g_bVectorBlendRows = false;
bool g_bAvx2BlendRows = false;
bool g_bAvx512BlendRows = false;

bool IsCpuidSupported()
{
#if defined(KV_HAVE_CPUID)
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

void DetectCpuFeatures()
{
    // Clearing first means that the early return reports no features, and that a second call keeps
    // no old bits.
    g_cpuFeatures = CpuFeatures{};
    if (!IsCpuidSupported()) return;
#if defined(KV_HAVE_CPUID)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    // Leaf 0 returns the highest basic leaf in EAX, so leaf 1 is read only where it exists.
    if (a > 0) {
        __cpuid(1, a, b, c, d);
        g_cpuFeatures.mMmx = (d >> 23) & 1;
        g_cpuFeatures.mSse = (d >> 25) & 1;
        g_cpuFeatures.mSse2 = (d >> 26) & 1;
        g_cpuFeatures.mSse3 = c & 1;
        g_cpuFeatures.mSsse3 = (c >> 9) & 1;
        g_cpuFeatures.mSse41 = (c >> 19) & 1;
        g_cpuFeatures.mSse42 = (c >> 20) & 1;
    }
    __cpuid(0x80000000u, a, b, c, d);
    // The extended range reports its own highest leaf in the same way.
    if (a > 0x80000000u) {
        __cpuid(0x80000001u, a, b, c, d);
        g_cpuFeatures.m3dNow = (d >> 31) & 1;
        g_cpuFeatures.m3dNowExt = (d >> 30) & 1;
        g_cpuFeatures.mSse4a = (c >> 6) & 1;
        g_cpuFeatures.mXop = (c >> 11) & 1;
    }
#endif
}

int64_t CoreCacheBytes()
{
#if defined(KV_HAVE_CPUID)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (static_cast<unsigned int>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000006u) return 0;
    __cpuid(0x80000006u, a, b, c, d);
    // For example, 0x0200 in the upper half is 512 KB, returned as 524288.
    return static_cast<int64_t>(c >> 16) * 1024;  // ECX bits 16..31: kilobytes
#else
    return 0;
#endif
}

int32_t ChooseKernelLevel(const CpuFeatures& features, uint8_t allowSse, uint8_t allowSse2)
{
    int32_t level = (features.mSse && allowSse) ? KernelLevel2 : KernelLevel1;
    // SSE2 is tested last and on its own, so it gives level 3 even when allowSse is 0.
    if (features.mSse2 && allowSse2) level = KernelLevel3;
    return level;
}

const PixelKernelTable* GetPixelKernelSet(int32_t level, bool vectorForms)
{
    return vectorForms ? &VectorKernelSet(level) : &PortableKernelSet(level);
}

void InstallPixelKernels(int32_t level, bool vectorForms)
{
    if (level < KernelLevel1) level = KernelLevel1;
    if (level > KernelLevel3) level = KernelLevel3;
    // Levels 2 and 3 share one set of routines.
    g_kernels = *GetPixelKernelSet(level >= KernelLevel2 ? 2 : 1, vectorForms);
    // Keeps the clamped level, not the number of the set: level 3 runs set 2 but is still recorded
    // as 3.
    g_nKernelLevel = level;
    g_bVectorBlendRows = vectorForms;
    g_bAvx2BlendRows = vectorForms && ProcessorHasAvx2();
    // Depends on the AVX2 flag because the 256-bit loops take over where the 512-bit groups end.
    g_bAvx512BlendRows = g_bAvx2BlendRows && ProcessorHasAvx512();
}

void SelectPixelKernels()
{
    // Must come first: ChooseKernelLevel reads the features that this call fills in.
    DetectCpuFeatures();
    InstallPixelKernels(ChooseKernelLevel(g_cpuFeatures, g_bAllowSse, g_bAllowSse2), true);
}

void* AllocZeroed(size_t n)
{
    // malloc(0) may return null, so one byte is requested and null can only mean failure.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) return nullptr;
    // The table is still empty before the kernels are installed; memset serves allocations made
    // that early.
    if (g_kernels.ZeroFill != nullptr) {
        g_kernels.ZeroFill(static_cast<uint8_t*>(p), static_cast<int64_t>(n));
    } else {
        std::memset(p, 0, n);
    }
    return p;
}
