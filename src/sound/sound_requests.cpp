// Channel records, the levels of the tree, and the request handlers that the
// sound thread runs under the engine lock.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "include/engine_state.h"
#include "include/sjis.h"
#include "platform/clock.h"
#include "resources/file_readers.h"
#include "shell/messages.h"
#include "sound/sound_calls.h"
#include "sound/sound_channel.h"

namespace {

// A named ancestor: any parent but the tree's unnamed root.
bool IsNamed(const ObjectNode* node) { return node != nullptr && node->mName != nullptr; }

// Gives 1/1024 level steps per millisecond: 256 over 1000 ms is 262. The division truncates, so a
// change of 1 over 2000 ms gives 0, which UpdateSoundFades handles by interpolating over the fade
// time. With no fade time the whole change falls within one millisecond.
int32_t RampRate(int32_t delta, int32_t ms) { return ms != 0 ? delta * 1024 / ms : delta * 1024; }

// Needs an opened decoder. The caller passes its own failCode, so a failed Play can be traced to
// the state it was started from.
int32_t StartPlayback(ObjectNode* node, SoundChannel* ch, int32_t failCode)
{
    const int32_t r = PrimeChannelAtStart(ch);
    if (r < 0) return r;
    // Silenced before Play because the ramp starts at 0; otherwise the sound would be heard at the
    // buffer's own volume until the first ramp pass.
    SilenceNode(node);
    ApplyChannelPan(ch, ch->mPan);
    if (ch->mBuffer == nullptr) return -1;
    // The buffer loops whatever the length of the sound; the end of the sound is decided by
    // UpdateSoundPositions, not by the buffer running out.
    if (FAILED(ch->mBuffer->Play(0, 0, DSBPLAY_LOOPING))) return failCode;
    ch->mRampFrom = 0;
    ch->mRampRate = RampRate(ch->mRampTarget, ch->mRampMs);
    // The state must be set before the pause test below, since PauseChannel ignores an idle or
    // loaded channel.
    StoreChannelState(ch, SOUND_RAMPING);
    // A sound started below a pause is paused at once, with its buffer
    // closed like every other paused sound, so its resume finds it as a
    // pause leaves it.
    ch->mPauseTime = 0;
    if (IsSoundPausedUpTree(node) != 0 || g_bSoundPausedByFocus != 0) return PauseChannel(node);
    return 0;
}

// The 4044-byte image of the keep-alive sound: half a second of 8-bit silence.
uint8_t* BuildSilentWav(int32_t* size)
{
    constexpr uint32_t kData = 4000;
    uint8_t* w = static_cast<uint8_t*>(std::malloc(44 + kData));
    if (w == nullptr) return nullptr;
    // Multi-byte fields are written low byte first, as RIFF requires, whatever the byte order of
    // the machine.
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [](uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(w, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4044 - 8 = 4036.
    put32(w + 4, 36 + kData);
    std::memcpy(w + 8, "WAVEfmt ", 8);
    put32(w + 16, 16);
    // Uncompressed PCM, one channel, 8000 samples per second. The byte rate and block size that
    // follow must agree with these: one byte per sample gives 8000 and 1.
    put16(w + 20, 1);
    put16(w + 22, 1);
    put32(w + 24, 8000);
    put32(w + 28, 8000);
    put16(w + 32, 1);
    put16(w + 34, 8);
    std::memcpy(w + 36, "data", 4);
    put32(w + 40, kData);
    // 8-bit WAV samples are unsigned, so silence is the midpoint 128 and not 0.
    std::memset(w + 44, 128, kData);
    *size = 44 + kData;
    return w;
}

}  // namespace

// Levels use 256 as full and pan uses 256 as centre. The channel is attached through mPayload,
// overwriting what was there without freeing it, so the node must not already hold one. If memory
// runs out the node is left unchanged.
SoundChannel* NewSoundChannel(ObjectNode* node)
{
    if (node == nullptr) return nullptr;
    SoundChannel* ch = static_cast<SoundChannel*>(std::calloc(1, sizeof(SoundChannel)));
    if (ch == nullptr) {
        ReportErrorText(100010, 1);
        return nullptr;
    }
    ch->mVolume = 256;
    ch->mRampTarget = 256;
    ch->mPrevTarget = 256;
    ch->mPan = 256;
    ch->mRampFrom = 0;
    ch->mOn = 1;
    node->mPayload = ch;
    return ch;
}

// Call it after the decoder is open and the loop end is set, and before Play, so that the buffer
// starts with sound in it. A start at or past the loop end falls back to 0.
int32_t PrimeChannelAtStart(SoundChannel* ch)
{
    if (ch->mStartMs >= ch->mLoopEndMs) ch->mStartMs = 0;
    const int32_t r = SeekChannelMs(ch, ch->mStartMs);
    if (r < 0) return r;
    // Counting begins from the position the seek left in mDecodePos, not from the requested time.
    ch->mPlayedBytes = ch->mDecodePos;
    ch->mLastHalf = 1;
    ch->mRefillOffset = 0;
    return FillChannelHalf(ch);
}

// ---------------------------------------------------------------------------
// Levels, pan and frequency.

int32_t GetGroupLevel(ObjectNode* node)
{
    SoundChannel* ch = ChannelOf(node);
    // A named ancestor without a channel gives 0 and so mutes what lies below it, whereas
    // IsSoundOnUpTree skips such an ancestor.
    if (ch == nullptr) return 0;
    const int32_t own = ch->mOn == 1 ? ch->mVolume : 0;
    // Levels multiply up the tree with 256 as one: 128 below a group at 128 gives 128 * 128 >> 8 =
    // 64. A group that is off contributes 0.
    if (IsNamed(node->mParent)) return own * GetGroupLevel(node->mParent) >> 8;
    return own;
}

// The result is in hundredths of a decibel: 256 gives 0, 128 gives -1204 and 1 gives -9632. Zero
// and below are caught first because they have no logarithm; levels above 256 are held at 0, as a
// buffer can only be attenuated.
int32_t LevelToCentibels(int32_t level)
{
    if (level <= 0) return DSBVOLUME_MIN;
    const double cb = std::trunc(4000.0 * std::log10(static_cast<double>(level) / 256.0));
    if (cb > 0.0) return 0;
    if (cb < DSBVOLUME_MIN) return DSBVOLUME_MIN;
    return static_cast<int32_t>(cb);
}

// Negative values lean left and positive ones right. The distance from the nearer edge is read as
// a level: 128 gives -1204, 384 gives 512 - 384 = 128 and so +1204, and 256 gives 0. A value out
// of range is centred.
int32_t PanToCentibels(int32_t pan)
{
    if (pan < 0 || pan > 512) pan = 256;
    const int32_t c = pan <= 256 ? pan : 512 - pan;
    const int32_t att = LevelToCentibels(c);
    return pan <= 256 ? att : -att;
}

// Without a buffer nothing happens, and the levels kept in the channel are untouched.
void SetChannelVolume(ObjectNode* node, int32_t level)
{
    SoundChannel* ch = ChannelOf(node);
    if (ch != nullptr && ch->mBuffer != nullptr) ch->mBuffer->SetVolume(LevelToCentibels(level));
}

// GetGroupLevel works out each level from the stored volumes up to the root, so the order of the
// walk does not matter.
void ApplyTreeVolumes(ObjectNode* first)
{
    for (ObjectNode* node = first; node != nullptr; node = node->mNext) {
        SetChannelVolume(node, GetGroupLevel(node));
        if (node->mIsGroup) ApplyTreeVolumes(node->mFirstChild);
    }
}

// For a group the level argument is unused: its children are recomputed from the stored mVolume,
// which is why SoundReqSetVolume stores the value before calling this.
void ApplyNodeVolume(ObjectNode* node, int32_t level)
{
    if (g_lpDirectSound == nullptr || node == nullptr) return;
    if (node->mIsGroup) {
        ApplyTreeVolumes(node->mFirstChild);
        return;
    }
    if (IsNamed(node->mParent)) SetChannelVolume(node, level * GetGroupLevel(node->mParent) >> 8);
    else SetChannelVolume(node, level);
}

// Only the buffer of a single sound is set to 0; mVolume keeps its value, so a later ramp can
// still start from it.
void SilenceNode(ObjectNode* node)
{
    if (g_lpDirectSound == nullptr || node == nullptr) return;
    if (node->mIsGroup) ApplyTreeVolumes(node->mFirstChild);
    else SetChannelVolume(node, 0);
}

// A single sound is set to level 2 of 256, about -84 dB, instead of the minimum. The parent's
// level scales it, so below a parent level of 128 it rounds down to 0.
void TurnDownToKeepLevel(ObjectNode* node)
{
    if (g_lpDirectSound == nullptr || node == nullptr) return;
    if (node->mIsGroup) {
        ApplyTreeVolumes(node->mFirstChild);
        return;
    }
    SetChannelVolume(node, IsNamed(node->mParent) ? GetGroupLevel(node->mParent) * 2 >> 8 : 2);
}

int32_t ApplyChannelPan(SoundChannel* ch, int32_t pan)
{
    if (g_lpDirectSound == nullptr || ch == nullptr) return 0;
    if (ch->mBuffer == nullptr) return 0;
    ch->mBuffer->SetPan(PanToCentibels(pan));
    return 1;
}

// 256 is the sound's own rate, and the ends of the range lie half that rate away: at 44100 Hz, 0
// gives 22050 and 512 gives 66150. A value out of range plays at the own rate.
void ApplyChannelFrequency(SoundChannel* ch, int32_t frequency)
{
    if (ch == nullptr || ch->mBuffer == nullptr) return;
    if (frequency < 0 || frequency > 512) frequency = 256;
    const int32_t r = static_cast<int32_t>(ch->mFormat.nSamplesPerSec);
    const int32_t f = r + (frequency - 256) * (r / 2) / 256;
    ch->mBuffer->SetFrequency(static_cast<uint32_t>(f > 0 ? f : 0));
}

// ---------------------------------------------------------------------------
// Loading and releasing.

int32_t LoadChannelFile(SoundChannel* ch, int64_t orderKey)
{
    // A channel owns one image at a time; loading over it would lose the only pointer to it, so
    // ReleaseChannel has to come first.
    if (ch->mFileImage != nullptr) return -1010;
    if (orderKey == kKeepAliveOrderKey) {
        int32_t size = 0;
        ch->mFileImage = BuildSilentWav(&size);
        if (ch->mFileImage == nullptr) return -1020;
        ch->mFileSize = size;
    } else {
        // The sound thread reads files only here, for load and play requests:
        // their posters wait without the lock, so a reader's report can be
        // shown by the main thread meanwhile.
        FileLookup lookup;
        if (LocateFile(&lookup, ch->mFileName, 0) <= 0) return -1020;
        if (ReadFoundFile(&lookup, ch->mFileName) != 0) return -1020;
        // mFileSize is a signed 32-bit value, so larger files are refused. The data is freed here
        // because the channel does not own it yet.
        if (lookup.mSize > 0x7FFFFFFFu) {
            std::free(lookup.mpData);
            return -1020;
        }
        ch->mFileImage = lookup.mpData;
        ch->mFileSize = static_cast<int32_t>(lookup.mSize);
    }
    return OpenChannelDecoder(ch);
}

void StopChannelBuffer(SoundChannel* ch)
{
    if (g_lpDirectSound != nullptr && ch->mBuffer != nullptr) ch->mBuffer->Stop();
}

// The file image and PCM data stay, which is what lets ResumeChannel rebuild the buffer without
// reading the file again. Pointers are nulled, so a second call does nothing.
void CloseChannelBuffer(SoundChannel* ch)
{
    StopChannelBuffer(ch);
    if (ch->mBuffer != nullptr) ch->mBuffer->Release();
    ch->mBuffer = nullptr;
    std::free(ch->mStaging);
    ch->mStaging = nullptr;
    std::free(ch->mCarry);
    ch->mCarry = nullptr;
}

// mPcmData is cleared without a free, so memory allocated separately for it would leak. The file
// name, levels and pan are kept, and the state is left for the caller to set.
void ReleaseChannel(SoundChannel* ch)
{
    CloseChannelBuffer(ch);
    std::free(ch->mFileImage);
    ch->mFileImage = nullptr;
    ch->mPcmData = nullptr;
    ch->mPcmSize = 0;
    ch->mStartMs = 0;
    ch->mLoopStartMs = 0;
}

// ---------------------------------------------------------------------------
// The handlers.

int32_t SoundReqLoad(int32_t slot)
{
    ObjectNode* node = g_soundRing.mNode[slot];
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr) return 1;
    // A channel in use is only emptied on this pass. Returning 0 instead of 1 leaves the request
    // to be served again, and the next time it finds the channel idle and loads.
    if (ch->mState != SOUND_IDLE) {
        SilenceNode(node);
        ReleaseChannel(ch);
        StoreChannelState(ch, SOUND_IDLE);
        return 0;
    }
    ClipSjisCopy(ch->mFileName, sizeof ch->mFileName, g_soundRing.mName[slot]);
    ch->mLoopsLeft = 0;
    ch->mLastHalf = 1;
    ch->mPan = 256;
    ch->mFrequency = 256;
    ch->mStartMs = 0;
    ch->mLoopStartMs = 0;
    ch->mLoopEndMs = 0;
    ch->mPlayedBytes = 0;
    ch->mWrapLoopStartMs = 0;
    ch->mWrapLoopEndMs = 0;
    const int32_t r = LoadChannelFile(ch, node->mOrderKey);
    if (r < 0) return r;
    // Set only after the load succeeded, so a failed one leaves the channel idle.
    StoreChannelState(ch, SOUND_LOADED);
    return 1;
}

int32_t SoundReqPlay(int32_t slot)
{
    ObjectNode* node = g_soundRing.mNode[slot];
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr) return 1;
    ch->mRampMs = g_soundRing.mValue[slot];
    const uint32_t now = PlatTimeGetTime();
    switch (ch->mState) {
    case SOUND_IDLE: {
        // A stop clears the name, so a play after it has nothing to load and counts as done.
        if (ch->mFileName[0] == '\0') return 1;
        ch->mLastHalf = 1;
        ch->mStartMs = 0;
        ch->mPlayedBytes = 0;
        ch->mLastPlayCursor = 0;
        ch->mCarryLength = 0;
        ch->mRampStartTime = now;
        ch->mRampEndTime = 0;
        ch->mOwedSilence = 0;
        int32_t r = LoadChannelFile(ch, node->mOrderKey);
        if (r < 0) return r;
        r = StartPlayback(node, ch, -110);
        return r < 0 ? r : 1;
    }
    // Unlike the idle case, mStartMs is kept here, so a start position set after loading is
    // honoured.
    case SOUND_LOADED: {
        ch->mLastPlayCursor = 0;
        ch->mCarryLength = 0;
        ch->mRampStartTime = now;
        ch->mRampEndTime = 0;
        ch->mOwedSilence = 0;
        const int32_t r = StartPlayback(node, ch, -120);
        return r < 0 ? r : 1;
    }
    case SOUND_RAMPING:
        ch->mRampStartTime = now;
        ch->mRampEndTime = 0;
        ch->mRampFrom = ch->mVolume;
        // The slope spans the old target to the new one: from 256 to 128 over 1000 ms gives -131.
        // An unchanged target gives 0, which UpdateSoundFades treats as a straight line from the
        // present level.
        ch->mRampRate = RampRate(ch->mRampTarget - ch->mPrevTarget, ch->mRampMs);
        return 1;
    case SOUND_PLAYING:
        ch->mRampStartTime = now;
        ch->mRampEndTime = 0;
        ch->mRampFrom = ch->mVolume;
        // No ramp is running, so the slope starts at the present level: 256 down to 64 over 500 ms
        // gives -192 * 1024 / 500 = -393.
        ch->mRampRate = RampRate(ch->mRampTarget - ch->mVolume, ch->mRampMs);
        StoreChannelState(ch, SOUND_RAMPING);
        return 1;
    case SOUND_FADING_OUT: {
        // Played again while fading out: reloaded at the next pass and faded
        // in to the level the fade-out began at.
        const int32_t from = ch->mRampFrom;
        ch->mRampFrom = ch->mRampTarget;
        ch->mRampTarget = from;
        SilenceNode(node);
        ReleaseChannel(ch);
        StoreChannelState(ch, SOUND_IDLE);
        return 0;
    }
    default: return 0;
    }
}

