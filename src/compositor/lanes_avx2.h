// The 256-bit lane set of wide_lanes.h. Every routine that uses it carries
// KV_TARGET_AVX2 (or a wider target): the file is built for the baseline
// processor, and these forms run only where the processor has AVX2. A target
// attribute on each routine, unlike a target region, is honoured alike by GCC
// and clang.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define KV_TARGET_AVX2 __attribute__((target("avx2")))

namespace {

struct Lanes256 {
    using T = __m256i;
    static constexpr int32_t kBytes = 32;
    KV_TARGET_AVX2 static T Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    KV_TARGET_AVX2 static void Store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    KV_TARGET_AVX2 static T Zero() { return _mm256_setzero_si256(); }
    KV_TARGET_AVX2 static T Set16(int16_t x) { return _mm256_set1_epi16(x); }
    KV_TARGET_AVX2 static T Set8(int8_t x) { return _mm256_set1_epi8(x); }
    // A 128-bit pattern in every quarter.
    KV_TARGET_AVX2 static T Quarter(__m128i q) { return _mm256_broadcastsi128_si256(q); }
    KV_TARGET_AVX2 static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    KV_TARGET_AVX2 static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    KV_TARGET_AVX2 static T Mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    KV_TARGET_AVX2 static T Mulhi16u(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    template <int N>
    KV_TARGET_AVX2 static T Slli16(T a) { return _mm256_slli_epi16(a, N); }
    template <int N>
    KV_TARGET_AVX2 static T Srli16(T a) { return _mm256_srli_epi16(a, N); }
    template <int N>
    KV_TARGET_AVX2 static T Srai16(T a) { return _mm256_srai_epi16(a, N); }
    KV_TARGET_AVX2 static T Min16(T a, T b) { return _mm256_min_epi16(a, b); }
    KV_TARGET_AVX2 static T Max16(T a, T b) { return _mm256_max_epi16(a, b); }
    KV_TARGET_AVX2 static T MinU8(T a, T b) { return _mm256_min_epu8(a, b); }
    KV_TARGET_AVX2 static T And(T a, T b) { return _mm256_and_si256(a, b); }
    KV_TARGET_AVX2 static T SubsU8(T a, T b) { return _mm256_subs_epu8(a, b); }
    KV_TARGET_AVX2 static T UnpackLo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    KV_TARGET_AVX2 static T UnpackHi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    KV_TARGET_AVX2 static T PackUs16(T a, T b) { return _mm256_packus_epi16(a, b); }
    KV_TARGET_AVX2 static T Shuffle8(T a, T pick) { return _mm256_shuffle_epi8(a, pick); }
    // a > b (signed 16-bit) ? x : y, lane by lane.
    KV_TARGET_AVX2 static T SelectGt16(T a, T b, T x, T y) { return _mm256_blendv_epi8(y, x, _mm256_cmpgt_epi16(a, b)); }
};

}  // namespace
