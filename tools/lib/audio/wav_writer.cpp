#include "audio/wav_writer.h"

#include <cstdio>

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void PutId(std::vector<uint8_t>& v, const std::string& id)
{
    for (size_t i = 0; i < 4; ++i) v.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}

}  // namespace

std::vector<uint8_t> BuildRiffWave(const std::vector<WavChunk>& chunks, int64_t riffSize)
{
    std::vector<uint8_t> out;
    PutId(out, "RIFF");
    Put32(out, 0);
    PutId(out, "WAVE");
    for (const WavChunk& c : chunks) {
        PutId(out, c.mId);
        Put32(out, static_cast<uint32_t>(c.mBody.size()));
        out.insert(out.end(), c.mBody.begin(), c.mBody.end());
        if (c.mBody.size() & 1) out.push_back(0);
    }
    const uint32_t size = riffSize >= 0 ? static_cast<uint32_t>(riffSize) : static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return out;
}

std::vector<uint8_t> MakeFormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                                    uint16_t bits, size_t bodyBytes, const std::vector<uint8_t>& extra)
{
    std::vector<uint8_t> b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, bits);
    if (bodyBytes >= 18 || !extra.empty()) {
        Put16(b, static_cast<uint32_t>(extra.size()));
        b.insert(b.end(), extra.begin(), extra.end());
    }
    b.resize(bodyBytes > b.size() || bodyBytes < 16 ? bodyBytes : b.size(), 0);
    return b;
}

std::vector<uint8_t> WritePcmWav(const std::vector<uint8_t>& samples, uint16_t channels, uint32_t rate, uint16_t bits,
                                 const WavLayout& layout)
{
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    WavChunk fmt{"fmt ", MakeFormatBody(1, channels, rate, align, bits, layout.mFormatBytes)};
    WavChunk data{"data", samples};
    std::vector<WavChunk> chunks;
    if (layout.mDataFirst) {
        chunks = {data, fmt};
    } else {
        chunks.push_back(fmt);
        if (layout.mOddChunkBeforeData) chunks.push_back({"note", {'a', 'b', 'c'}});
        chunks.push_back(data);
    }
    std::vector<uint8_t> out = BuildRiffWave(chunks);
    out.resize(layout.mCutEnd < out.size() ? out.size() - layout.mCutEnd : 0);
    return out;
}

std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
    return out;
}

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
