// Fuzz target: a WAVE file opened as a sound (chunks, formats, conversion),
// then streamed half by half with loop points taken from the input. The
// first 8 bytes are the start, loop start and loop end (signed 16-bit ms)
// and the loop count; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "include/project_config.h"
#include "sound/sound_channel.h"

namespace {

int16_t Read16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    g_nSoundMode = 1;
    SoundChannel* ch = static_cast<SoundChannel*>(std::calloc(1, sizeof(SoundChannel)));
    ch->mDecoderKind = 2;
    ch->mFileSize = static_cast<int32_t>(size - 8);
    ch->mFileImage = static_cast<uint8_t*>(std::malloc(size - 8 + 1));
    std::memcpy(ch->mFileImage, data + 8, size - 8);
    if (OpenWavChannel(ch) == 0) {
        ch->mStartMs = Read16(data);
        ch->mLoopStartMs = Read16(data + 2);
        const int32_t loopEnd = Read16(data + 4);
        if (loopEnd < ch->mLengthMs) ch->mLoopEndMs = loopEnd;
        ch->mLoopsLeft = data[6] % 4;
        SeekChannelMs(ch, ch->mStartMs);
        for (int half = 0; half < 4; ++half) {
            const int32_t got = CopyPcmIntoStaging(ch);
            if (got < static_cast<int32_t>(ch->mBufferSize / 2)) std::abort();
            if (ch->mCarryLength < 0 || ch->mCarryLength > kSoundPieceBytes) std::abort();
        }
    }
    ReleaseChannel(ch);
    std::free(ch);
    return 0;
}
