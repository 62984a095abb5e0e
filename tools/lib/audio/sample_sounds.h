// The sample game's sounds, made from code: its music (an intro and a loop)
// and the click.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kSampleMusicRate = 44100;
constexpr int kSampleMusicIntroMs = 4000;  // the loop starts here
constexpr int kSampleMusicLengthMs = 12000;

// Interleaved stereo 16-bit samples of the music, kSampleMusicLengthMs long.
std::vector<int16_t> RenderSampleMusic();
// A short 16-bit mono click (200 ms, a woodblock-like knock) at 44100 Hz.
std::vector<int16_t> RenderSampleClick();
