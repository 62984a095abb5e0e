// The sound subsystem's speed.
//   OggHalves/Engine:      a 60 s 44.1 kHz stereo Ogg Vorbis file streamed as
//                          the engine does it: a fresh decoder per half second
//                          (open, seek, decode into the staging block, close)
//   OggHalves/ReopenRead:  libvorbisfile doing the same open, seek and read
//                          per half second (the anchor of the engine's form)
//   OggHalves/Sequential:  libvorbisfile reading the file straight through once
//   Mixer/Engine:          16 streaming WAV channels (loops, volumes, pans,
//                          frequencies) mixed into 48 kHz headless output: the
//                          sound thread's passes plus the mixing, per second
//                          of audio
//   Mixer/SdlMixAudio:     SDL_MixAudioFormat mixing 16 streams of the same
//                          length at 48 kHz (no resampling, no passes)
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/ogg_writer.h"
#include "audio/wav_writer.h"
#include "include/engine_state.h"
#include "include/project_config.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "resources/packs.h"
#include "sound/ogg_reader.h"
#include "sound/sound_calls.h"
#include "sound/sound_channel.h"

namespace {

// Encoded once, on the first call, and then shared by the three Ogg benchmarks. They reach it
// through the OggChannel constructor ahead of their timed loops, so the encoding is not measured.
const std::vector<uint8_t>& SixtySecondOgg()
{
    static const std::vector<uint8_t> ogg = [] {
        std::vector<int16_t> s = SineSamples(2, 44100, 44100 * 60, 440.0, 8000.0);
        std::vector<int16_t> t = SineSamples(2, 44100, 44100 * 60, 659.3, 5000.0);
        // The samples are interleaved, so 20000 values are 10000 stereo frames, about 0.23 s. The
        // second tone is silent for i from 0 to 19999, sounds from 20000 to 39999, and so on. The
        // peaks of 8000 and 5000 add up to at most 13000, which fits in int16_t.
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(s[i] + t[i] * ((i / 20000) % 2));
        std::vector<uint8_t> out;
        EncodeOggVorbis(s, 2, 44100, 0.4f, 1, out);
        return out;
    }();
    return ogg;
}

// Ties an opened channel to a scope. The channel gets its own malloc copy of the file, so whatever
// happens to that memory leaves the shared vector intact for the next benchmark.
struct OggChannel {
    SoundChannel mCh{};
    OggChannel()
    {
        const std::vector<uint8_t>& ogg = SixtySecondOgg();
        mCh.mFileImage = static_cast<uint8_t*>(std::malloc(ogg.size()));
        std::memcpy(mCh.mFileImage, ogg.data(), ogg.size());
        mCh.mFileSize = static_cast<int32_t>(ogg.size());
        mCh.mDecoderKind = 1;
        OpenOggChannel(&mCh);
    }
    ~OggChannel() { ReleaseChannel(&mCh); }
};

void OggHalvesEngine(benchmark::State& state)
{
    OggChannel c;
    SoundChannel* ch = &c.mCh;
    // Whole halves only: 60000 ms gives 120, and a remainder under 500 ms is dropped.
    const int32_t halves = static_cast<int32_t>(ch->mLengthMs / 500);
    for (auto _ : state) {
        // Back to the start of the file with no carried data, so that each iteration decodes the
        // same halves.
        ch->mLoopsLeft = 1;
        ch->mCarryLength = 0;
        SeekChannelMs(ch, 0);
        for (int32_t h = 0; h < halves; ++h) {
            // The channel is the data source of the callbacks. A new decoder reads the Vorbis
            // headers first, so the read position has to return to the start of the image before
            // every open.
            ch->mReadPos = 0;
            OggVorbis_File vf;
            ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks);
            // A fresh decoder knows nothing of the previous half; the place to continue from
            // survives only in the channel.
            ov_pcm_seek(&vf, ch->mSourcePos);
            benchmark::DoNotOptimize(DecodeOggIntoStaging(&vf, ch));
            ov_clear(&vf);
        }
    }
    // Counts every half as full, whatever the decode call returned. OggHalvesReopenRead uses the
    // same formula, which keeps the two rates comparable.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(halves) * (ch->mBufferSize / 2));
}
BENCHMARK(OggHalvesEngine)->Name("OggHalves/Engine")->Unit(benchmark::kMillisecond);