int32_t SoundReqPause(int32_t slot)
{
    ObjectNode* node = g_soundRing.mNode[slot];
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr) return 1;
    const int32_t value = g_soundRing.mValue[slot];
    // The flag must be stored before the walk, because a resume is refused while this node still
    // reads as paused. Children keep their own flags, so a child paused by itself stays paused
    // when its group resumes.
    ch->mPaused = static_cast<uint8_t>(value);
    const int32_t r = PauseNodeAndChildren(node, value);
    return r < 0 ? r : 1;
}

// Only starts the fade; the sound plays on until UpdateSoundFades reaches 0 and releases it. A
// channel that is not sounding has nothing to fade and counts as done.
int32_t SoundReqFadeOut(int32_t slot)
{
    SoundChannel* ch = ChannelOf(g_soundRing.mNode[slot]);
    if (ch == nullptr) return 1;
    const int8_t state = ch->mState;
    if (state != SOUND_RAMPING && state != SOUND_PLAYING && state != SOUND_FADING_OUT) return 1;
    ch->mRampMs = g_soundRing.mValue[slot];
    ch->mRampStartTime = PlatTimeGetTime();
    ch->mRampEndTime = 0;
    ch->mRampFrom = ch->mVolume;
    ch->mRampTarget = 0;
    // While ramping, the slope comes from the previous target and not the momentary level, so a
    // half-risen sound ends sooner: with 256 over 1000 ms the rate is -262, and a level of 100 is
    // gone after 391 ms.
    const int32_t x = state == SOUND_RAMPING ? ch->mPrevTarget : ch->mVolume;
    ch->mRampRate = RampRate(-x, ch->mRampMs);
    StoreChannelState(ch, SOUND_FADING_OUT);
    return 1;
}

