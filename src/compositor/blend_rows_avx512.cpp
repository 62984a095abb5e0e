// The table rows of the blend modes and the alpha blend and add-alpha kernels
// in 512-bit lanes, for processors with AVX-512 (F and BW): the whole groups
// of 16 pixels first, then the 256-bit groups of the AVX2 forms; each byte is
// exactly what the portable forms give.
#include "compositor/pixel_kernels_impl.h"
#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

#include <utility>

#if defined(__x86_64__)

// Everything that uses the lane sets is built for AVX-512 and runs only where
// the processor has it.
#include "compositor/lanes_avx2.h"
#include "compositor/lanes_avx512.h"
#define KV_WIDE_TARGET KV_TARGET_AVX512
#include "compositor/wide_lanes.h"

namespace {

// The 512-bit groups of a row, then its 256-bit groups.
template <BlendGroupsFn Wide, BlendGroupsFn Narrow>
KV_TARGET_AVX512 int32_t BothGroups(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    const int32_t done = Wide(dst, src, op, bytes);
    return done + Narrow(dst + done, src + done, op, bytes - done);
}

}  // namespace

template <int L, bool kOpacity>
KV_TARGET_AVX512 int32_t Avx512AlphaBlendGroups(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes, int32_t op)
{
    return wide::AlphaBlendGroups<Lanes512, L, kOpacity>(dst, src, i, bytes, op);
}
template <int L, bool kOpacity>
KV_TARGET_AVX512 int32_t Avx512AddAlphaGroups(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes, int32_t op)
{
    return wide::AddAlphaGroups<Lanes512, L, kOpacity>(dst, src, i, bytes, op);
}

template int32_t Avx512AlphaBlendGroups<1, false>(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template int32_t Avx512AlphaBlendGroups<1, true>(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template int32_t Avx512AlphaBlendGroups<2, false>(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template int32_t Avx512AlphaBlendGroups<2, true>(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template int32_t Avx512AddAlphaGroups<1, false>(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template int32_t Avx512AddAlphaGroups<1, true>(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template int32_t Avx512AddAlphaGroups<2, false>(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template int32_t Avx512AddAlphaGroups<2, true>(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);

namespace {

template <int M>
void FillMode(WideBlendGroups* t)
{
    t->mOpaque[2 * M] = BothGroups<wide::OpaquePartGroups<Lanes512, M>, wide::OpaquePartGroups<Lanes256, M>>;
    t->mOpaque[2 * M + 1] = BothGroups<wide::OpaqueFullGroups<Lanes512, M>, wide::OpaqueFullGroups<Lanes256, M>>;
    t->mAlpha[2 * M] = BothGroups<wide::AlphaGroups<Lanes512, M, false>, wide::AlphaGroups<Lanes256, M, false>>;
    t->mAlpha[2 * M + 1] = BothGroups<wide::AlphaGroups<Lanes512, M, true>, wide::AlphaGroups<Lanes256, M, true>>;
}
template <int... M>
void FillModes(WideBlendGroups* t, std::integer_sequence<int, M...>)
{
    (FillMode<M + 1>(t), ...);
}

}  // namespace

bool ProcessorHasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && ProcessorHasAvx2();
}

const WideBlendGroups& Avx512TableRowGroups()
{
    static const WideBlendGroups groups = [] {
        WideBlendGroups t{};
        if (ProcessorHasAvx512()) FillModes(&t, std::make_integer_sequence<int, kBlendModeCount - 1>{});
        return t;
    }();
    return groups;
}

#else

// Built without the 512-bit forms: the table rows keep their 256-bit ones.
bool ProcessorHasAvx512() { return false; }
const WideBlendGroups& Avx512TableRowGroups()
{
    static const WideBlendGroups groups{};
    return groups;
}

#endif
