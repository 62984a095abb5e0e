// Seams between the mixer and its SDL output. Only src/platform/ includes this.
#pragma once

#include <cstdint>

// Mixes one period of frames stereo float frames into out (the SDL callback).
// Takes the mixer's mutex; a closed device gives silence.
void PlatMixerFillOutput(float* out, uint32_t frames);

// The SDL output: opens the default device (float stereo, 48 kHz and 512-frame
// periods asked) and starts it. False when SDL has no driver or device.
bool PlatSdlAudioOpen(uint32_t* outputRate);
// Stops and closes the device; waits for the callback to end. Called without
// the mixer's mutex held.
void PlatSdlAudioClose();
