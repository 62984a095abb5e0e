// The mixer behind every sound buffer, the device object and the in-memory
// output of the headless back end.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/common/audio_internal.h"
#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kPeriodFrames = 512;

struct MixBuffer;

struct MixerState {
    // Held while the output is opened or closed (SDL's audio thread is
    // started or joined), taken before mMutex and never inside it: the SDL
    // callback takes mMutex.
    std::mutex mOutputMutex;
    // Guards the buffer list, the buffers' lives, settings and locked
    // regions, the device state and the controls. The samples themselves are
    // written by the engine through Lock without it; the mixer reads nothing
    // of a region while it is locked.
    std::mutex mMutex;
    std::vector<MixBuffer*> mBuffers;
    bool mOpen = false;
    bool mSdl = false;
    uint32_t mRate = 44100;
    // The output went away under an open device (the sound server stopped);
    // it is tried again once a second, and the buffers stand still meanwhile.
    bool mLost = false;
    uint32_t mLastTry = 0;
    // The name the sound server shows for the program (UTF-8).
    std::string mAppName = "kavren";
    // Following the clock (in-memory output).
    uint32_t mLastNow = 0;
    uint64_t mElapsedMs = 0;
    uint64_t mMixedFrames = 0;
    std::vector<float> mScratch;
    // Controls.
    uint32_t mHeadlessRate = 44100;
    bool mManual = false;
    bool mCapturing = false;
    std::vector<int16_t> mCapture;
    FILE* mWavFile = nullptr;
    uint64_t mWavFrames = 0;
    HRESULT mCreateResult = DS_OK;
    std::vector<std::string> mFailNext;
    // The in-memory output's stand-in sound server: while it is down, an
    // open device is lost and no reopen succeeds.
    bool mServerDown = false;
};

// Never destroyed: the SDL callback thread may still look at it at exit.
MixerState& Mixer()
{
    static MixerState* s_pMixer = new MixerState;
    return *s_pMixer;
}

float CentibelsToGain(int32_t cb)
{
    if (cb <= DSBVOLUME_MIN) return 0.0f;
    if (cb >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(cb) / 2000.0));
}

