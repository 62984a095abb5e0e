// The table rows of the blend modes in 256-bit lanes, for processors with
// AVX2. Every table row works pixel by pixel (or byte by byte) with one
// formula, so these forms take the whole groups of 8 pixels at the start of a
// row and leave the rest to the 128-bit form; each byte is exactly what the
// portable row gives.
#include "compositor/pixel_kernels_impl.h"
#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

#include <utility>

#if defined(__x86_64__)

// The groups are built for AVX2 and run only where the processor has it.
#include "compositor/lanes_avx2.h"
#define KV_WIDE_TARGET KV_TARGET_AVX2
#include "compositor/wide_lanes.h"

namespace {

template <int M>
void FillMode(WideBlendGroups* t)
{
    t->mOpaque[2 * M] = wide::OpaquePartGroups<Lanes256, M>;
    t->mOpaque[2 * M + 1] = wide::OpaqueFullGroups<Lanes256, M>;
    t->mAlpha[2 * M] = wide::AlphaGroups<Lanes256, M, false>;
    t->mAlpha[2 * M + 1] = wide::AlphaGroups<Lanes256, M, true>;
}
template <int... M>
void FillModes(WideBlendGroups* t, std::integer_sequence<int, M...>)
{
    (FillMode<M + 1>(t), ...);
}

}  // namespace

const WideBlendGroups& Avx2TableRowGroups()
{
    static const WideBlendGroups groups = [] {
        WideBlendGroups t{};
        // Normal's rows are kernels of their own; every other mode has groups.
        if (ProcessorHasAvx2()) FillModes(&t, std::make_integer_sequence<int, kBlendModeCount - 1>{});
        return t;
    }();
    return groups;
}

#else

const WideBlendGroups& Avx2TableRowGroups()
{
    static const WideBlendGroups groups{};
    return groups;
}

#endif
