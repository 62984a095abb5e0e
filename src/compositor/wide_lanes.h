// The blend arithmetic of the wide vector forms, written once over a lane set
// V (256-bit: lanes_avx2.h, 512-bit: lanes_avx512.h). Every operation works
// within 128-bit quarters as the 128-bit forms do, so unpacking a group to
// 16-bit lanes and packing it back keeps the order of its pixels; a group is
// V::kBytes bytes. Include it after the lane set, with KV_WIDE_TARGET defined
// as the widest lane set's target: every routine here carries it, and
// everything here is local to the including file.
#pragma once

#ifndef KV_WIDE_TARGET
#error "define KV_WIDE_TARGET before including wide_lanes.h"
#endif

#include <cstdint>

#include "compositor/pixel_kernels_impl.h"
#include "include/blend_mode.h"
#include "include/pixel_kernels.h"

namespace {
namespace wide {

constexpr int kDifference = static_cast<int>(BlendMode::Difference);
// Pixels looked up at a time for the modes read from their tables.
constexpr int32_t kRunBytes = 256;

// The source is asked for this far ahead of the group being blended: a
// layer's rows come from memory, and the loads of the groups alone do not
// reach far enough ahead to keep the memory busy while the groups compute.
// Asking past the end of the source is harmless (a prefetch never faults).
constexpr uintptr_t kFetchAhead = 4096;
KV_WIDE_TARGET inline void FetchAhead(const uint8_t* src, int32_t i)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(src) + i + kFetchAhead), 0, 3);
}

template <class V>
KV_WIDE_TARGET inline typename V::T Lo16(typename V::T v) { return V::UnpackLo8(v, V::Zero()); }
template <class V>
KV_WIDE_TARGET inline typename V::T Hi16(typename V::T v) { return V::UnpackHi8(v, V::Zero()); }
// The bytes shifted up by 8 in their 16-bit lanes (x 256).
template <class V>
KV_WIDE_TARGET inline typename V::T Lo16Shifted(typename V::T v) { return V::UnpackLo8(V::Zero(), v); }
template <class V>
KV_WIDE_TARGET inline typename V::T Hi16Shifted(typename V::T v) { return V::UnpackHi8(V::Zero(), v); }

// The alphas of the pixels that Lo16 (half 0) or Hi16 (half 1) of px holds,
// each in its pixel's B, G, R lanes and, with inAlphaLane, its alpha lane (0
// there without).
template <class V>
KV_WIDE_TARGET inline typename V::T AlphasOfHalf(typename V::T px, int half, bool inAlphaLane)
{
    constexpr int8_t z = -128;
    const int8_t a0 = static_cast<int8_t>(3 + 8 * half), a1 = static_cast<int8_t>(7 + 8 * half);
    const int8_t b0 = inAlphaLane ? a0 : z, b1 = inAlphaLane ? a1 : z;
    return V::Shuffle8(px, V::Quarter(_mm_setr_epi8(a0, z, a0, z, a0, z, b0, z, a1, z, a1, z, a1, z, b1, z)));
}
// The weights A + 1 of the pixels of one half in their B, G, R lanes, and 0
// in their alpha lanes (alpha kept).
template <class V>
KV_WIDE_TARGET inline typename V::T AlphaWeights(typename V::T px, int half)
{
    return V::Add16(AlphasOfHalf<V>(px, half, false), V::Quarter(_mm_setr_epi16(1, 1, 1, 0, 1, 1, 1, 0)));
}

// d + floor((l - d) w / 256) in 16-bit lanes, w 0..256 (truncated toward zero
// for Difference): that is (256 d + (l - d) w) / 256, whose numerator lies
// within 0..65535, so it comes out exact from wrapping 16-bit arithmetic.
// Truncation adds 255 where l is below d. A weight of 0 keeps d.
template <class V, bool Trunc>
KV_WIDE_TARGET inline typename V::T MixLanes(typename V::T d, typename V::T l, typename V::T w)
{
    const typename V::T x = V::Sub16(l, d);
    typename V::T t = V::Add16(V::template Slli16<8>(d), V::Mullo16(x, w));
    if (Trunc) t = V::Add16(t, V::And(V::template Srai16<15>(x), V::Set16(255)));
    return V::template Srli16<8>(t);
}