bool TakeFailureLocked(MixerState& m, const char* method)
{
    for (size_t i = 0; i < m.mFailNext.size(); ++i) {
        if (m.mFailNext[i] == method) {
            m.mFailNext.erase(m.mFailNext.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

struct MixBuffer final : IDirectSoundBuffer {
    WAVEFORMATEX mFormat{};
    uint8_t* mData = nullptr;
    uint32_t mBytes = 0;
    uint32_t mFrames = 0;
    bool mPlaying = false;
    int32_t mVolume = 0;
    int32_t mPan = 0;
    uint32_t mFrequency = 0;
    uint64_t mPos = 0;  // 32.32 frames
    uint32_t mPlayCursor = 0;
    uint32_t mWriteCursor = 0;
    // Regions given by Lock and not yet unlocked: byte offset, length and
    // the first pointer given, which Unlock names.
    struct LockedRegion {
        uint32_t mOffset;
        uint32_t mBytes;
        const void* mRegion1;
    };
    std::vector<LockedRegion> mLocked;

    // True when a byte of frame f lies in a locked region (which may wrap).
    bool FrameLocked(uint32_t f) const
    {
        const uint32_t align = mFormat.nBlockAlign;
        const uint32_t start = f * align;
        for (const LockedRegion& r : mLocked) {
            const uint32_t fromRegion = start >= r.mOffset ? start - r.mOffset : start + mBytes - r.mOffset;
            const uint32_t fromFrame = r.mOffset >= start ? r.mOffset - start : r.mOffset + mBytes - start;
            if (fromRegion < r.mBytes || fromFrame < align) return true;
        }
        return false;
    }

    HRESULT GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) override;
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2, uint32_t* bytes2,
                 uint32_t flags) override;
    HRESULT Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) override;
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    HRESULT Stop() override;
    HRESULT SetVolume(int32_t volume) override;
    HRESULT SetPan(int32_t pan) override;
    HRESULT SetFrequency(uint32_t frequency) override;
    uint32_t Release() override;
};

inline float SampleAt(const uint8_t* d, int bits)
{
    if (bits == 8) return (static_cast<float>(d[0]) - 128.0f) * (1.0f / 128.0f);
    const int16_t s = static_cast<int16_t>(static_cast<uint16_t>(d[0] | (d[1] << 8)));
    return static_cast<float>(s) * (1.0f / 32768.0f);
}

// Guarded: some region of the buffer is locked. A frame in it plays as
// silence, and a frame just before it is not interpolated towards it.
template <int Bits, int Channels, bool Guarded>
void MixBufferInto(MixBuffer* b, float* out, uint32_t frames, float gainLeft, float gainRight, uint64_t step)
{
    constexpr uint32_t kFrameBytes = Bits / 8 * Channels;
    const uint8_t* data = b->mData;
    const uint32_t count = b->mFrames;
    const uint64_t total = static_cast<uint64_t>(count) << 32;
    uint64_t p = b->mPos;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t f0 = static_cast<uint32_t>(p >> 32);
        const uint32_t f1 = f0 + 1 == count ? 0 : f0 + 1;
        const float t = static_cast<float>(static_cast<uint32_t>(p)) * (1.0f / 4294967296.0f);
        const uint8_t* a = data + static_cast<size_t>(f0) * kFrameBytes;
        const uint8_t* c = data + static_cast<size_t>(f1) * kFrameBytes;
        if constexpr (Guarded) {
            if (b->FrameLocked(f0)) {
                p += step;
                if (p >= total) p %= total;
                continue;
            }
            if (b->FrameLocked(f1)) c = a;
        }
        const float l0 = SampleAt(a, Bits);
        const float l1 = SampleAt(c, Bits);
        const float left = l0 + (l1 - l0) * t;
        float right = left;
        if constexpr (Channels == 2) {
            const float r0 = SampleAt(a + Bits / 8, Bits);
            const float r1 = SampleAt(c + Bits / 8, Bits);
            right = r0 + (r1 - r0) * t;
        }
        out[2 * i] += left * gainLeft;
        out[2 * i + 1] += right * gainRight;
        p += step;
        if (p >= total) p %= total;
    }
    b->mPos = p;
}

// Out of line: with the checked loops inlined beside them, the unchecked
// ones were compiled about a tenth slower.
template <bool Guarded>
[[gnu::noinline]] void MixBufferByFormat(MixBuffer* b, float* out, uint32_t frames, float gainLeft, float gainRight,
                                         uint64_t step)
{
    const bool stereo = b->mFormat.nChannels == 2;
    if (b->mFormat.wBitsPerSample == 8) {
        if (stereo) MixBufferInto<8, 2, Guarded>(b, out, frames, gainLeft, gainRight, step);
        else MixBufferInto<8, 1, Guarded>(b, out, frames, gainLeft, gainRight, step);
    } else {
        if (stereo) MixBufferInto<16, 2, Guarded>(b, out, frames, gainLeft, gainRight, step);
        else MixBufferInto<16, 1, Guarded>(b, out, frames, gainLeft, gainRight, step);
    }
}

// One period: every playing buffer into out (2 x frames floats), then the
// cursors move.
void MixPeriodLocked(MixerState& m, float* out, uint32_t frames)
{
    std::memset(out, 0, sizeof(float) * 2 * frames);
    for (MixBuffer* b : m.mBuffers) {
        if (!b->mPlaying || b->mFrames == 0) continue;
        const uint32_t rate = b->mFrequency != 0 ? b->mFrequency : b->mFormat.nSamplesPerSec;
        const uint64_t step = (static_cast<uint64_t>(rate) << 32) / m.mRate;
        const float volume = CentibelsToGain(b->mVolume);
        const float left = volume * (b->mPan > 0 ? CentibelsToGain(-b->mPan) : 1.0f);
        const float right = volume * (b->mPan < 0 ? CentibelsToGain(b->mPan) : 1.0f);
        const uint32_t startFrame = static_cast<uint32_t>(b->mPos >> 32);
        if (b->mLocked.empty()) MixBufferByFormat<false>(b, out, frames, left, right, step);
        else MixBufferByFormat<true>(b, out, frames, left, right, step);
        const uint32_t align = b->mFormat.nBlockAlign;
        b->mWriteCursor = static_cast<uint32_t>(b->mPos >> 32) * align;
        b->mPlayCursor = m.mSdl ? startFrame * align : b->mWriteCursor;
    }
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        if (out[i] > 1.0f) out[i] = 1.0f;
        else if (out[i] < -1.0f) out[i] = -1.0f;
    }
}

