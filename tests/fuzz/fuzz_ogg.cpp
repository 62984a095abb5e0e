// Fuzz target: an Ogg Vorbis file opened as a sound, then decoded half by
// half as the streaming does (a fresh decoder per half) with loop points
// from the input. The first 8 bytes are the start, loop start and loop end
// (signed 16-bit ms) and the loop count; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "include/project_config.h"
#include "sound/ogg_reader.h"
#include "sound/sound_channel.h"

namespace {

int16_t Read16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    g_nSoundMode = 1;
    SoundChannel* ch = static_cast<SoundChannel*>(std::calloc(1, sizeof(SoundChannel)));
    ch->mDecoderKind = 1;
    ch->mFileSize = static_cast<int32_t>(size - 8);
    ch->mFileImage = static_cast<uint8_t*>(std::malloc(size - 8 + 1));
    std::memcpy(ch->mFileImage, data + 8, size - 8);
    if (OpenOggChannel(ch) == 0) {
        ch->mStartMs = Read16(data);
        ch->mLoopStartMs = Read16(data + 2);
        const int32_t loopEnd = Read16(data + 4);
        if (loopEnd < ch->mLengthMs) ch->mLoopEndMs = loopEnd;
        ch->mLoopsLeft = data[6] % 4;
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
    ReleaseChannel(ch);
    std::free(ch);
    return 0;
}
