// The payload of every sound-tree node, the request ring between the script
// side and the sound thread, and the routines the sound files share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "include/object_node.h"
#include "platform/audio.h"
#include "resources/file_locate.h"

enum SoundState : int8_t {
    SOUND_IDLE = 0,        // nothing loaded (the file name may remain)
    SOUND_LOADED = 1,      // image, format and buffer ready, not playing
    SOUND_RAMPING = 2,     // playing while the volume ramps to mRampTarget
    SOUND_PLAYING = 3,     // playing at a steady volume
    SOUND_FADING_OUT = 4,  // playing while ramping to 0; released at the end
};

// Order key of the keep-alive sound "ROOT": its load builds silence.
constexpr int64_t kKeepAliveOrderKey = 999999999;
// Located file names travel whole (the ring's name slots and mFileName).
constexpr size_t kSoundNameBytes = kLookupNameBytes;
// Bytes of the carry block and the largest piece decoded or copied at once.
constexpr int32_t kSoundPieceBytes = 4096;

struct SoundChannel {
    char mFileName[kSoundNameBytes];  // located name; " " for the keep-alive sound
    uint8_t mDecoderKind;             // 0 none, 1 Ogg Vorbis, 2 WAV
    uint8_t mOn;
    uint8_t mDataKind;                // 1 Ogg; 0 WAV PCM in the image; 2 WAV converted at load
    int8_t mState;                    // SoundState; read by waiting posters as an atomic byte
    uint8_t mPaused;
    int32_t mLoopTotal;               // passes after which the sound stops; 0 endless
    int32_t mPassCount;
    int32_t mLoopsLeft;               // passes the decoder still delivers: 0 endless, 1 the last
    int64_t mPlayedBytes;
    int64_t mLengthMs;
    int32_t mStartMs;
    int32_t mLoopStartMs;
    uint32_t mPauseTime;              // clock at the pause; 0 while not paused
    int32_t mLoopEndMs;
    int32_t mWrapLoopStartMs;
    int32_t mWrapLoopEndMs;
    int32_t mPan;                     // 0..512, 256 centre
    int32_t mFrequency;               // 0..512, 256 unchanged
    int32_t mVolume;                  // 0..256
    int32_t mRampFrom;
    int32_t mRampTarget;
    int32_t mPrevTarget;
    int32_t mRampMs;
    int32_t mRampRate;                // level x 1024 per ms
    uint32_t mRampStartTime;
    uint32_t mRampEndTime;
    uint8_t* mFileImage;              // the whole file (converted WAV: the PCM)
    uint8_t* mStaging;                // half the buffer + kSoundPieceBytes
    uint8_t* mCarry;                  // kSoundPieceBytes
    uint32_t mRefillOffset;
    uint32_t mLastPlayCursor;
    int32_t mDecodePos;
    uint8_t mLastHalf;                // 1 first, 2 second
    int32_t mSourcePos;               // Ogg: sample to reopen at; WAV: byte offset into the PCM
    int32_t mCarryLength;
    int64_t mOwedSilence;
    int64_t mBytesPerSecond;
    IDirectSoundBuffer* mBuffer;
    int32_t mReadPos;                 // the Ogg memory reader's position
    int32_t mFileSize;
    uint8_t* mPcmData;
    uint32_t mPcmSize;
    uint32_t mBufferSize;             // one second
    WAVEFORMATEX mFormat;
};

inline int8_t LoadChannelState(SoundChannel* ch) { return std::atomic_ref<int8_t>(ch->mState).load(); }
inline void StoreChannelState(SoundChannel* ch, int8_t state) { std::atomic_ref<int8_t>(ch->mState).store(state); }
inline SoundChannel* ChannelOf(ObjectNode* node)
{
    return node != nullptr ? static_cast<SoundChannel*>(node->mPayload) : nullptr;
}

// ---------------------------------------------------------------------------
// The request ring.

enum SoundRequestCode : uint8_t {
    SOUND_REQ_LOAD = 1,
    SOUND_REQ_PLAY = 2,
    SOUND_REQ_PAUSE = 3,
    SOUND_REQ_FADEOUT = 4,
    SOUND_REQ_SET_VOLUME = 5,
    SOUND_REQ_SET_FADE_TARGET = 6,
    SOUND_REQ_SET_LOOP_COUNT = 7,
    SOUND_REQ_SET_LOOP_END = 8,
    SOUND_REQ_SET_START = 9,
    SOUND_REQ_SET_LOOP_START = 10,
    SOUND_REQ_SET_PAN = 11,
    SOUND_REQ_SET_FREQUENCY = 12,
    SOUND_REQ_CHECK = 13,
    SOUND_REQ_STOP = 14,
};

constexpr int32_t kSoundRingSlots = 1024;

struct SoundRequestRing {
    ObjectNode* mNode[kSoundRingSlots];
    uint8_t mCode[kSoundRingSlots];
    char mName[kSoundRingSlots][kSoundNameBytes];
    int32_t mValue[kSoundRingSlots];
    std::atomic<int32_t> mDone[kSoundRingSlots];
    int32_t mRead;
    int32_t mWrite;
};
extern SoundRequestRing g_soundRing;

// A handler takes the slot and returns below 0 an error, 0 "not yet", above 0 done.
using SoundRequestHandler = int32_t (*)(int32_t slot);
extern SoundRequestHandler g_soundRequestHandlers[15];

extern IDirectSound* g_lpDirectSound;
extern uint8_t g_bSoundPausedByFocus;