void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WriteWavHeader(FILE* f, uint32_t rate, uint64_t frames)
{
    uint64_t bytes64 = frames * 4;
    const uint32_t bytes = bytes64 > 0xFFFFFFD0u ? 0xFFFFFFD0u : static_cast<uint32_t>(bytes64);
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, WAVE_FORMAT_PCM);
    PutLe16(h + 22, 2);
    PutLe32(h + 24, rate);
    PutLe32(h + 28, rate * 4);
    PutLe16(h + 32, 4);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, bytes);
    std::fwrite(h, 1, sizeof h, f);
}

// The in-memory output: captured and written as 16-bit stereo.
void DeliverLocked(MixerState& m, const float* out, uint32_t frames)
{
    if (!m.mCapturing && m.mWavFile == nullptr) return;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        long v = std::lround(static_cast<double>(out[i]) * 32768.0);
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        pcm[i] = static_cast<int16_t>(v);
    }
    if (m.mCapturing) m.mCapture.insert(m.mCapture.end(), pcm.begin(), pcm.end());
    if (m.mWavFile != nullptr) {
        std::vector<uint8_t> bytes(pcm.size() * 2);
        for (size_t i = 0; i < pcm.size(); ++i) PutLe16(&bytes[2 * i], static_cast<uint16_t>(pcm[i]));
        std::fwrite(bytes.data(), 1, bytes.size(), m.mWavFile);
        m.mWavFrames += frames;
    }
}

// Without its output (the stand-in server down, or the device lost) a period
// is silence and the buffers stand still, as for a device that is gone.
void StepLocked(MixerState& m, uint32_t frames)
{
    if (m.mScratch.size() < static_cast<size_t>(frames) * 2) m.mScratch.resize(static_cast<size_t>(frames) * 2);
    if (m.mServerDown || m.mLost) std::memset(m.mScratch.data(), 0, sizeof(float) * 2 * frames);
    else MixPeriodLocked(m, m.mScratch.data(), frames);
    DeliverLocked(m, m.mScratch.data(), frames);
}

// Every audio call of the in-memory output first mixes up to the clock's now.
void CatchUpLocked(MixerState& m)
{
    if (!m.mOpen || m.mSdl || m.mManual) return;
    const uint32_t now = PlatTimeGetTime();
    const uint32_t d = now - m.mLastNow;
    m.mLastNow = now;
    if (d < 0x80000000u) m.mElapsedMs += d;  // a clock set back counts as no time
    const uint64_t due = m.mElapsedMs * m.mRate / 1000;
    while (m.mMixedFrames < due) {
        const uint64_t left = due - m.mMixedFrames;
        const uint32_t n = left < kPeriodFrames ? static_cast<uint32_t>(left) : kPeriodFrames;
        StepLocked(m, n);
        m.mMixedFrames += n;
    }
}

// Entry of every buffer method: catch up, then an injected failure.
bool EnterCall(MixerState& m, const char* method)
{
    CatchUpLocked(m);
    return TakeFailureLocked(m, method);
}

HRESULT MixBuffer::GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (EnterCall(m, "GetCurrentPosition")) return DSERR_GENERIC;
    if (playCursor != nullptr) *playCursor = mPlayCursor;
    if (writeCursor != nullptr) *writeCursor = mWriteCursor;
    return DS_OK;
}

