// Seams between the mixer and its SDL output. Only src/platform/ includes this.
#pragma once

#include <cstdint>
#include <string>

// Mixes one period of frames stereo float frames into out (the SDL callback).
// Takes the mixer's mutex; a closed device gives silence.
void PlatMixerFillOutput(float* out, uint32_t frames);

// The SDL output: opens the default device (float stereo, 48 kHz and 512-frame
// periods asked) under the program's name (UTF-8) and starts it. False when
// SDL has no driver or device. Called without the mixer's mutex held.
bool PlatSdlAudioOpen(uint32_t* outputRate, const std::string& appName);
// Stops and closes the device; waits for the callback to end. Called without
// the mixer's mutex held.
void PlatSdlAudioClose();
// True when the open device has stopped by itself (SDL found it removed or
// its server gone).
bool PlatSdlAudioLost();
