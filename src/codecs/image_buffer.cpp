#include "codecs/image_buffer.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "include/layer_record.h"
#include "shell/messages.h"

const uint32_t g_transparentColour = 0x00808080u;

const char kImageTooLargeText[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81\x42"
    "X=%d, Y=%d";

void ReportImageTooLarge(int32_t width, int32_t height)
{
    ShowMessageBox("", kImageTooLargeText, width, height);
    ReportErrorText(100010, 1);
}

uint32_t* AllocImageBuffer(uint32_t* oldBuffer, int32_t width, int32_t height, const char* name)
{
    // A negative size has no buffer either: it takes the road of a size too large.
    if (width > kMaxImageSide || width < 0 || height < 0) {
        ReportImageTooLarge(width, height);
        free(oldBuffer);
        return nullptr;
    }
    const uint64_t bytes = ImageBufferBytes(width, height);
    void* block = realloc(oldBuffer, static_cast<size_t>(bytes));
    if (block == nullptr) {
        free(oldBuffer);
        if (name != nullptr) ReportError(104030, 1, name);
        else ReportErrorText(100010, 1);
        return nullptr;
    }
    return static_cast<uint32_t*>(block);
}

uint32_t* AllocRecordImage(LayerRecord* record, int32_t width, int32_t height, const char* name)
{
    record->mWidth = width;
    record->mHeight = height;
    uint32_t* block = AllocImageBuffer(record->mOwnedPixels, width, height, name);
    record->mOwnedPixels = block;
    record->mPixels = block;
    return block;
}

namespace {

// The last pixels of a run, one by one.
void FillTransparentTail(uint32_t* p, uint64_t from, uint64_t count, uint32_t fill)
{
    for (uint64_t i = from; i < count; ++i)
        if ((p[i] >> 24) == 0) p[i] = fill;
}

#if defined(__x86_64__)
// Sixteen pixels a step with the 256-bit integer instructions, where the
// processor has them; a step without a transparent pixel writes nothing.
__attribute__((target("avx2"))) void FillTransparentAvx2(uint32_t* p, uint64_t count, uint32_t fill)
{
    const __m256i fill8 = _mm256_set1_epi32(static_cast<int32_t>(fill));
    const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i* at = reinterpret_cast<__m256i*>(p + i);
        const __m256i a = _mm256_loadu_si256(at);
        const __m256i b = _mm256_loadu_si256(at + 1);
        const __m256i ma = _mm256_cmpeq_epi32(_mm256_and_si256(a, alpha), zero);
        const __m256i mb = _mm256_cmpeq_epi32(_mm256_and_si256(b, alpha), zero);
        const __m256i any = _mm256_or_si256(ma, mb);
        if (_mm256_testz_si256(any, any)) continue;
        _mm256_storeu_si256(at, _mm256_blendv_epi8(a, fill8, ma));
        _mm256_storeu_si256(at + 1, _mm256_blendv_epi8(b, fill8, mb));
    }
    FillTransparentTail(p, i, count, fill);
}

// The same with the 128-bit instructions every x86-64 processor has.
void FillTransparentSse2(uint32_t* p, uint64_t count, uint32_t fill)
{
    const __m128i fill4 = _mm_set1_epi32(static_cast<int32_t>(fill));
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        __m128i v[4], m[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm_loadu_si128(at + k);
            m[k] = _mm_cmpeq_epi32(_mm_and_si128(v[k], alpha), zero);
        }
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m[0], m[1]), _mm_or_si128(m[2], m[3]))) == 0) continue;
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(at + k, _mm_xor_si128(v[k], _mm_and_si128(m[k], _mm_xor_si128(v[k], fill4))));
    }
    FillTransparentTail(p, i, count, fill);
}
#endif

}  // namespace

void FillTransparentPixels(LayerRecord* record)
{
    if (record == nullptr || record->mPixels == nullptr || record->mWidth <= 0 || record->mHeight <= 0) return;
    const uint64_t count = static_cast<uint64_t>(record->mWidth) * static_cast<uint64_t>(record->mHeight);
#if defined(__x86_64__)
    static const bool s_bAvx2 = __builtin_cpu_supports("avx2") != 0;
    if (s_bAvx2) FillTransparentAvx2(record->mPixels, count, g_transparentColour);
    else FillTransparentSse2(record->mPixels, count, g_transparentColour);
#else
    FillTransparentTail(record->mPixels, 0, count, g_transparentColour);
#endif
}