// floor(x / 255) for any 16-bit x: (x 0x8081) >> 23.
template <class V>
KV_WIDE_TARGET inline typename V::T Div255(typename V::T x)
{
    return V::template Srli16<7>(V::Mulhi16u(x, V::Set16(static_cast<int16_t>(0x8081))));
}
// Overlay with the condition on d; HardLight is the same with s and d
// exchanged. Both sides are one product: floor(s a / 255) with a = 2d up to
// 128 and 512 - 2d above it, plus 2d - 257 above. At d = 128 that is
// floor(256 s / 255), which is s but for s = 255 (256): capped at 255.
template <class V>
KV_WIDE_TARGET inline typename V::T OverlayLanes(typename V::T s, typename V::T d)
{
    using T = typename V::T;
    const T d2 = V::Add16(d, d), k129 = V::Set16(129);
    const T a = V::SelectGt16(k129, d, d2, V::Sub16(V::Set16(512), d2));
    const T base = V::SelectGt16(k129, d, V::Zero(), V::Sub16(d2, V::Set16(257)));
    return V::Min16(V::Add16(base, Div255<V>(V::Mullo16(s, a))), V::Set16(255));
}
// L(s, d) in 16-bit lanes (values 0..255) for the modes computed in the lanes.
template <class V, int M>
KV_WIDE_TARGET inline typename V::T ModeLanes(typename V::T s, typename V::T d)
{
    using T = typename V::T;
    const T zero = V::Zero(), top = V::Set16(255);
    if constexpr (M == 1) return V::Min16(V::Add16(s, d), top);
    if constexpr (M == 2) return V::Max16(V::Sub16(s, d), zero);
    if constexpr (M == 3) return Div255<V>(V::Mullo16(s, d));
    if constexpr (M == 5) return V::Sub16(V::Add16(s, d), Div255<V>(V::Mullo16(s, d)));
    if constexpr (M == 6) return V::Max16(s, d);
    if constexpr (M == 7) return V::Min16(s, d);
    if constexpr (M == 8) return V::Sub16(V::Max16(s, d), V::Min16(s, d));
    if constexpr (M == 9) {
        const T p = Div255<V>(V::Mullo16(s, d));
        return V::Sub16(V::Add16(s, d), V::Add16(p, p));
    }
    if constexpr (M == 10) return OverlayLanes<V>(s, d);
    if constexpr (M == 13) return V::Max16(V::Sub16(V::Add16(s, d), top), zero);
    if constexpr (M == 14) return OverlayLanes<V>(d, s);
    if constexpr (M == 17) return V::Max16(V::Min16(V::Sub16(V::Add16(d, V::Add16(s, s)), V::Set16(256)), top), zero);
    if constexpr (M == 18) {
        const T s2 = V::Add16(s, s);
        return V::SelectGt16(V::Set16(128), s, V::Min16(d, s2), V::Max16(d, V::Sub16(s2, top)));
    }
    return s;
}

// The mode's results of the bytes [0, n) of a run, through its table.
template <int M>
KV_WIDE_TARGET inline void LookUp(uint8_t* out, const uint8_t* d, const uint8_t* s, int32_t n)
{
    const uint8_t* lut = g_blendLuts[M - kFirstLutMode];
    for (int32_t i = 0; i < n; ++i) out[i] = lut[s[i] * 256 + d[i]];
}