int32_t SoundReqSetVolume(int32_t slot)
{
    ObjectNode* node = g_soundRing.mNode[slot];
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr) return 1;
    const int32_t v = g_soundRing.mValue[slot];
    // All three take the value because later slopes are computed from them, and a sound not yet
    // playing rises to mRampTarget when started.
    ch->mVolume = v;
    ch->mRampTarget = v;
    ch->mPrevTarget = v;
    ApplyNodeVolume(node, v);
    return 1;
}

int32_t SoundReqSetFadeTarget(int32_t slot)
{
    SoundChannel* ch = ChannelOf(g_soundRing.mNode[slot]);
    if (ch == nullptr) return 1;
    // The old target is kept for the slope of the next play or fade-out request; mRampRate itself
    // is not recomputed here.
    ch->mPrevTarget = ch->mRampTarget;
    ch->mRampTarget = g_soundRing.mValue[slot];
    return 1;
}

// The channel of a setting request, or null when it changes nothing: the
// settings of positions, loops, pan and frequency need a loaded channel.
SoundChannel* LoadedChannelOf(int32_t slot)
{
    SoundChannel* ch = ChannelOf(g_soundRing.mNode[slot]);
    return ch != nullptr && ch->mState != SOUND_IDLE ? ch : nullptr;
}

