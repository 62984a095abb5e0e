// The input of the sound fuzz targets: 8 bytes of playing settings (start,
// loop start and loop end as signed 16-bit ms, the loop count), then the file.
#pragma once

#include <cstddef>
#include <cstdint>

struct SoundChannel;

// A channel holding a copy of the file, not yet opened; null for an input
// shorter than the settings.
SoundChannel* NewFuzzSoundChannel(const uint8_t* data, size_t size, uint8_t decoderKind);
// The settings on an opened channel (a loop end only below the length).
void ApplyFuzzSoundSettings(SoundChannel* ch, const uint8_t* data);
void FreeFuzzSoundChannel(SoundChannel* ch);
