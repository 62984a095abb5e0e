// Pausing and resuming channels, the volume ramps, and the play-position
// bookkeeping that counts the passes of a loop.
#include "include/engine_state.h"
#include "platform/clock.h"
#include "sound/sound_channel.h"

namespace {

// Walks the tree of sound nodes to pause and resume channels, move their volume ramps and follow
// their play positions. Pausing adds the cursor's last advance to mPlayedBytes and closes the
// buffer; resuming turns that byte count back into a start time and builds a new buffer there. A
// non-zero mPauseTime marks a paused channel, and both update passes leave such a channel's level
// and position alone. UpdateSoundFades also ends finished fade-outs, while UpdateSoundPositions
// ends a sound whose loop passes are used up. The handlers report failure as a negative code,
// which stops the walk.
bool IsNamed(const ObjectNode* node) { return node != nullptr && node->mName != nullptr; }

}  // namespace

// Zero means "not paused" in mPauseTime and "not finished" in mRampEndTime, so a clock reading of
// exactly 0 is stored as 1.
uint32_t PauseStampNow()
{
    const uint32_t now = PlatTimeGetTime();
    return now != 0 ? now : 1;
}

// A node without a channel counts as off, but an ancestor without one is skipped. A single cleared
// mOn on the way up makes the result 0.
uint8_t IsSoundOnUpTree(ObjectNode* node)
{
    SoundChannel* ch = ChannelOf(node);
    uint8_t on = ch != nullptr ? ch->mOn : 0;
    for (ObjectNode* p = node != nullptr ? node->mParent : nullptr; IsNamed(p); p = p->mParent) {
        SoundChannel* up = ChannelOf(p);
        if (up != nullptr) on &= up->mOn;
    }
    return on;
}

// Only the mPaused flags are combined here; the focus pause and mPauseTime are added by
// ChannelCountsPaused.
uint8_t IsSoundPausedUpTree(ObjectNode* node)
{
    SoundChannel* ch = ChannelOf(node);
    uint8_t paused = ch != nullptr ? ch->mPaused : 0;
    for (ObjectNode* p = node != nullptr ? node->mParent : nullptr; IsNamed(p); p = p->mParent) {
        SoundChannel* up = ChannelOf(p);
        if (up != nullptr) paused |= up->mPaused;
    }
    return paused;
}

// Quit is tested before the pause, so a paused channel is also turned down and set idle. After
// that, only states from ramping to fading out are handed back.
SoundChannel* ChannelToServe(ObjectNode* node)
{
    SoundChannel* ch = ChannelOf(node);
    const int8_t state = ch != nullptr ? ch->mState : static_cast<int8_t>(SOUND_IDLE);
    if (state > SOUND_IDLE && g_bQuitRequested.load() != 0) {
        TurnDownToKeepLevel(node);
        StoreChannelState(ch, SOUND_IDLE);
        return nullptr;
    }
    if (state < SOUND_RAMPING || state > SOUND_FADING_OUT || ChannelCountsPaused(node)) return nullptr;
    return ch;
}

// mPauseTime is tested besides the flags because it can outlast them: when a sound is switched off
// up the tree, clearing the pause flag does not resume it and its buffer stays closed.
bool ChannelCountsPaused(ObjectNode* node)
{
    SoundChannel* ch = ChannelOf(node);
    return IsSoundPausedUpTree(node) != 0 || g_bSoundPausedByFocus != 0 || (ch != nullptr && ch->mPauseTime != 0);
}

// Resuming needs the whole path on and unpaused. Clearing the pause of a child below a paused
// group therefore does nothing yet; the child resumes when the group's own resume walks down to
// it.
int32_t PauseOrResumeChannel(ObjectNode* node, int32_t mode)
{
    if (mode == 1) return PauseChannel(node);
    if (mode == 0 && IsSoundOnUpTree(node) == 1 && IsSoundPausedUpTree(node) == 0) return ResumeChannel(node);
    return 0;
}

int32_t PauseSoundTree(ObjectNode* first, int32_t mode)
{
    for (ObjectNode* node = first; node != nullptr; node = node->mNext) {
        int32_t r = PauseOrResumeChannel(node, mode);
        if (r < 0) return r;
        if (node->mIsGroup) {
            r = PauseSoundTree(node->mFirstChild, mode);
            if (r < 0) return r;
        }
    }
    return 0;
}

// Unlike PauseSoundTree, this leaves the siblings of the node alone.
int32_t PauseNodeAndChildren(ObjectNode* node, int32_t mode)
{
    const int32_t r = PauseOrResumeChannel(node, mode);
    if (r < 0) return r;
    if (node != nullptr && node->mIsGroup) return PauseSoundTree(node->mFirstChild, mode);
    return 0;
}

