#include "audio/sample_sounds.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Adds a plucked note: a few harmonics under a fast attack and an
// exponential decay, panned by pan (-1 left .. 1 right).
void AddNote(std::vector<double>& mix, double startSec, double lengthSec, int midi, double amp, double pan)
{
    const double hz = NoteHz(midi);
    const size_t start = static_cast<size_t>(startSec * kSampleMusicRate);
    const size_t frames = static_cast<size_t>(lengthSec * kSampleMusicRate);
    const double left = amp * std::sqrt((1.0 - pan) / 2.0);
    const double right = amp * std::sqrt((1.0 + pan) / 2.0);
    for (size_t i = 0; i < frames && start + i < mix.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kSampleMusicRate;
        const double attack = t < 0.01 ? t / 0.01 : 1.0;
        const double release = (lengthSec - t) < 0.03 ? (lengthSec - t) / 0.03 : 1.0;
        const double env = attack * release * std::exp(-3.5 * t / lengthSec);
        const double w = 2.0 * kPi * hz * t;
        const double v = env * (std::sin(w) + 0.35 * std::sin(2 * w) + 0.12 * std::sin(3 * w));
        mix[2 * (start + i)] += v * left;
        mix[2 * (start + i) + 1] += v * right;
    }
}

}  // namespace

std::vector<int16_t> RenderSampleMusic()
{
    const size_t frames = static_cast<size_t>(kSampleMusicLengthMs) * kSampleMusicRate / 1000;
    std::vector<double> mix(frames * 2, 0.0);
    const double beat = 0.5;
    // Intro: one rising arpeggio over two bars.
    const int intro[] = {60, 64, 67, 72, 64, 67, 72, 76};
    for (int i = 0; i < 8; ++i) AddNote(mix, i * beat, beat * 0.95, intro[i], 0.22, -0.4 + 0.1 * i);
    // Loop: C, A minor, F and G, each a bar of eighth-note arpeggios over a bass.
    const int chords[4][4] = {{60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}};
    const double loopStart = kSampleMusicIntroMs / 1000.0;
    for (int bar = 0; bar < 4; ++bar) {
        const double barStart = loopStart + bar * 4 * beat;
        AddNote(mix, barStart, 4 * beat * 0.97, chords[bar][0] - 24, 0.28, 0.0);
        for (int step = 0; step < 8; ++step) {
            const int pattern[] = {0, 1, 2, 3, 2, 1, 2, 3};
            const double pan = (step % 2 == 0) ? -0.5 : 0.5;
            AddNote(mix, barStart + step * beat / 2, beat / 2 * 0.95, chords[bar][pattern[step]] + 12, 0.13, pan);
        }
    }
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) {
        double v = mix[i] * 32767.0;
        if (v > 32767.0) v = 32767.0;
        if (v < -32768.0) v = -32768.0;
        out[i] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

std::vector<int16_t> RenderSampleClick()
{
    const size_t frames = kSampleMusicRate * 200 / 1000;
    std::vector<int16_t> out(frames);
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kSampleMusicRate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / 8388608.0) - 1.0;
        const double v = std::exp(-t * 22.0) * (0.6 * std::sin(2 * kPi * 1200.0 * t) + 0.25 * std::sin(2 * kPi * 2400.0 * t) + 0.15 * n);
        out[i] = static_cast<int16_t>(std::lround(v * 26000.0));
    }
    return out;
}