void OggHalvesReopenRead(benchmark::State& state)
{
    OggChannel c;
    SoundChannel* ch = &c.mCh;
    const int32_t halves = static_cast<int32_t>(ch->mLengthMs / 500);
    const uint32_t half = ch->mBufferSize / 2;
    std::vector<char> buffer(half);
    for (auto _ : state) {
        // The position is kept here and not in the channel, so this loop depends on libvorbisfile
        // alone for its progress.
        ogg_int64_t sample = 0;
        for (int32_t h = 0; h < halves; ++h) {
            ch->mReadPos = 0;
            OggVorbis_File vf;
            ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks);
            ov_pcm_seek(&vf, sample);
            uint32_t got = 0;
            int bs = 0;
            // ov_read hands out at most one decoded packet per call, often less than asked for, so
            // it is repeated until the half is full. Zero (end of file) and negative values
            // (errors) both end the half early.
            while (got < half) {
                const long n = ov_read(&vf, buffer.data() + got, static_cast<int>(half - got), 0, 2, 1, &bs);
                if (n <= 0) break;
                got += static_cast<uint32_t>(n);
            }
            // Must come before ov_clear, which wipes the decoder state that holds the position.
            sample = ov_pcm_tell(&vf);
            ov_clear(&vf);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(halves) * half);
}
BENCHMARK(OggHalvesReopenRead)->Name("OggHalves/ReopenRead")->Unit(benchmark::kMillisecond);