int32_t PauseChannel(ObjectNode* node)
{
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr || ch->mState == SOUND_IDLE || ch->mState == SOUND_LOADED || ch->mPauseTime != 0) return 0;
    if (g_bQuitRequested.load() != 0) {
        TurnDownToKeepLevel(node);
        StoreChannelState(ch, SOUND_IDLE);
        return 0;
    }
    if (ch->mBuffer == nullptr) return -410;
    uint32_t play = 0;
    if (FAILED(ch->mBuffer->GetCurrentPosition(&play, nullptr))) return -420;
    // The cursor runs round the buffer, so a smaller reading means it wrapped: with a size of
    // 8000, going from 6000 to 1000 adds 1000 - 6000 + 8000 = 3000 bytes. Only one wrap can be
    // told apart, so the cursor must be read at least once per buffer length.
    ch->mPlayedBytes += play - ch->mLastPlayCursor + (play < ch->mLastPlayCursor ? ch->mBufferSize : 0);
    ch->mLastPlayCursor = play;
    // The cursor has to be read before this, since closing drops the buffer. The state is kept, so
    // a paused fade is still a fade after the resume.
    CloseChannelBuffer(ch);
    ch->mPauseTime = PauseStampNow();
    return 0;
}

int32_t ResumeChannel(ObjectNode* node)
{
    SoundChannel* ch = ChannelOf(node);
    if (ch == nullptr || ch->mState == SOUND_IDLE || ch->mState == SOUND_LOADED || ch->mPauseTime == 0) return 0;
    ch->mLastHalf = 1;
    // The byte count becomes the new start time: 88200 bytes at 44100 bytes per second give 2000
    // ms. PrimeChannelAtStart then seeks there and sets mPlayedBytes again.
    ch->mStartMs = ch->mBytesPerSecond != 0 ? static_cast<int32_t>(ch->mPlayedBytes * 1000 / ch->mBytesPerSecond) : 0;
    ch->mPlayedBytes = 0;
    ch->mLastPlayCursor = 0;
    ch->mCarryLength = 0;
    ch->mOwedSilence = 0;
    const int32_t keptLoopEnd = ch->mLoopEndMs;
    // Converted WAV data no longer has its RIFF form: the buffer is rebuilt
    // from the kept PCM and its format.
    int32_t r = ch->mDataKind == 2
                    ? CreateChannelBuffer(ch, ch->mFormat.nChannels, static_cast<int32_t>(ch->mFormat.nSamplesPerSec),
                                          static_cast<int32_t>(ch->mFormat.nAvgBytesPerSec), ch->mFormat.nBlockAlign,
                                          ch->mFormat.wBitsPerSample)
                    : OpenChannelDecoder(ch);
    if (r < 0) return r;
    // The loop end is put back before priming because PrimeChannelAtStart compares the start time
    // with it.
    ch->mLoopEndMs = keptLoopEnd;
    r = PrimeChannelAtStart(ch);
    if (r < 0) return r;
    // The buffer is new and knows none of the channel's settings, so volume, pan and frequency are
    // applied again before it plays.
    ApplyNodeVolume(node, ch->mRampTarget);
    ApplyChannelPan(ch, ch->mPan);
    ApplyChannelFrequency(ch, ch->mFrequency);
    if (ch->mBuffer == nullptr) return -430;
    if (FAILED(ch->mBuffer->Play(0, 0, DSBPLAY_LOOPING))) return -440;
    // Cleared only once the buffer plays; a failure above leaves the channel counted as paused.
    ch->mPauseTime = 0;
    return 0;
}

