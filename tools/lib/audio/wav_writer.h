// RIFF WAVE files built chunk by chunk: PCM files with the usual layouts and
// the odd ones a reader must cope with (short "fmt " bodies, chunks of odd
// size, "data" before "fmt ", cut ends).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavChunk {
    std::string mId;  // four characters
    std::vector<uint8_t> mBody;
};

// "RIFF", the size, "WAVE" and the chunks in order, each body padded to an
// even length. riffSize replaces the RIFF size field when not negative.
std::vector<uint8_t> BuildRiffWave(const std::vector<WavChunk>& chunks, int64_t riffSize = -1);

// A "fmt " body of bodyBytes bytes (14, 16, 18 or more; extra bytes follow
// the size field): tag, channels, rate, rate x block align, block align, bits.
std::vector<uint8_t> MakeFormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                                    uint16_t bits, size_t bodyBytes = 16, const std::vector<uint8_t>& extra = {});

struct WavLayout {
    size_t mFormatBytes = 16;        // 14 leaves out the bits per sample
    bool mOddChunkBeforeData = false;  // a 3-byte "note" chunk between "fmt " and "data"
    bool mDataFirst = false;         // "data" before "fmt "
    size_t mCutEnd = 0;              // bytes cut off the end of the file
};

// A PCM WAVE file of the given sample bytes (8-bit unsigned or 16-bit signed
// little-endian, interleaved).
std::vector<uint8_t> WritePcmWav(const std::vector<uint8_t>& samples, uint16_t channels, uint32_t rate, uint16_t bits,
                                 const WavLayout& layout = {});
// 16-bit samples as bytes.
std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples);

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes);