// Runs the whole groups of a row: where the mode is computed in the lanes,
// group(d, s, l) with l unused; otherwise its results for a run of groups are
// looked up first and group(d, s, l) gets them. Returns the bytes done.
template <class V, int M, typename F>
KV_WIDE_TARGET inline int32_t RunGroups(uint8_t* dst, const uint8_t* src, int32_t bytes, F group)
{
    const int32_t end = bytes / V::kBytes * V::kBytes;
    if constexpr (IsLaneBlendMode(M)) {
        for (int32_t i = 0; i < end; i += V::kBytes) {
            FetchAhead(src, i);
            V::Store(dst + i, group(V::Load(dst + i), V::Load(src + i), V::Zero()));
        }
    } else {
        alignas(64) uint8_t lv[kRunBytes];
        for (int32_t base = 0; base < end; base += kRunBytes) {
            const int32_t n = end - base < kRunBytes ? end - base : kRunBytes;
            LookUp<M>(lv, dst + base, src + base, n);
            for (int32_t i = 0; i < n; i += V::kBytes) {
                FetchAhead(src, base + i);
                uint8_t* d = dst + base + i;
                V::Store(d, group(V::Load(d), V::Load(src + base + i), V::Load(lv + i)));
            }
        }
    }
    return end;
}

// L(s, d) of one half (Lo16 or Hi16) of a group.
template <class V, int M>
KV_WIDE_TARGET inline typename V::T HalfMode(typename V::T s16, typename V::T d16, typename V::T l16)
{
    if constexpr (IsLaneBlendMode(M)) return ModeLanes<V, M>(s16, d16);
    return l16;
}

// The groups of the table rows: opaque at full opacity, opaque below it, and
// alpha (weight A + 1 per pixel, times the opacity / 256 below full opacity;
// alpha kept).
template <class V, int M>
KV_WIDE_TARGET int32_t OpaqueFullGroups(uint8_t* dst, const uint8_t* src, int32_t, int32_t bytes)
{
    const int32_t end = bytes / V::kBytes * V::kBytes;
    if constexpr (IsLaneBlendMode(M)) {
        for (int32_t i = 0; i < end; i += V::kBytes) {
            FetchAhead(src, i);
            const typename V::T d = V::Load(dst + i), s = V::Load(src + i);
            V::Store(dst + i, V::PackUs16(ModeLanes<V, M>(Lo16<V>(s), Lo16<V>(d)), ModeLanes<V, M>(Hi16<V>(s), Hi16<V>(d))));
        }
    } else {
        LookUp<M>(dst, dst, src, end);  // the table's results are the row's bytes
    }
    return end;
}

template <class V, int M>
KV_WIDE_TARGET int32_t OpaquePartGroups(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    using T = typename V::T;
    const T w = V::Set16(static_cast<int16_t>(op));
    return RunGroups<V, M>(dst, src, bytes, [w](T d, T s, T l) KV_WIDE_TARGET {
        const T dl = Lo16<V>(d), dh = Hi16<V>(d);
        return V::PackUs16(MixLanes<V, M == kDifference>(dl, HalfMode<V, M>(Lo16<V>(s), dl, Lo16<V>(l)), w),
                           MixLanes<V, M == kDifference>(dh, HalfMode<V, M>(Hi16<V>(s), dh, Hi16<V>(l)), w));
    });
}

template <class V, int M, bool Full>
KV_WIDE_TARGET int32_t AlphaGroups(uint8_t* dst, const uint8_t* src, int32_t op, int32_t bytes)
{
    using T = typename V::T;
    const T vop = V::Set16(static_cast<int16_t>(op));
    return RunGroups<V, M>(dst, src, bytes, [=](T d, T s, T l) KV_WIDE_TARGET {
        const T dl = Lo16<V>(d), dh = Hi16<V>(d), sl = Lo16<V>(s), sh = Hi16<V>(s);
        T wl = AlphaWeights<V>(s, 0), wh = AlphaWeights<V>(s, 1);
        if (!Full) {
            wl = V::template Srli16<8>(V::Mullo16(wl, vop));
            wh = V::template Srli16<8>(V::Mullo16(wh, vop));
        }
        return V::PackUs16(MixLanes<V, false>(dl, HalfMode<V, M>(sl, dl, Lo16<V>(l)), wl),
                           MixLanes<V, false>(dh, HalfMode<V, M>(sh, dh, Hi16<V>(l)), wh));
    });
}