int32_t UpdateSoundFades(ObjectNode* first)
{
    for (ObjectNode* node = first; node != nullptr; node = node->mNext) {
        SoundChannel* ch = ChannelOf(node);
        const int8_t state = ch != nullptr ? ch->mState : static_cast<int8_t>(SOUND_IDLE);
        if (state == SOUND_RAMPING || state == SOUND_FADING_OUT) {
            const uint32_t now = PlatTimeGetTime();
            if (ChannelCountsPaused(node)) {
                // The ramp stands still while paused.
                if (ch->mPauseTime != 0) {
                    // The start moves on by the time spent paused, and the new stamp keeps that
                    // time from being added twice. Start 1000, pause 1400, pass at 1900: the start
                    // becomes 1500 and the elapsed time stays 400.
                    ch->mRampStartTime += now - ch->mPauseTime;
                    ch->mPauseTime = PauseStampNow();
                }
            } else {
                // The unsigned difference read as signed survives a wrap of the clock, and is
                // negative when the start still lies ahead.
                const int32_t elapsed = static_cast<int32_t>(now - ch->mRampStartTime);
                if (state == SOUND_RAMPING && elapsed < 0) {
                    TurnDownToKeepLevel(node);
                } else {
                    const int32_t from = ch->mRampFrom;
                    const int32_t target = ch->mRampTarget;
                    const int32_t rate = ch->mRampRate;
                    int64_t level;
                    bool reached;
                    if (rate == 0 && target != from) {
                        // No slope: a sound played again while it fades in
                        // (its target unchanged), or a slope too shallow for
                        // whole steps. The level goes straight from where it
                        // stood to the target over the fade time, never in
                        // one audible step.
                        const int32_t ms = ch->mRampMs;
                        // Testing ms first also keeps the division below from a zero divisor.
                        reached = ms <= 0 || elapsed >= ms;
                        const int64_t done = elapsed > 0 ? elapsed : 0;
                        level = reached ? target : from + static_cast<int64_t>(target - from) * done / ms;
                    } else {
                        // The rate is in 1/1024 level steps per millisecond. From 0 to 256 over
                        // 1000 ms the rate is 262, so 500 ms give 500 * 262 / 1024 = 127.
                        level = static_cast<int64_t>(elapsed) * rate / 1024 + from;
                        // The sign of the rate tells from which side the target is approached; an
                        // overshoot is clamped to the target below.
                        reached = rate >= 0 ? level >= target : level <= target;
                    }
                    if (reached) {
                        level = target;
                        ch->mRampEndTime = PauseStampNow();
                    }
                    ApplyNodeVolume(node, static_cast<int32_t>(level));
                    ch->mVolume = static_cast<int32_t>(level);
                }
                if (ch->mRampEndTime != 0) {
                    ch->mRampEndTime = 0;
                    if (state == SOUND_RAMPING) {
                        StoreChannelState(ch, SOUND_PLAYING);
                    } else {
                        // A finished fade-out leaves the levels at full, so the next play does not
                        // inherit the target of 0. The file name survives ReleaseChannel, which
                        // lets that play load the sound again.
                        ch->mVolume = 256;
                        ch->mRampFrom = 0;
                        ch->mRampTarget = 256;
                        ch->mPrevTarget = 256;
                        ReleaseChannel(ch);
                        StoreChannelState(ch, SOUND_IDLE);
                    }
                }
            }
        }
        if (node->mIsGroup) UpdateSoundFades(node->mFirstChild);
    }
    return 0;
}

int32_t UpdateSoundPositions(ObjectNode* first)
{
    for (ObjectNode* node = first; node != nullptr; node = node->mNext) {
        if (SoundChannel* ch = ChannelToServe(node)) {
            if (ch->mBuffer == nullptr) return -310;
            uint32_t play = 0;
            if (FAILED(ch->mBuffer->GetCurrentPosition(&play, nullptr))) return -320;
            const int64_t advance =
                static_cast<int64_t>(play) - ch->mLastPlayCursor + (ch->mLastPlayCursor > play ? ch->mBufferSize : 0);
            ch->mLastPlayCursor = play;
            const int64_t position = ch->mPlayedBytes + advance;
            // A non-zero mWrapLoopEndMs replaces the normal loop bounds for the pass in progress;
            // the pair is dropped when that pass ends.
            const bool wrapBounds = ch->mWrapLoopEndMs != 0;
            const int32_t loopEnd = wrapBounds ? ch->mWrapLoopEndMs : ch->mLoopEndMs;
            const int32_t loopStart = wrapBounds ? ch->mWrapLoopStartMs : ch->mLoopStartMs;
            // At 44100 bytes per second and a loop end of 3000 ms, the pass ends on reaching byte
            // 132300. A byte rate of 0 counts as the end of a pass and avoids the division.
            if (ch->mBytesPerSecond != 0 && position * 1000 / ch->mBytesPerSecond < loopEnd) {
                ch->mPlayedBytes = position;
            } else {
                ch->mWrapLoopEndMs = 0;
                ch->mWrapLoopStartMs = 0;
                // A count already reached (kept from an earlier run) ends the
                // sound too, rather than leaving it silent for ever.
                if (ch->mLoopTotal != 0 && ch->mPassCount + 1 >= ch->mLoopTotal) {
                    ch->mLoopTotal = 0;
                    ch->mPassCount = 0;
                    ch->mPlayedBytes = 0;
                    ReleaseChannel(ch);
                    StoreChannelState(ch, SOUND_IDLE);
                } else {
                    ch->mPassCount += 1;
                    ch->mPlayedBytes = static_cast<int64_t>(loopStart) * ch->mBytesPerSecond / 1000;
                }
            }
        }
        if (node->mIsGroup) {
            const int32_t r = UpdateSoundPositions(node->mFirstChild);
            if (r < 0) return r;
        }
    }
    return 0;
}
