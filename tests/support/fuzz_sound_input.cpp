#include "support/fuzz_sound_input.h"

#include <cstdlib>
#include <cstring>

#include "include/project_config.h"
#include "sound/sound_channel.h"

namespace {

int16_t Read16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

}  // namespace

SoundChannel* NewFuzzSoundChannel(const uint8_t* data, size_t size, uint8_t decoderKind)
{
    if (size < 8) return nullptr;
    g_nSoundMode = 1;
    SoundChannel* ch = static_cast<SoundChannel*>(std::calloc(1, sizeof(SoundChannel)));
    ch->mDecoderKind = decoderKind;
    ch->mFileSize = static_cast<int32_t>(size - 8);
    ch->mFileImage = static_cast<uint8_t*>(std::malloc(size - 8 + 1));
    std::memcpy(ch->mFileImage, data + 8, size - 8);
    return ch;
}

void ApplyFuzzSoundSettings(SoundChannel* ch, const uint8_t* data)
{
    ch->mStartMs = Read16(data);
    ch->mLoopStartMs = Read16(data + 2);
    const int32_t loopEnd = Read16(data + 4);
    if (loopEnd < ch->mLengthMs) ch->mLoopEndMs = loopEnd;
    ch->mLoopsLeft = data[6] % 4;
}

void FreeFuzzSoundChannel(SoundChannel* ch)
{
    ReleaseChannel(ch);
    std::free(ch);
}
