// Fuzz target: an Ogg Vorbis file opened as a sound, then decoded half by
// half as the streaming does (a fresh decoder per half) with the loop points
// of the input (see support/fuzz_sound_input.h).
//
// Speed: libvorbisfile keeps a few bytes of a failed open (its list of stream
// serial numbers; see lsan_suppressions.txt), so libFuzzer scans the whole
// heap for leaks after each such input; once the corpus holds many damaged
// headers that is most of the time, and -detect_leaks=0 runs this target
// several times faster (some 10000 inputs a second against 1300).
#include <cstdint>
#include <cstdlib>

#include "sound/ogg_reader.h"
#include "sound/sound_channel.h"
#include "support/fuzz_input.h"
#include "support/fuzz_sound_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SoundChannel* ch = NewFuzzSoundChannel(data, size, 1);
    if (ch == nullptr) return 0;
    if (OpenOggChannel(ch) == 0) {
        ApplyFuzzSoundSettings(ch, data);
        if (SeekChannelMs(ch, ch->mStartMs) == 0) {
            for (int half = 0; half < 3 && ch->mStaging != nullptr; ++half) {
                ch->mReadPos = 0;
                OggVorbis_File vf;
                if (ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks) < 0) break;
                int32_t got = -1;
                if (ov_pcm_seek(&vf, ch->mSourcePos) == 0) got = DecodeOggIntoStaging(&vf, ch);
                ov_clear(&vf);
                if (got < 0) break;
                if (got < static_cast<int32_t>(ch->mBufferSize / 2)) std::abort();
            }
        }
    }
    FreeFuzzSoundChannel(ch);
    EndFuzzInput();
    return 0;
}
