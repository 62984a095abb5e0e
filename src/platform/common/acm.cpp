// Conversion of compressed WAVE data to 16-bit PCM: IMA ADPCM, Microsoft
// ADPCM, A-law and mu-law, block by block.
#include "platform/acm.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct PlatAcmStream {
    WAVEFORMATEX mSource;
    uint32_t mFramesPerBlock;  // ADPCM: frames of one block; laws: 1
    uint32_t mBlockBytes;      // ADPCM: the block align; laws: channels
    std::vector<int16_t> mCoef1, mCoef2;
};

namespace {

const int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t kImaIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int16_t kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// The step of a Microsoft ADPCM channel stays below this ceiling, so its
// next adaptation (at most x 768 / 256) stays within 32 bits.
constexpr int32_t kMsMaxDelta = INT32_MAX / 768;
const int16_t kMsCoef1[7] = {256, 512, 0, 192, 240, 460, 392};
const int16_t kMsCoef2[7] = {0, -256, 0, 64, 0, -208, -232};

int16_t ReadLe16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

void PutLe16(uint8_t* p, int32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
}

int32_t Clamp16(int64_t v) { return static_cast<int32_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

int16_t ALawToLinear(uint8_t a)
{
    a ^= 0x55;
    int32_t t = (a & 0x0F) << 4;
    const int32_t seg = (a & 0x70) >> 4;
    if (seg == 0) {
        t += 8;
    } else {
        t += 0x108;
        t <<= seg - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int16_t MuLawToLinear(uint8_t u)
{
    u = static_cast<uint8_t>(~u);
    int32_t t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Fills the block layout of a source format; false when it cannot be converted.
bool DescribeSource(const WAVEFORMATEX* s, PlatAcmStream* out)
{
    const uint32_t ch = s->nChannels;
    if ((ch != 1 && ch != 2) || s->nSamplesPerSec == 0 || s->nSamplesPerSec > 200000) return false;
    const uint32_t align = s->nBlockAlign;
    out->mSource = *s;
    switch (s->wFormatTag) {
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        if (s->wBitsPerSample != 8 || align != ch) return false;
        out->mFramesPerBlock = 1;
        out->mBlockBytes = ch;
        return true;
    case WAVE_FORMAT_IMA_ADPCM:
        if (s->wBitsPerSample != 4 || align <= 4 * ch || (align - 4 * ch) % (4 * ch) != 0) return false;
        out->mFramesPerBlock = (align - 4 * ch) * 2 / ch + 1;
        out->mBlockBytes = align;
        return true;
    case WAVE_FORMAT_ADPCM: {
        if (s->wBitsPerSample != 4 || align <= 7 * ch) return false;
        out->mFramesPerBlock = (align - 7 * ch) * 2 / ch + 2;
        out->mBlockBytes = align;
        const uint8_t* extra = reinterpret_cast<const uint8_t*>(s) + sizeof(WAVEFORMATEX);
        uint32_t count = 0;
        if (s->cbSize >= 4) count = static_cast<uint16_t>(ReadLe16(extra + 2));
        if (count == 0) {
            out->mCoef1.assign(kMsCoef1, kMsCoef1 + 7);
            out->mCoef2.assign(kMsCoef2, kMsCoef2 + 7);
            return true;
        }
        if (count > 256 || 4u + 4u * count > s->cbSize) return false;
        for (uint32_t i = 0; i < count; ++i) {
            out->mCoef1.push_back(ReadLe16(extra + 4 + 4 * i));
            out->mCoef2.push_back(ReadLe16(extra + 6 + 4 * i));
        }
        return true;
    }
    default: return false;
    }
}

// One IMA ADPCM block into frames x channels samples.
bool DecodeImaBlock(const PlatAcmStream& st, const uint8_t* in, uint8_t* out)
{
    const uint32_t ch = st.mSource.nChannels;
    int32_t pred[2];
    int32_t index[2];
    for (uint32_t c = 0; c < ch; ++c) {
        pred[c] = ReadLe16(in + 4 * c);
        index[c] = in[4 * c + 2];
        if (index[c] > 88) index[c] = 88;
        PutLe16(out + 2 * c, pred[c]);
    }
    const uint8_t* data = in + 4 * ch;
    const uint32_t groups = (st.mFramesPerBlock - 1) / 8;
    for (uint32_t g = 0; g < groups; ++g) {
        for (uint32_t c = 0; c < ch; ++c) {
            const uint8_t* word = data + (g * ch + c) * 4;
            for (uint32_t k = 0; k < 8; ++k) {
                const uint8_t nib = (word[k / 2] >> ((k & 1) * 4)) & 0x0F;
                const int32_t step = kImaSteps[index[c]];
                int32_t diff = step >> 3;
                if (nib & 1) diff += step >> 2;
                if (nib & 2) diff += step >> 1;
                if (nib & 4) diff += step;
                pred[c] = Clamp16((nib & 8) ? pred[c] - diff : pred[c] + diff);
                index[c] += kImaIndexMoves[nib];
                if (index[c] < 0) index[c] = 0;
                if (index[c] > 88) index[c] = 88;
                const uint32_t frame = 1 + g * 8 + k;
                PutLe16(out + 2 * (frame * ch + c), pred[c]);
            }
        }
    }
    return true;
}

// One Microsoft ADPCM block; false for a predictor outside the table.
bool DecodeMsBlock(const PlatAcmStream& st, const uint8_t* in, uint8_t* out)
{
    const uint32_t ch = st.mSource.nChannels;
    int32_t c1[2], c2[2], delta[2], s1[2], s2[2];
    for (uint32_t c = 0; c < ch; ++c) {
        const uint32_t p = in[c];
        if (p >= st.mCoef1.size()) return false;
        c1[c] = st.mCoef1[p];
        c2[c] = st.mCoef2[p];
        delta[c] = ReadLe16(in + ch + 2 * c);
        s1[c] = ReadLe16(in + 3 * ch + 2 * c);
        s2[c] = ReadLe16(in + 5 * ch + 2 * c);
        PutLe16(out + 2 * c, s2[c]);
        PutLe16(out + 2 * (ch + c), s1[c]);
    }
    const uint8_t* data = in + 7 * ch;
    const uint32_t nibbles = (st.mFramesPerBlock - 2) * ch;
    for (uint32_t n = 0; n < nibbles; ++n) {
        const uint32_t c = n % ch;
        const uint8_t byte = data[n / 2];
        const uint8_t nib = (n & 1) ? (byte & 0x0F) : (byte >> 4);
        const int32_t signedNib = nib >= 8 ? nib - 16 : nib;
        // In 64 bits: a file's own coefficients may be any 16-bit values.
        const int64_t guess = (int64_t{s1[c]} * c1[c] + int64_t{s2[c]} * c2[c]) >> 8;
        const int64_t sum = guess + int64_t{signedNib} * delta[c];
        const int32_t predicted = Clamp16(sum);
        s2[c] = s1[c];
        s1[c] = predicted;
        delta[c] = (kMsAdaptation[nib] * delta[c]) >> 8;
        if (delta[c] < 16) delta[c] = 16;
        if (delta[c] > kMsMaxDelta) delta[c] = kMsMaxDelta;
        PutLe16(out + 2 * (2 * ch + n), predicted);
    }
    return true;
}

}  // namespace

uint32_t acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* source, WAVEFORMATEX* target, uint32_t targetBytes,
                          uint32_t flags)
{
    if (source == nullptr || target == nullptr || targetBytes < sizeof(WAVEFORMATEX)) return MMSYSERR_INVALPARAM;
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && target->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
    PlatAcmStream probe{};
    if (!DescribeSource(source, &probe)) return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = source->nChannels;
    pcm.nSamplesPerSec = source->nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<uint16_t>(pcm.nChannels * 2);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    pcm.cbSize = 0;
    *target = pcm;
    return MMSYSERR_NOERROR;
}

uint32_t acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, const WAVEFORMATEX* source, const WAVEFORMATEX* target, void*,
                       uint64_t, uint64_t, uint32_t)
{
    if (stream == nullptr || source == nullptr || target == nullptr) return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    PlatAcmStream* st = new PlatAcmStream{};
    if (!DescribeSource(source, st) || target->wFormatTag != WAVE_FORMAT_PCM || target->wBitsPerSample != 16 ||
        target->nChannels != source->nChannels || target->nSamplesPerSec != source->nSamplesPerSec) {
        delete st;
        return ACMERR_NOTPOSSIBLE;
    }
    *stream = st;
    return MMSYSERR_NOERROR;
}

uint32_t acmStreamSize(HACMSTREAM stream, uint32_t bytes, uint32_t* result, uint32_t flags)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (result == nullptr) return MMSYSERR_INVALPARAM;
    const uint64_t outPerBlock = static_cast<uint64_t>(stream->mFramesPerBlock) * stream->mSource.nChannels * 2;
    uint64_t r;
    if ((flags & 0xF) == ACM_STREAMSIZEF_SOURCE) r = bytes / stream->mBlockBytes * outPerBlock;
    else if ((flags & 0xF) == ACM_STREAMSIZEF_DESTINATION) r = bytes / outPerBlock * stream->mBlockBytes;
    else return MMSYSERR_INVALFLAG;
    if (r > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
    *result = static_cast<uint32_t>(r);
    return MMSYSERR_NOERROR;
}

uint32_t acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->pbSrc == nullptr || header->pbDst == nullptr) return MMSYSERR_INVALPARAM;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
    const PlatAcmStream& st = *stream;
    const uint32_t outPerBlock = st.mFramesPerBlock * st.mSource.nChannels * 2;
    uint32_t blocks = header->cbSrcLength / st.mBlockBytes;
    if (blocks > header->cbDstLength / outPerBlock) blocks = header->cbDstLength / outPerBlock;
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t* in = header->pbSrc + static_cast<size_t>(b) * st.mBlockBytes;
        uint8_t* out = header->pbDst + static_cast<size_t>(b) * outPerBlock;
        switch (st.mSource.wFormatTag) {
        case WAVE_FORMAT_ALAW:
            for (uint32_t c = 0; c < st.mBlockBytes; ++c) PutLe16(out + 2 * c, ALawToLinear(in[c]));
            break;
        case WAVE_FORMAT_MULAW:
            for (uint32_t c = 0; c < st.mBlockBytes; ++c) PutLe16(out + 2 * c, MuLawToLinear(in[c]));
            break;
        case WAVE_FORMAT_IMA_ADPCM: DecodeImaBlock(st, in, out); break;
        default:
            if (!DecodeMsBlock(st, in, out)) return ACMERR_NOTPOSSIBLE;
            break;
        }
        header->cbSrcLengthUsed += st.mBlockBytes;
        header->cbDstLengthUsed += outPerBlock;
    }
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

uint32_t acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t acmStreamClose(HACMSTREAM stream, uint32_t)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    delete stream;
    return MMSYSERR_NOERROR;
}