// The whole groups of the alpha blend kernels from byte i on; returns where
// they end. The weight is the source alpha k, or (k x op) >> 8 with kOpacity.
// The first level: (d (256 - k) + s (k + 1)) >> 8, at most 65535. The second:
// floor(s (k + 1) / 256) + floor(d (256 - k) / 256), taken as the high halves
// of the products of the bytes shifted up by 8.
template <class V, int L, bool kOpacity>
KV_WIDE_TARGET inline int32_t AlphaBlendGroups(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes, int32_t op)
{
    using T = typename V::T;
    const T vop = V::Set16(static_cast<int16_t>(op)), k256 = V::Set16(256), one = V::Set16(1);
    auto half = [&](T d, T s, T k) KV_WIDE_TARGET {
        const T inv = V::Sub16(k256, k), k1 = V::Add16(k, one);
        if (L >= 2) return V::Add16(V::Mulhi16u(s, k1), V::Mulhi16u(d, inv));
        return V::template Srli16<8>(V::Add16(V::Mullo16(d, inv), V::Mullo16(s, k1)));
    };
    for (; bytes - i >= V::kBytes; i += V::kBytes) {
        FetchAhead(src, i);
        const T d = V::Load(dst + i), s = V::Load(src + i);
        T kl = AlphasOfHalf<V>(s, 0, true), kh = AlphasOfHalf<V>(s, 1, true);
        if (kOpacity) {
            kl = V::template Srli16<8>(V::Mullo16(kl, vop));
            kh = V::template Srli16<8>(V::Mullo16(kh, vop));
        }
        T r;
        if (L >= 2) {
            r = V::PackUs16(half(Lo16Shifted<V>(d), Lo16Shifted<V>(s), kl), half(Hi16Shifted<V>(d), Hi16Shifted<V>(s), kh));
        } else {
            r = V::PackUs16(half(Lo16<V>(d), Lo16<V>(s), kl), half(Hi16<V>(d), Hi16<V>(s), kh));
        }
        V::Store(dst + i, r);
    }
    return i;
}

// The whole groups of the add-alpha kernels from byte i on: add weighted by
// the source alpha (A + 1, the second level at most 255), times op / 256
// below full opacity with kOpacity; returns where they end.
template <class V, int L, bool kOpacity>
KV_WIDE_TARGET inline int32_t AddAlphaGroups(uint8_t* dst, const uint8_t* src, int32_t i, int32_t bytes, int32_t op)
{
    using T = typename V::T;
    const bool scaled = kOpacity && op < 256;  // (256 x f) >> 8 = f; the product would not fit 16 bits
    const T cap = V::Set16(255), vop = V::Set16(static_cast<int16_t>(op));
    // A + 1 in the B, G, R lanes and 0 in the alpha lane, which keeps the alpha.
    for (; bytes - i >= V::kBytes; i += V::kBytes) {
        FetchAhead(src, i);
        T d = V::Load(dst + i);
        const T s = V::Load(src + i);
        // d is held in a register: read again from memory for each use, a
        // destination row that is not in the cache is waited for three times.
        __asm__("" : "+v"(d));
        // 255 - d, taken as a difference: a NOT would read the register it
        // writes and chain the steps.
        const T room = V::MinU8(s, V::SubsU8(V::Set8(-1), d));
        T fl = AlphaWeights<V>(s, 0), fh = AlphaWeights<V>(s, 1);
        if (L >= 2) {
            fl = V::Min16(fl, cap);
            fh = V::Min16(fh, cap);
        }
        if (scaled) {
            fl = V::template Srli16<8>(V::Mullo16(fl, vop));
            fh = V::template Srli16<8>(V::Mullo16(fh, vop));
        }
        // floor(room f / 256) as the high half of (room x 256) f.
        const T rl = V::Add16(Lo16<V>(d), V::Mulhi16u(Lo16Shifted<V>(room), fl));
        const T rh = V::Add16(Hi16<V>(d), V::Mulhi16u(Hi16Shifted<V>(room), fh));
        V::Store(dst + i, V::PackUs16(rl, rh));
    }
    return i;
}

}  // namespace wide
}  // namespace
