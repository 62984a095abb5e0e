// Fuzz target: a WAVE file opened as a sound (chunks, formats, conversion),
// then streamed half by half with the loop points of the input (see
// support/fuzz_sound_input.h). Every half is whole and the carry fits its block.
#include <cstdint>
#include <cstdlib>

#include "sound/sound_channel.h"
#include "support/fuzz_sound_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SoundChannel* ch = NewFuzzSoundChannel(data, size, 2);
    if (ch == nullptr) return 0;
    if (OpenWavChannel(ch) == 0) {
        ApplyFuzzSoundSettings(ch, data);
        SeekChannelMs(ch, ch->mStartMs);
        for (int half = 0; half < 4; ++half) {
            const int32_t got = CopyPcmIntoStaging(ch);
            if (got < static_cast<int32_t>(ch->mBufferSize / 2)) std::abort();
            if (ch->mCarryLength < 0 || ch->mCarryLength > kSoundPieceBytes) std::abort();
        }
    }
    FreeFuzzSoundChannel(ch);
    return 0;
}