// One open serves the whole file, so there is no cost for reopening or seeking. Unlike the other
// two, it reports the bytes actually returned.
void OggSequential(benchmark::State& state)
{
    OggChannel c;
    SoundChannel* ch = &c.mCh;
    std::vector<char> buffer(4096);
    int64_t bytes = 0;
    for (auto _ : state) {
        ch->mReadPos = 0;
        OggVorbis_File vf;
        ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks);
        int bs = 0;
        long n;
        while ((n = ov_read(&vf, buffer.data(), 4096, 0, 2, 1, &bs)) > 0) bytes += n;
        ov_clear(&vf);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(OggSequential)->Name("OggHalves/Sequential")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------

constexpr int kStreams = 16;
constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kPeriod = 960;  // 20 ms, one pass of the sound thread

// The headless platform, the engine lock, a device at 48 kHz stepped by hand,
// and 16 channels playing from loose WAV files in a scratch folder.
void StartMixerScene()
{
    // The benchmark library may call MixerEngine several times while it settles the iteration
    // count; the scene is built on the first call and keeps playing through the later ones.
    static bool s_started = false;
    if (s_started) return;
    s_started = true;
    setenv("KAVREN_PLATFORM", "headless", 1);
    PlatInit("kavren-bench");
    // A writable array, because mkdtemp replaces the X characters in place; the finished path is
    // used below for the current directory and the WAV files.
    char dir[] = "/tmp/kvsoundbench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    PlatSetCurrentDirectory(PlatToEnginePath(dir).c_str());
    ClearPackRegistry();
    PlatUseVirtualClock(true, 1000);
    // The rate and manual stepping are chosen before InitDirectSound runs.
    PlatAudioSetOutputRate(kOutputRate);
    PlatAudioSetManual(true);
    g_csEngine = PlatCreateLock();
    g_nSoundMode = 1;
    g_bRunInBackground = 1;
    InitDirectSound();
    InitSoundRequestRing();
    g_pSoundRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
    g_pSoundRoot->mIsGroup = 1;
    NewSoundChannel(CreateObjectNode(g_pSoundRoot, "S0", 1, 1));
    for (int i = 0; i < kStreams; ++i) {
        const std::string name = "s" + std::to_string(i) + ".wav";
        // Mono and stereo alternate, and every third stream is at 22050 Hz, so all four
        // combinations occur: streams 0, 1, 2 and 3 are mono 22050, stereo 44100, mono 44100 and
        // stereo 22050. Neither rate matches the 48 kHz output.
        const int channels = 1 + i % 2;
        const uint32_t rate = i % 3 == 0 ? 22050 : 44100;
        SaveBytes(std::string(dir) + "/" + name,
                  WritePcmWav(Pcm16Bytes(SineSamples(channels, static_cast<int>(rate), static_cast<int>(rate) * 3,
                                                     200.0 + 50 * i, 3000.0)),
                              static_cast<uint16_t>(channels), rate, 16));
        ObjectNode* node = CreateObjectNode(g_pSoundRoot, ("S0/" + std::to_string(i)).c_str(), 0, 1);
        SoundChannel* ch = NewSoundChannel(node);
        ch->mDecoderKind = 2;
        // Seven requests per stream, 112 in all, are posted before the first sound pass runs, so
        // the ring has to hold that many. The file is already on disk by now, and the play request
        // comes last, after the settings.
        PostSoundRequest(node, SOUND_REQ_LOAD, 0, name.c_str());
        // From 300 and 2500 for stream 0 to 900 and 2050 for stream 15: the start stays below the
        // end, and each loop has a different length.
        PostSoundRequest(node, SOUND_REQ_SET_LOOP_START, 300 + 40 * i);
        PostSoundRequest(node, SOUND_REQ_SET_LOOP_END, 2500 - 30 * i);
        PostSoundRequest(node, SOUND_REQ_SET_VOLUME, 64 + 12 * i);
        PostSoundRequest(node, SOUND_REQ_SET_PAN, 32 * i);
        PostSoundRequest(node, SOUND_REQ_SET_FREQUENCY, 192 + 8 * i);
        PostSoundRequest(node, SOUND_REQ_PLAY, 0);
    }
    RunSoundThreadPass();
    PlatAdvanceVirtualClock(1);
    RunSoundThreadPass();
}

void MixerEngine(benchmark::State& state)
{
    StartMixerScene();
    // An error set before the loop keeps its body from running, so an incomplete scene yields no
    // timing.
    if (PlatAudioBufferCount() != kStreams) state.SkipWithError("the streams are not all playing");
    for (auto _ : state) {
        // 48000 / 960 = 50 steps, so one iteration is exactly one second of audio.
        for (uint32_t f = 0; f < kOutputRate; f += kPeriod) {
            PlatAudioStep(kPeriod);
            // 960 * 1000 / 48000 = 20 ms with no remainder, so the clock keeps step with the
            // audio. Dividing first would give 0 in integer arithmetic.
            PlatAdvanceVirtualClock(kPeriod * 1000 / kOutputRate);
            RunSoundThreadPass();
        }
    }
    // Iterations equal seconds of audio, so the rate reads as a multiple of real time: 100
    // iterations in 2 s show as 50.
    state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MixerEngine)->Name("Mixer/Engine")->Unit(benchmark::kMillisecond);

void MixerSdl(benchmark::State& state)
{
    std::vector<std::vector<int16_t>> streams;
    for (int i = 0; i < kStreams; ++i)
        streams.push_back(SineSamples(2, static_cast<int>(kOutputRate), static_cast<int>(kOutputRate), 200.0 + 50 * i, 3000.0));
    std::vector<int16_t> out(kPeriod * 2);
    for (auto _ : state) {
        for (uint32_t f = 0; f < kOutputRate; f += kPeriod) {
            // SDL_MixAudioFormat adds to what the destination holds, so without clearing, each
            // period would pile up on the last.
            std::memset(out.data(), 0, out.size() * sizeof(int16_t));
            for (int i = 0; i < kStreams; ++i) {
                // The offset counts int16_t values, two per frame, while the length counts bytes:
                // 960 frames * 4 = 3840. The last period starts at frame 47040 and ends exactly at
                // the stream's 48000. Volumes run from 64 to 124, below SDL's maximum of 128.
                SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                                   reinterpret_cast<const Uint8*>(streams[static_cast<size_t>(i)].data() + f * 2), AUDIO_S16SYS,
                                   kPeriod * 4, 64 + 4 * i);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MixerSdl)->Name("Mixer/SdlMixAudio")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