HRESULT MixBuffer::Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                        uint32_t* bytes2, uint32_t flags)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (EnterCall(m, "Lock")) return DSERR_GENERIC;
    constexpr uint32_t kEntireBuffer = 2;
    if (flags & kEntireBuffer) {
        offset = 0;
        bytes = mBytes;
    }
    if (region1 == nullptr || bytes1 == nullptr || offset >= mBytes || bytes == 0 || bytes > mBytes)
        return DSERR_INVALIDPARAM;
    const uint32_t first = bytes < mBytes - offset ? bytes : mBytes - offset;
    *region1 = mData + offset;
    *bytes1 = first;
    if (first < bytes && (region2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
    if (region2 != nullptr) *region2 = first < bytes ? mData : nullptr;
    if (bytes2 != nullptr) *bytes2 = bytes - first;
    mLocked.push_back({offset, bytes, *region1});
    return DS_OK;
}

HRESULT MixBuffer::Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (EnterCall(m, "Unlock")) return DSERR_GENERIC;
    auto inside = [this](void* p, uint32_t n) {
        if (p == nullptr) return n == 0;
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return b >= mData && static_cast<uint64_t>(b - mData) + n <= mBytes;
    };
    if (!inside(region1, bytes1) || !inside(region2, bytes2)) return DSERR_INVALIDPARAM;
    for (size_t i = 0; i < mLocked.size(); ++i) {
        if (mLocked[i].mRegion1 == region1) {
            mLocked.erase(mLocked.begin() + static_cast<std::ptrdiff_t>(i));
            return DS_OK;
        }
    }
    return DSERR_INVALIDPARAM;
}

// A setting taken under the mutex: the method's entry, the range check, the store.
template <typename T>
HRESULT StoreSetting(const char* method, T* field, T value, bool valid)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (EnterCall(m, method)) return DSERR_GENERIC;
    if (!valid) return DSERR_INVALIDPARAM;
    *field = value;
    return DS_OK;
}

HRESULT MixBuffer::SetVolume(int32_t volume)
{
    return StoreSetting("SetVolume", &mVolume, volume, volume >= DSBVOLUME_MIN && volume <= DSBVOLUME_MAX);
}

HRESULT MixBuffer::SetPan(int32_t pan)
{
    return StoreSetting("SetPan", &mPan, pan, pan >= DSBPAN_LEFT && pan <= DSBPAN_RIGHT);
}

HRESULT MixBuffer::SetFrequency(uint32_t frequency)
{
    return StoreSetting("SetFrequency", &mFrequency, frequency,
                        frequency == DSBFREQUENCY_ORIGINAL ||
                            (frequency >= DSBFREQUENCY_MIN && frequency <= DSBFREQUENCY_MAX));
}

HRESULT MixBuffer::Play(uint32_t, uint32_t, uint32_t flags)
{
    return StoreSetting("Play", &mPlaying, true, (flags & DSBPLAY_LOOPING) != 0);
}

HRESULT MixBuffer::Stop() { return StoreSetting("Stop", &mPlaying, false, true); }

