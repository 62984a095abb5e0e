// The 512-bit lane set of wide_lanes.h. Every routine that uses it carries
// KV_TARGET_AVX512, as lanes_avx2.h tells.
#pragma once

#include <immintrin.h>

#include <cstdint>

// The F subset gives the 512-bit registers and BW the 8-bit and 16-bit lane operations on them.
#define KV_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

namespace {

// Unpack, pack and shuffle work inside each 128-bit quarter, not across the register. UnpackLo8
// and UnpackHi8 followed by PackUs16 therefore put the bytes back in their original order.
struct Lanes512 {
    using T = __m512i;
    static constexpr int32_t kBytes = 64;
    // Load and Store accept any address, so rows need no 64-byte alignment.
    KV_TARGET_AVX512 static T Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    KV_TARGET_AVX512 static void Store(uint8_t* p, T v) { _mm512_storeu_si512(p, v); }
    KV_TARGET_AVX512 static T Zero() { return _mm512_setzero_si512(); }
    KV_TARGET_AVX512 static T Set16(int16_t x) { return _mm512_set1_epi16(x); }
    KV_TARGET_AVX512 static T Set8(int8_t x) { return _mm512_set1_epi8(x); }
    // All sixteen mask bits are set, so no 32-bit lane is zeroed.
    KV_TARGET_AVX512 static T Quarter(__m128i q) { return _mm512_maskz_broadcast_i32x4(0xFFFF, q); }
    KV_TARGET_AVX512 static T Add16(T a, T b) { return _mm512_add_epi16(a, b); }
    KV_TARGET_AVX512 static T Sub16(T a, T b) { return _mm512_sub_epi16(a, b); }
    KV_TARGET_AVX512 static T Mullo16(T a, T b) { return _mm512_mullo_epi16(a, b); }
    KV_TARGET_AVX512 static T Mulhi16u(T a, T b) { return _mm512_mulhi_epu16(a, b); }
    template <int N>
    KV_TARGET_AVX512 static T Slli16(T a) { return _mm512_slli_epi16(a, N); }
    template <int N>
    KV_TARGET_AVX512 static T Srli16(T a) { return _mm512_srli_epi16(a, N); }
    // Copies the sign bit in, so negative lanes round down: -1 shifted by 8 stays -1.
    template <int N>
    KV_TARGET_AVX512 static T Srai16(T a) { return _mm512_srai_epi16(a, N); }
    KV_TARGET_AVX512 static T Min16(T a, T b) { return _mm512_min_epi16(a, b); }
    KV_TARGET_AVX512 static T Max16(T a, T b) { return _mm512_max_epi16(a, b); }
    KV_TARGET_AVX512 static T MinU8(T a, T b) { return _mm512_min_epu8(a, b); }
    KV_TARGET_AVX512 static T And(T a, T b) { return _mm512_and_si512(a, b); }
    KV_TARGET_AVX512 static T SubsU8(T a, T b) { return _mm512_subs_epu8(a, b); }
    KV_TARGET_AVX512 static T UnpackLo8(T a, T b) { return _mm512_unpacklo_epi8(a, b); }
    KV_TARGET_AVX512 static T UnpackHi8(T a, T b) { return _mm512_unpackhi_epi8(a, b); }
    // Reads the lanes as signed and saturates: -5 becomes 0 and 300 becomes 255.
    KV_TARGET_AVX512 static T PackUs16(T a, T b) { return _mm512_packus_epi16(a, b); }
    KV_TARGET_AVX512 static T Shuffle8(T a, T pick) { return _mm512_shuffle_epi8(a, pick); }
    // The blend takes its last operand where the mask bit is set, hence y before x. Equal lanes
    // give y.
    KV_TARGET_AVX512 static T SelectGt16(T a, T b, T x, T y) { return _mm512_mask_blend_epi16(_mm512_cmpgt_epi16_mask(a, b), y, x); }
};

}  // namespace
