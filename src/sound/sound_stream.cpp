// Refilling the looping buffers half by half: carried bytes, owed silence,
// pieces cut at the loop end, the wrap to the loop start, silence after the
// last pass; seeking a channel to a position in milliseconds.
#include <cstdlib>
#include <cstring>

#include "include/engine_state.h"
#include "sound/ogg_reader.h"
#include "sound/sound_channel.h"

namespace {

int64_t MsToBytes(const SoundChannel* ch, int64_t ms) { return ms * ch->mBytesPerSecond / 1000; }

int64_t WholeFrames(const SoundChannel* ch, int64_t bytes)
{
    const int64_t align = ch->mFormat.nBlockAlign;
    return align > 0 ? bytes - bytes % align : bytes;
}

// Steps 1 to 3 of a seek: the position clamped below the length, silence owed
// for a negative one, and the decode position.
int32_t SeekPosition(SoundChannel* ch, int32_t ms)
{
    if (ms >= ch->mLengthMs) ms = static_cast<int32_t>(ch->mLengthMs - 10);
    if (ms < 0) ch->mOwedSilence = WholeFrames(ch, ch->mOwedSilence + MsToBytes(ch, -static_cast<int64_t>(ms)));
    ch->mDecodePos = static_cast<int32_t>(MsToBytes(ch, ms));
    return ms;
}

int32_t SeekOggChannelMs(SoundChannel* ch, int32_t ms, OggVorbis_File* vf)
{
    ms = SeekPosition(ch, ms);
    if (ov_time_seek(vf, (ms > 0 ? ms : 0) / 1000.0) != 0) return -2020;
    ch->mSourcePos = static_cast<int32_t>(ov_pcm_tell(vf));
    return 0;
}

// Where the pieces of a half come from: the Ogg decoder or the PCM data.
struct PieceSource {
    // Delivers up to piece bytes at the staging position: the bytes given,
    // 0 at the end of the loop or the data, or an error.
    int32_t (*mRead)(PieceSource* src, SoundChannel* ch, int32_t pos, int64_t piece);
    // Moves to the loop start: 0 or an error.
    int32_t (*mWrap)(PieceSource* src, SoundChannel* ch);
    void (*mFinish)(PieceSource* src, SoundChannel* ch);
    OggVorbis_File* mFile;
};

int32_t ReadOggPiece(PieceSource* src, SoundChannel* ch, int32_t pos, int64_t piece)
{
    if (piece < 32) return 0;
    int bitstream = 0;
    const long got = ov_read(src->mFile, reinterpret_cast<char*>(ch->mStaging + pos), static_cast<int>(piece), 0, 2, 1,
                             &bitstream);
    if (got >= 0) return static_cast<int32_t>(got);
    std::free(ch->mStaging);
    ch->mStaging = nullptr;
    if (got == OV_HOLE) return -90001;
    if (got == OV_EBADLINK) return -90002;
    return static_cast<int32_t>(got);
}

int32_t WrapOgg(PieceSource* src, SoundChannel* ch)
{
    return SeekOggChannelMs(ch, ch->mLoopStartMs, src->mFile) < 0 ? -2020 : 0;
}

void FinishOgg(PieceSource* src, SoundChannel* ch) { ch->mSourcePos = static_cast<int32_t>(ov_pcm_tell(src->mFile)); }

int32_t ReadPcmPiece(PieceSource*, SoundChannel* ch, int32_t pos, int64_t piece)
{
    // Copies stay inside the PCM data.
    const int64_t left =
        ch->mPcmData != nullptr && ch->mSourcePos >= 0 ? static_cast<int64_t>(ch->mPcmSize) - ch->mSourcePos : 0;
    if (piece > left) piece = WholeFrames(ch, left);
    if (piece <= 0) return 0;
    std::memcpy(ch->mStaging + pos, ch->mPcmData + ch->mSourcePos, static_cast<size_t>(piece));
    ch->mSourcePos += static_cast<int32_t>(piece);
    return static_cast<int32_t>(piece);
}

int32_t WrapPcm(PieceSource*, SoundChannel* ch) { return SeekPcmChannelMs(ch, ch->mLoopStartMs); }

// PCM in memory holds no decoder state to end.
void FinishPcm(PieceSource*, SoundChannel*) {}

// Assembles one half in the staging block: the bytes assembled (at least
// half) or an error.
int32_t AssembleHalf(SoundChannel* ch, PieceSource& source)
{
    const int32_t half = static_cast<int32_t>(ch->mBufferSize / 2);
    if (ch->mStaging == nullptr || ch->mCarry == nullptr) return -1;
    std::memcpy(ch->mStaging, ch->mCarry, static_cast<size_t>(ch->mCarryLength));
    int32_t pos = ch->mCarryLength;
    int64_t sum = 0;
    // Two wraps with nothing between them would loop for ever: the second
    // ends the pass as a last pass does.
    bool emptySinceWrap = false;
    while (pos < half) {
        if (ch->mOwedSilence > 0) {
            const int64_t n = ch->mOwedSilence < half - pos ? ch->mOwedSilence : half - pos;
            std::memset(ch->mStaging + pos, 0, static_cast<size_t>(n));
            ch->mOwedSilence -= n;
            pos += static_cast<int32_t>(n);
            sum += n;
            emptySinceWrap = false;
            continue;
        }
        const int64_t loopEnd = MsToBytes(ch, ch->mLoopEndMs);
        const int64_t at = ch->mDecodePos + sum;
        const int64_t piece = at + kSoundPieceBytes < loopEnd ? kSoundPieceBytes : WholeFrames(ch, loopEnd - at);
        const int32_t got = source.mRead(&source, ch, pos, piece);
        if (got < 0) return got;
        if (got > 0) {
            pos += got;
            sum += got;
            emptySinceWrap = false;
            continue;
        }
        const bool lastPass = ch->mLoopsLeft != 0 && ch->mLoopsLeft < 2;
        if (lastPass || emptySinceWrap) {
            if (!lastPass) ch->mLoopsLeft = 1;
            std::memset(ch->mStaging + pos, 0, static_cast<size_t>(half - pos));
            pos = half;
            break;
        }
        ch->mLoopsLeft = ch->mLoopsLeft > 1 ? ch->mLoopsLeft - 1 : 0;
        ch->mWrapLoopEndMs = ch->mLoopEndMs;
        ch->mWrapLoopStartMs = ch->mLoopStartMs;
        if (ch->mLoopStartMs >= ch->mLoopEndMs) ch->mLoopStartMs = 0;
        const int32_t r = source.mWrap(&source, ch);
        if (r < 0) return r;
        sum = 0;
        emptySinceWrap = true;
    }
    ch->mDecodePos += static_cast<int32_t>(sum);
    source.mFinish(&source, ch);
    ch->mCarryLength = pos - half;
    if (ch->mCarryLength > 0) std::memcpy(ch->mCarry, ch->mStaging + half, static_cast<size_t>(ch->mCarryLength));
    return pos;
}

int32_t FillHalfFromOgg(SoundChannel* ch)
{
    ch->mReadPos = 0;
    OggVorbis_File vf;
    if (ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks) < 0) return -3010;
    if (ov_pcm_seek(&vf, ch->mSourcePos) != 0) {
        ov_clear(&vf);
        return -3020;
    }
    const int32_t r = DecodeOggIntoStaging(&vf, ch);
    ov_clear(&vf);
    if (r < 0) return r;
    if (WriteStagingToBuffer(ch->mRefillOffset, ch->mBuffer, ch->mBufferSize / 2, ch->mStaging) != 0) return -3030;
    return 0;
}