uint32_t MixBuffer::Release()
{
    MixerState& m = Mixer();
    {
        // The mixer reads a buffer only under the mutex: once it is out of
        // the list, nothing reads it any more.
        std::lock_guard<std::mutex> lk(m.mMutex);
        CatchUpLocked(m);
        for (size_t i = 0; i < m.mBuffers.size(); ++i) {
            if (m.mBuffers[i] == this) {
                m.mBuffers.erase(m.mBuffers.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    std::free(mData);
    delete this;
    return 0;
}

bool FormatPlayable(const WAVEFORMATEX& f)
{
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels != 1 && f.nChannels != 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

struct MixDevice;
MixDevice* g_pDevice = nullptr;

struct MixDevice final : IDirectSound {
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override
    {
        MixerState& m = Mixer();
        std::lock_guard<std::mutex> lk(m.mMutex);
        if (EnterCall(m, "CreateSoundBuffer")) return DSERR_GENERIC;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (desc == nullptr || buffer == nullptr) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0 || desc->lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        if (!FormatPlayable(f)) return DSERR_BADFORMAT;
        if (desc->dwBufferBytes == 0 || desc->dwBufferBytes > kPlatMaxSoundBufferBytes ||
            desc->dwBufferBytes % f.nBlockAlign != 0)
            return DSERR_INVALIDPARAM;
        uint8_t* data = static_cast<uint8_t*>(std::calloc(desc->dwBufferBytes, 1));
        if (data == nullptr) return DSERR_OUTOFMEMORY;
        MixBuffer* b = new MixBuffer;
        b->mFormat = f;
        b->mFormat.cbSize = 0;
        b->mData = data;
        b->mBytes = desc->dwBufferBytes;
        b->mFrames = desc->dwBufferBytes / f.nBlockAlign;
        m.mBuffers.push_back(b);
        *buffer = b;
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(uint64_t, uint32_t) override { return DS_OK; }

    uint32_t Release() override
    {
        MixerState& m = Mixer();
        std::lock_guard<std::mutex> output(m.mOutputMutex);
        bool sdl = false;
        {
            std::lock_guard<std::mutex> lk(m.mMutex);
            CatchUpLocked(m);
            // A lost SDL output is closed already.
            sdl = m.mSdl && !m.mLost;
            m.mOpen = false;
            m.mSdl = false;
            m.mLost = false;
            if (m.mWavFile != nullptr) {
                std::fseek(m.mWavFile, 0, SEEK_SET);
                WriteWavHeader(m.mWavFile, m.mRate, m.mWavFrames);
                std::fclose(m.mWavFile);
                m.mWavFile = nullptr;
            }
            g_pDevice = nullptr;
        }
        if (sdl) PlatSdlAudioClose();
        delete this;
        return 0;
    }
};

}  // namespace

HRESULT DirectSoundCreate(const void* guid, IDirectSound** device, void* outer)
{
    if (device == nullptr) return DSERR_INVALIDPARAM;
    *device = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (guid != nullptr) return DSERR_NODRIVER;
    MixerState& m = Mixer();
    const bool headless = PlatIsHeadless();
    std::lock_guard<std::mutex> output(m.mOutputMutex);
    std::string appName;
    {
        std::lock_guard<std::mutex> lk(m.mMutex);
        if (FAILED(m.mCreateResult)) return m.mCreateResult;
        appName = m.mAppName;
        if (g_pDevice != nullptr) return DSERR_ALLOCATED;
        g_pDevice = new MixDevice;
        m.mLost = false;
        if (headless) {
            m.mRate = m.mHeadlessRate;
            m.mLastNow = PlatTimeGetTime();
            m.mElapsedMs = 0;
            m.mMixedFrames = 0;
            m.mWavFrames = 0;
            const std::string wav = PlatPathFromStartFolder(std::getenv("KAVREN_AUDIO_WAV"));
            if (!wav.empty()) {
                m.mWavFile = std::fopen(wav.c_str(), "wbe");
                if (m.mWavFile != nullptr) WriteWavHeader(m.mWavFile, m.mRate, 0);
            }
            m.mSdl = false;
            m.mOpen = true;
            *device = g_pDevice;
            return DS_OK;
        }
    }
    uint32_t rate = 0;
    if (!PlatSdlAudioOpen(&rate, appName)) {
        std::lock_guard<std::mutex> lk(m.mMutex);
        delete g_pDevice;
        g_pDevice = nullptr;
        return DSERR_NODRIVER;
    }
    std::lock_guard<std::mutex> lk(m.mMutex);
    m.mRate = rate;
    m.mSdl = true;
    m.mOpen = true;
    *device = g_pDevice;
    return DS_OK;
}

void PlatMixerFillOutput(float* out, uint32_t frames)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (!m.mOpen || !m.mSdl || m.mLost) {
        std::memset(out, 0, sizeof(float) * 2 * frames);
        return;
    }
    MixPeriodLocked(m, out, frames);
}

void PlatAudioSetOutputRate(uint32_t rate)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (rate < 8000) rate = 8000;
    if (rate > 192000) rate = 192000;
    m.mHeadlessRate = rate;
}

uint32_t PlatAudioOutputRate()
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    return m.mOpen ? m.mRate : m.mHeadlessRate;
}

void PlatAudioSetManual(bool on)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (!on && m.mManual) {
        // Following the clock again starts from now.
        m.mLastNow = PlatTimeGetTime();
        m.mMixedFrames = m.mElapsedMs * m.mRate / 1000;
    }
    m.mManual = on;
}

void PlatAudioStep(uint32_t frames)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (!m.mOpen || m.mSdl || frames == 0) return;
    StepLocked(m, frames);
}