// A position below the length, else 0.
int32_t BelowLength(const SoundChannel* ch, int32_t ms) { return ms < ch->mLengthMs ? ms : 0; }

int32_t SoundReqSetLoopCount(int32_t slot)
{
    if (SoundChannel* ch = LoadedChannelOf(slot)) ch->mLoopsLeft = g_soundRing.mValue[slot];
    return 1;
}

int32_t SoundReqSetLoopEnd(int32_t slot)
{
    if (SoundChannel* ch = LoadedChannelOf(slot)) {
        const int32_t v = g_soundRing.mValue[slot];
        // An end beyond the sound is cut to its length; otherwise the position might never reach
        // it and the pass would not end.
        ch->mLoopEndMs = v > ch->mLengthMs ? static_cast<int32_t>(ch->mLengthMs) : v;
    }
    return 1;
}

int32_t SoundReqSetStart(int32_t slot)
{
    // Takes effect when the channel is next primed. A time equal to the length already counts as
    // too far and gives 0.
    if (SoundChannel* ch = LoadedChannelOf(slot)) ch->mStartMs = BelowLength(ch, g_soundRing.mValue[slot]);
    return 1;
}

int32_t SoundReqSetLoopStart(int32_t slot)
{
    if (SoundChannel* ch = LoadedChannelOf(slot)) ch->mLoopStartMs = BelowLength(ch, g_soundRing.mValue[slot]);
    return 1;
}

