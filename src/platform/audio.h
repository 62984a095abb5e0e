// Sound output: the small DirectSound subset the engine uses, by its names.
//
// One mixer stands behind every buffer; it has two outputs: SDL2 audio (the
// gtk back end) and an in-memory output (the headless back end, see the
// controls at the end of this header). Buffers are looping PCM buffers that
// the engine writes through Lock and Unlock while they play.
//
// Mixing: a playing buffer has a position p in 32.32 fixed-point frames; each
// output frame interpolates linearly between frames floor(p) and floor(p) + 1
// (wrapping) and p advances by frequency / output rate. Samples count as
// (s - 128) / 128 (8-bit) and s / 32768 (16-bit); a mono buffer feeds both
// sides. Volume is in hundredths of a decibel (-10000 silent, 0 full); pan
// below 0 attenuates the right side by |pan|, above 0 the left side. The sum
// is clamped to -1..1. Volume, pan, frequency, play and stop take effect from
// the next period; the cursors move once per period: the write cursor is the
// first frame the next period reads, the play cursor the start of the last
// period (SDL) or the write cursor (headless).
#pragma once

#include <cstdint>
#include <vector>

using HRESULT = int32_t;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<int32_t>(0x80040110u);
constexpr HRESULT DSERR_ALLOCATED = static_cast<int32_t>(0x8878000Au);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<int32_t>(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<int32_t>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<int32_t>(0x88780078u);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The wave format record (WAVEFORMATEX), laid out as in files and as the
// conversion calls expect it: 18 bytes, cbSize bytes of format-specific data
// may follow it in memory.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// Buffer capabilities asked at creation; every one is accepted, none changes
// how the mixer treats the buffer.
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
// Asks for the primary buffer, which this mixer does not have: refused.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;

constexpr uint32_t DSBPLAY_LOOPING = 0x00000001;
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;

constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_RIGHT = 10000;
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;
// The largest buffer the mixer accepts, in bytes.
constexpr uint32_t kPlatMaxSoundBufferBytes = 0x0FFFFFFFu;

struct DSBUFFERDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    const WAVEFORMATEX* lpwfxFormat;
};

// A looping secondary buffer.
struct IDirectSoundBuffer {
    // Byte offsets of the play and write cursors (either pointer may be null).
    virtual HRESULT GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) = 0;
    // Gives one region, or two when the range wraps past the end; the
    // pointers lead into the buffer itself, to read and write. Until the
    // Unlock the mixer reads nothing of the range: a frame in it plays as
    // silence, and the frame before it is not interpolated towards it.
    virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                         uint32_t* bytes2, uint32_t flags) = 0;
    // Ends the lock whose first region is region1 (DSERR_INVALIDPARAM when
    // no lock gave it); what was written there is heard from the next period.
    virtual HRESULT Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) = 0;
    // Plays from the current position; DSBPLAY_LOOPING is required.
    virtual HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    // Stops; the position is kept.
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetVolume(int32_t volume) = 0;
    virtual HRESULT SetPan(int32_t pan) = 0;
    // 0 gives the format's own rate.
    virtual HRESULT SetFrequency(uint32_t frequency) = 0;
    // Ends all reading of the buffer by the mixer, then frees it.
    virtual uint32_t Release() = 0;

protected:
    virtual ~IDirectSoundBuffer() = default;
};

// The output device.
struct IDirectSound {
    // PCM only: 1 or 2 channels, 8-bit unsigned or 16-bit signed samples,
    // 100 to 200000 frames per second, block align = channels x bits / 8,
    // whole frames up to kPlatMaxSoundBufferBytes. The buffer starts zeroed,
    // stopped, at full volume, centred, at its format's rate.
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
    // Accepted and without effect.
    virtual HRESULT SetCooperativeLevel(uint64_t hwnd, uint32_t level) = 0;
    // Closes the output. Buffers still alive stay usable objects; they are no
    // longer heard.
    virtual uint32_t Release() = 0;

protected:
    virtual ~IDirectSound() = default;
};

// Opens the default output. guid and outer must be null (CLASS_E_NOAGGREGATION
// for an outer object). With no driver or device: DSERR_NODRIVER.
HRESULT DirectSoundCreate(const void* guid, IDirectSound** device, void* outer);

// The name under which the sound server shows the program (and its icon
// name): the game's title (code page 932), "kavren" when it is empty. Taken
// by the outputs opened from then on.
void PlatAudioSetApplicationName(const char* title);

// Watches the open output; called by the sound thread at each pass, without
// the engine lock. When the output goes away under an open device (the
// sound server stopped, the device was unplugged) it is closed, one line
// says so on standard error, and it is opened again, one try a second,
// until that succeeds (one line again). Meanwhile the buffers stand still,
// their cursors where they were; afterwards they play on from there. Never
// waits for an open or close under way on another thread.
void PlatAudioKeepDevice();
// True while an open device has lost its output.
bool PlatAudioDeviceLost();

// ---------------------------------------------------------------------------
// Controls of the in-memory output (headless back end), for tests and batch
// runs. The in-memory output mixes stereo at 44100 frames per second unless
// set otherwise. Each audio call first mixes up to the platform clock's now
// (the virtual clock too), in periods of at most 512 frames, unless manual
// stepping is on. With KAVREN_AUDIO_WAV naming a file, everything mixed while
// a device is open is written there as a 16-bit stereo WAV file, complete
// once the device is released.

// The output rate of devices created from now on (8000 to 192000).
void PlatAudioSetOutputRate(uint32_t rate);
uint32_t PlatAudioOutputRate();
// Manual stepping: audio calls no longer follow the clock; PlatAudioStep mixes.
void PlatAudioSetManual(bool on);
// Mixes one period of n output frames (nothing when no device is open).
void PlatAudioStep(uint32_t frames);
// Captured output: 16-bit stereo frames, round(x x 32768) clamped, since the
// capture was last started or taken. Off until started.
void PlatAudioStartCapture();
std::vector<int16_t> PlatAudioTakeCapture();
// The result the next DirectSoundCreate gives (DS_OK: a working device);
// kept until set again.
void PlatAudioSetCreateResult(HRESULT hr);
// The next call of a buffer method of that name ("Lock", "Play",
// "GetCurrentPosition", "CreateSoundBuffer", ...) fails once with DSERR_GENERIC.
void PlatAudioFailNextCall(const char* method);
// Buffers alive, and true while a device is open (either output).
int32_t PlatAudioBufferCount();
bool PlatAudioDeviceOpen();
// The stand-in sound server of the in-memory output: while it is down, and
// until the device is open again, the output is silence and the buffers
// stand still; PlatAudioKeepDevice finds the output lost and no reopen
// succeeds. Once it is up again, the next try opens it. Up by default.
void PlatAudioSetServerDown(bool down);
// Back to the defaults (rate, manual stepping off, capture off, no injected
// failures, the stand-in server up). Buffers and devices still alive are not
// touched.
void PlatAudioResetControls();