void PlatAudioStartCapture()
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    m.mCapture.clear();
    m.mCapturing = true;
}

std::vector<int16_t> PlatAudioTakeCapture()
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    CatchUpLocked(m);
    std::vector<int16_t> out;
    out.swap(m.mCapture);
    return out;
}

void PlatAudioSetCreateResult(HRESULT hr)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    m.mCreateResult = hr;
}

void PlatAudioFailNextCall(const char* method)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    if (method != nullptr) m.mFailNext.emplace_back(method);
}

int32_t PlatAudioBufferCount()
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    return static_cast<int32_t>(m.mBuffers.size());
}

bool PlatAudioDeviceOpen()
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    return m.mOpen;
}

void PlatAudioResetControls()
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    m.mHeadlessRate = 44100;
    m.mManual = false;
    m.mCapturing = false;
    m.mCapture.clear();
    m.mCreateResult = DS_OK;
    m.mFailNext.clear();
    m.mServerDown = false;
}

void PlatAudioSetApplicationName(const char* title)
{
    std::string name = title != nullptr ? PlatSjisToUtf8(title) : std::string();
    if (name.find_first_not_of(' ') == std::string::npos) name = "kavren";
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    m.mAppName = name;
}

void PlatAudioKeepDevice()
{
    MixerState& m = Mixer();
    // An open or a close under way on another thread (the shutdown): this
    // call waits for none of them.
    std::unique_lock<std::mutex> output(m.mOutputMutex, std::try_to_lock);
    if (!output.owns_lock()) return;
    const uint32_t now = PlatTimeGetTime();
    bool sdl = false;
    bool justLost = false;
    std::string appName;
    {
        std::lock_guard<std::mutex> lk(m.mMutex);
        if (!m.mOpen) return;
        sdl = m.mSdl;
        appName = m.mAppName;
        if (m.mLost) {
            if (now - m.mLastTry < 1000) return;
        } else {
            CatchUpLocked(m);
            if (!(sdl ? PlatSdlAudioLost() : m.mServerDown)) return;
            m.mLost = true;
            justLost = true;
        }
        m.mLastTry = now;
    }
    if (justLost) {
        PlatPrintDiagnostic("the sound output was lost (its sound server or device went away); the game goes on "
                            "silent and tries to open it again every second");
        // SDL's audio thread ends here; the callback no longer mixes meanwhile.
        if (sdl) PlatSdlAudioClose();
    }
    bool back = false;
    uint32_t rate = 0;
    if (sdl) back = PlatSdlAudioOpen(&rate, appName);
    {
        std::lock_guard<std::mutex> lk(m.mMutex);
        if (!sdl) back = !m.mServerDown;
        if (!back) return;
        // The time while lost was silence; the buffers go on from where they
        // stood.
        CatchUpLocked(m);
        if (sdl) m.mRate = rate;
        m.mLost = false;
    }
    PlatPrintDiagnostic("the sound output is back");
}

void PlatAudioSetServerDown(bool down)
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    CatchUpLocked(m);
    m.mServerDown = down;
}

bool PlatAudioDeviceLost()
{
    MixerState& m = Mixer();
    std::lock_guard<std::mutex> lk(m.mMutex);
    return m.mOpen && m.mLost;
}