int32_t SoundReqSetPan(int32_t slot)
{
    if (SoundChannel* ch = LoadedChannelOf(slot)) {
        // The raw value is stored for ResumeChannel to apply to a new buffer; PanToCentibels
        // checks its range on each use.
        ch->mPan = g_soundRing.mValue[slot];
        ApplyChannelPan(ch, ch->mPan);
    }
    return 1;
}

int32_t SoundReqSetFrequency(int32_t slot)
{
    if (SoundChannel* ch = LoadedChannelOf(slot)) {
        // Kept unchecked as well: ApplyChannelFrequency does the range test, and a resume applies
        // the value again.
        ch->mFrequency = g_soundRing.mValue[slot];
        ApplyChannelFrequency(ch, ch->mFrequency);
    }
    return 1;
}

// A check request changes nothing on the channel; it is served as done.
int32_t SoundReqCheck(int32_t) { return 1; }

int32_t SoundReqStop(int32_t slot)
{
    ObjectNode* node = g_soundRing.mNode[slot];
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr || ch->mState == SOUND_IDLE) return 1;
    // With the name gone, a later play does nothing until a load request supplies a new one.
    ch->mFileName[0] = '\0';
    SilenceNode(node);
    ReleaseChannel(ch);
    StoreChannelState(ch, SOUND_IDLE);
    return 1;
}