// Posts a request (the caller does not hold the engine lock). A full ring is
// waited on; returns the slot, or -1 when the request was dropped (no sound
// thread runs: message 110200; or the quit was requested while waiting).
int32_t PostSoundRequest(ObjectNode* node, uint8_t code, int32_t value, const char* name = nullptr);
// Waits without the lock until the slot's request is done, the quit is
// requested or no sound thread runs. True when it was done.
bool WaitSoundRequestDone(int32_t slot);
// Waits likewise until the channel is idle.
void WaitSoundChannelIdle(SoundChannel* ch);

void InitSoundRequestRing();
// One pass of the sound thread (its lock held throughout, the error box
// shown after it): 1 to go on, 0 when the thread's loop ends.
int32_t RunSoundThreadPass();
// Runs the requests waiting in the ring: 0, or the first error.
int32_t ProcessSoundRequests();
// The focus rule of a pass: pauses or resumes the whole tree. 0 or an error.
int32_t ApplySoundFocusRule();
// Stops and frees every channel of the tree (the thread's end).
void ReleaseAllSoundChannels();
int32_t CreateSilentRootSound();
// The thread's end: waits for the thread to finish and frees its handle.
void JoinSoundThread();
// The text of the box for an error code (1024 bytes at most).
void FormatSoundErrorText(char* text, size_t capacity, int32_t code);

// ---------------------------------------------------------------------------
// Channels, levels and requests.

int32_t GetGroupLevel(ObjectNode* node);
void SetChannelVolume(ObjectNode* node, int32_t level);
void ApplyNodeVolume(ObjectNode* node, int32_t level);
void ApplyTreeVolumes(ObjectNode* first);
void SilenceNode(ObjectNode* node);
void TurnDownToKeepLevel(ObjectNode* node);
int32_t ApplyChannelPan(SoundChannel* ch, int32_t pan);
void ApplyChannelFrequency(SoundChannel* ch, int32_t frequency);
// The DirectSound volume of a level 0..256 (hundredths of a decibel).
int32_t LevelToCentibels(int32_t level);
// The DirectSound pan of a pan 0..512.
int32_t PanToCentibels(int32_t pan);
int32_t LoadChannelFile(SoundChannel* ch, int64_t orderKey);
void StopChannelBuffer(SoundChannel* ch);
void CloseChannelBuffer(SoundChannel* ch);
void ReleaseChannel(SoundChannel* ch);
// Seeks to the start position (0 when not before the loop end) and writes the
// first half: what a play and a resume do before the buffer starts.
int32_t PrimeChannelAtStart(SoundChannel* ch);
// The per-pass walks' view of a node: with the quit requested, a sounding
// channel is turned down to the keep level and made idle (null returned);
// otherwise the channel when it is playing (states 2 to 4) and not paused.
SoundChannel* ChannelToServe(ObjectNode* node);

// ---------------------------------------------------------------------------
// Decoders.

int32_t OpenChannelDecoder(SoundChannel* ch);
int32_t OpenOggChannel(SoundChannel* ch);
int32_t OpenWavChannel(SoundChannel* ch);
int32_t CreateChannelBuffer(SoundChannel* ch, int32_t channels, int32_t samplesPerSecond, int32_t averageBytesPerSecond,
                            int32_t blockAlign, int32_t bitsPerSample);
// Finds "fmt " and "data" in a RIFF WAVE image: 1 with the format (from a
// "fmt " body of 16 bytes or more) and the PCM data (cut to the image in
// whole frames), 0 otherwise.
int32_t FindRiffChunks(const uint8_t* image, size_t imageSize, WAVEFORMATEX* format, const uint8_t** data,
                       uint32_t* dataSize);
int32_t MapAcmError(uint32_t result);
// The memory reader of the Ogg decoder (the data source is the channel).
size_t OggMemRead(void* destination, size_t size, size_t count, void* source);
int OggMemSeek(void* source, int64_t offset, int origin);
int OggMemClose(void* source);
long OggMemTell(void* source);

// ---------------------------------------------------------------------------
// Streaming.

int32_t RefillSoundBuffers(ObjectNode* first);
int32_t FillChannelHalf(SoundChannel* ch);
int32_t CopyPcmIntoStaging(SoundChannel* ch);
int32_t WriteStagingToBuffer(uint32_t offset, IDirectSoundBuffer* buffer, uint32_t bytes, const uint8_t* staging);
int32_t SeekChannelMs(SoundChannel* ch, int32_t ms);
int32_t SeekOggStartMs(SoundChannel* ch, int32_t ms);
int32_t SeekPcmChannelMs(SoundChannel* ch, int32_t ms);

// ---------------------------------------------------------------------------
// Pause, ramps and play position.

uint8_t IsSoundOnUpTree(ObjectNode* node);
uint8_t IsSoundPausedUpTree(ObjectNode* node);
// Paused for the per-pass walks: by a pause flag up the tree, by the focus,
// or with its buffer closed by a pause.
bool ChannelCountsPaused(ObjectNode* node);
int32_t PauseSoundTree(ObjectNode* first, int32_t mode);
int32_t PauseNodeAndChildren(ObjectNode* node, int32_t mode);
int32_t PauseOrResumeChannel(ObjectNode* node, int32_t mode);
int32_t PauseChannel(ObjectNode* node);
int32_t ResumeChannel(ObjectNode* node);
int32_t UpdateSoundFades(ObjectNode* first);
int32_t UpdateSoundPositions(ObjectNode* first);
// The clock value stamped at a pause (never 0, which means "not paused").
uint32_t PauseStampNow();

// Script side: the peaks of the frame at the play cursor, or -1.
int32_t GetPeakLevelLeft(SoundChannel* ch);
int32_t GetPeakLevelRight(SoundChannel* ch);