int32_t FillHalfFromPcm(SoundChannel* ch)
{
    PieceSource pieces = {ReadPcmPiece, WrapPcm, FinishPcm, nullptr};
    const int32_t r = AssembleHalf(ch, pieces);
    if (r < 0) return r;
    if (WriteStagingToBuffer(ch->mRefillOffset, ch->mBuffer, ch->mBufferSize / 2, ch->mStaging) != 0) return -3030;
    return 0;
}

}  // namespace

int32_t DecodeOggIntoStaging(OggVorbis_File* decoder, SoundChannel* ch)
{
    PieceSource pieces = {ReadOggPiece, WrapOgg, FinishOgg, decoder};
    return AssembleHalf(ch, pieces);
}

int32_t CopyPcmIntoStaging(SoundChannel* ch)
{
    PieceSource pieces = {ReadPcmPiece, WrapPcm, FinishPcm, nullptr};
    return AssembleHalf(ch, pieces);
}

int32_t RefillSoundBuffers(ObjectNode* first)
{
    for (ObjectNode* node = first; node != nullptr; node = node->mNext) {
        if (SoundChannel* ch = ChannelToServe(node)) {
            if (ch->mBuffer == nullptr) return -330;
            uint32_t play = 0;
            uint32_t write = 0;
            if (FAILED(ch->mBuffer->GetCurrentPosition(&play, &write))) return -340;
            const uint32_t half = ch->mBufferSize / 2;
            bool due = false;
            if (ch->mLastHalf == 1 && write < half) {
                ch->mLastHalf = 2;
                ch->mRefillOffset = half;
                due = true;
            } else if (ch->mLastHalf == 2 && write > half) {
                ch->mLastHalf = 1;
                ch->mRefillOffset = 0;
                due = true;
            }
            if (due) {
                const int32_t r = FillChannelHalf(ch);
                if (r < 0) return r;
            }
        }
        if (node->mIsGroup) {
            const int32_t r = RefillSoundBuffers(node->mFirstChild);
            if (r < 0) return r;
        }
    }
    return 0;
}

int32_t FillChannelHalf(SoundChannel* ch)
{
    if (ch->mDecoderKind == 1) return FillHalfFromOgg(ch);
    if (ch->mDecoderKind == 2) return FillHalfFromPcm(ch);
    return 0;
}

int32_t WriteStagingToBuffer(uint32_t offset, IDirectSoundBuffer* buffer, uint32_t bytes, const uint8_t* staging)
{
    if (buffer == nullptr || staging == nullptr) return 1;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (FAILED(buffer->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0))) return 1;
    std::memcpy(first, staging, firstBytes);
    if (second != nullptr) std::memcpy(second, staging + firstBytes, secondBytes);
    buffer->Unlock(first, firstBytes, second, secondBytes);
    return 0;
}

int32_t SeekChannelMs(SoundChannel* ch, int32_t ms)
{
    if (ch->mDecoderKind == 1) return SeekOggStartMs(ch, ms);
    if (ch->mDecoderKind == 2) return SeekPcmChannelMs(ch, ms);
    return 0;
}

int32_t SeekOggStartMs(SoundChannel* ch, int32_t ms)
{
    ch->mReadPos = 0;
    OggVorbis_File vf;
    if (ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks) < 0) return -2010;
    SeekOggChannelMs(ch, ms, &vf);
    ov_clear(&vf);
    return 0;
}

int32_t SeekPcmChannelMs(SoundChannel* ch, int32_t ms)
{
    ms = SeekPosition(ch, ms);
    const int64_t offset = WholeFrames(ch, MsToBytes(ch, ms > 0 ? ms : 0));
    int64_t last = static_cast<int64_t>(ch->mPcmSize) - ch->mFormat.nBlockAlign;
    if (last < 0) last = 0;
    ch->mSourcePos = static_cast<int32_t>(offset < ch->mPcmSize ? offset : last);
    return 0;
}
