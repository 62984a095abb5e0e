// Ogg Vorbis files made with libvorbisenc from 16-bit samples.
#pragma once

#include <cstdint>
#include <vector>

// Encodes interleaved 16-bit samples (1 or 2 channels) as one logical
// stream; false when the encoder refuses the settings. quality: -0.1 to 1.
bool EncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality, int serial,
                     std::vector<uint8_t>& out);
// A chained file: the streams one after another, each with its own serial.
bool EncodeChainedOggVorbis(const std::vector<std::vector<int16_t>>& streams, int channels, int rate,
                            std::vector<uint8_t>& out);

// Test tones: a sine of freq Hz at amplitude amp (0..32767), interleaved,
// the right channel a quarter period behind the left.
std::vector<int16_t> SineSamples(int channels, int rate, int frames, double freq, double amp);
