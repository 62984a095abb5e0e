// The output device, the request ring, the sound thread and its pass.
#include <cstdio>
#include <cstring>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/sjis.h"
#include "include/project_config.h"
#include "include/task_record.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "shell/messages.h"
#include "sound/sound_calls.h"
#include "sound/sound_channel.h"
#include "sound/sound_texts.h"

IDirectSound* g_lpDirectSound = nullptr;
SoundRequestRing g_soundRing;
SoundRequestHandler g_soundRequestHandlers[15];
uint8_t g_bSoundPausedByFocus = 0;

int32_t SoundReqLoad(int32_t slot);
int32_t SoundReqPlay(int32_t slot);
int32_t SoundReqPause(int32_t slot);
int32_t SoundReqFadeOut(int32_t slot);
int32_t SoundReqSetVolume(int32_t slot);
int32_t SoundReqSetFadeTarget(int32_t slot);
int32_t SoundReqSetLoopCount(int32_t slot);
int32_t SoundReqSetLoopEnd(int32_t slot);
int32_t SoundReqSetStart(int32_t slot);
int32_t SoundReqSetLoopStart(int32_t slot);
int32_t SoundReqSetPan(int32_t slot);
int32_t SoundReqSetFrequency(int32_t slot);
int32_t SoundReqCheck(int32_t slot);
int32_t SoundReqStop(int32_t slot);

namespace {

PlatThread* g_hSoundThread = nullptr;
// Set by every post: a thread waiting for the virtual clock wakes for it.
std::atomic<uint8_t> g_bSoundRequestPosted{0};

constexpr char kDebugCaption[] = "DEBUG Message";

bool SoundThreadRuns() { return g_nSoundThreadState.load() == 0; }

bool SoundWaitGoesOn() { return g_bQuitRequested.load() == 0 && SoundThreadRuns(); }

// The sound thread's sleep follows the clock and never moves it. Under the
// virtual clock, time moves only with the frames: waiting requests are served
// at once (their posters leave the clock standing while they wait), and once
// the quit is requested nothing waits for the clock any more.
void SoundThreadSleep(uint32_t ms, bool requestsWait)
{
    if (!PlatVirtualClockOn()) {
        PlatSleep(ms);
        return;
    }
    if (requestsWait) {
        PlatSleep(0);
        return;
    }
    PlatSleepPassive(ms, [] { return g_bQuitRequested.load() != 0 || g_bSoundRequestPosted.load() != 0; });
}

// A poster's poll while it waits for the sound thread: every 1 ms, and under
// the virtual clock without moving it.
void SoundPollSleep() { PlatSleep(PlatVirtualClockOn() ? 0 : 1); }

void SoundThreadLoop()
{
    for (;;) {
        int32_t readIndex;
        int32_t writeIndex;
        g_bSoundRequestPosted = 0;
        {
            EngineLockGuard guard;
            readIndex = g_soundRing.mRead;
            writeIndex = g_soundRing.mWrite;
        }
        // An output that the desktop took away is opened again here, outside
        // the lock, so no frame waits for it.
        PlatAudioKeepDevice();
        SoundThreadSleep(readIndex != writeIndex ? 3 : 20, readIndex != writeIndex);

        if (g_pSoundRoot == nullptr) {
            // Nothing to play yet; a quit raised meanwhile still ends the loop.
            if (g_bQuitRequested.load() != 0) return;
            continue;
        }
        if (RunSoundThreadPass() == 0) return;
    }
}

uint32_t SoundThreadMain(void*)
{
    // Under the virtual clock whoever moves the clock waits for this thread
    // to come to its next sleep, from its first pass on.
    if (PlatVirtualClockOn()) PlatSleepPassive(0);
    {
        EngineLockGuard guard;
        g_nSoundThreadState = 0;
    }
    SoundThreadLoop();
    ReleaseAllSoundChannels();
    {
        EngineLockGuard guard;
        g_nSoundThreadState = 1;
    }
    return 0;
}

void StartSoundThread()
{
    // The state reads "running" from before the start, so a poster never
    // mistakes a thread about to run for a missing one.
    g_nSoundThreadState = 0;
    g_hSoundThread = PlatCreateThread(SoundThreadMain, nullptr);
    if (g_hSoundThread == nullptr) {
        g_nSoundThreadState = 0xFF;
        ShowMessageBox(nullptr, kSoundThreadFailedText);
        return;
    }
    PlatSetThreadIdealProcessor(g_hSoundThread, PlatProcessorCount() - 1);
}

void ReleaseTree(ObjectNode* first)
{
    for (ObjectNode* node = first; node != nullptr; node = node->mNext) {
        SoundChannel* ch = ChannelOf(node);
        if (ch != nullptr) ReleaseChannel(ch);
        if (node->mIsGroup) ReleaseTree(node->mFirstChild);
    }
}

bool MainWindowActive() { return g_apWindows[0] != nullptr && g_apWindows[0]->mActive != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Device.

int32_t InitDirectSound()
{
    // The sound server shows the game under its title.
    PlatAudioSetApplicationName(g_szTitle);
    const HRESULT hr = DirectSoundCreate(nullptr, &g_lpDirectSound, nullptr);
    if (SUCCEEDED(hr) && g_lpDirectSound != nullptr) {
        const uint64_t hwnd = g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : 0;
        if (SUCCEEDED(g_lpDirectSound->SetCooperativeLevel(hwnd, DSSCL_PRIORITY))) return 1;
        ReportErrorText(110010, 0);
        return 0;
    }
    g_lpDirectSound = nullptr;
    const char* text = nullptr;
    switch (hr) {
    case DSERR_ALLOCATED: text = kSoundAllocatedText; break;
    case DSERR_NODRIVER: text = kSoundNoDriverText; break;
    case E_OUTOFMEMORY: text = kSoundOutOfMemoryText; break;
    case E_INVALIDARG: text = kSoundInvalidArgText; break;
    case CLASS_E_NOAGGREGATION: text = kSoundNoAggregationText; break;
    default: break;
    }
    if (text != nullptr) ShowMessageBox(kSoundInitCaption, "%s", text);
    return 0;
}

void ShutdownDirectSound()
{
    // The device is released whatever the mode: a device made before the
    // mode was turned off would otherwise stay open.
    if (g_lpDirectSound == nullptr) return;
    if (g_nSoundMode != 0) {
        const uint64_t hwnd = g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : 0;
        g_lpDirectSound->SetCooperativeLevel(hwnd, DSSCL_NORMAL);
    }
    g_lpDirectSound->Release();
    g_lpDirectSound = nullptr;
}

int32_t StartSoundSystem()
{
    InitSoundRequestRing();
    StartSoundThread();
    if (g_nSoundMode != 0 && CreateSilentRootSound() != 0) return -1;
    return 0;
}

void JoinSoundThread()
{
    if (g_hSoundThread == nullptr) return;
    PlatJoinThread(g_hSoundThread);
    g_hSoundThread = nullptr;
}

void ResetSoundState()
{
    if (g_hSoundThread != nullptr) {
        // A thread still running ends at its next pass once the quit is raised.
        g_bQuitRequested = 1;
        while (g_nSoundThreadState.load() == 0) PlatSleep(1);
    }
    JoinSoundThread();
    ShutdownDirectSound();
    InitSoundRequestRing();
    g_bSoundPausedByFocus = 0;
    g_nSoundThreadState = 0xFF;
}

// ---------------------------------------------------------------------------
// The ring.

void InitSoundRequestRing()
{
    for (int32_t i = 0; i < kSoundRingSlots; ++i) {
        g_soundRing.mNode[i] = nullptr;
        g_soundRing.mCode[i] = 0;
        g_soundRing.mName[i][0] = '\0';
        g_soundRing.mValue[i] = 0;
        g_soundRing.mDone[i].store(0);
    }
    g_soundRing.mRead = 0;
    g_soundRing.mWrite = 0;
    static const SoundRequestHandler kHandlers[15] = {
        nullptr,           SoundReqLoad,          SoundReqPlay,         SoundReqPause,
        SoundReqFadeOut,   SoundReqSetVolume,     SoundReqSetFadeTarget, SoundReqSetLoopCount,
        SoundReqSetLoopEnd, SoundReqSetStart,     SoundReqSetLoopStart, SoundReqSetPan,
        SoundReqSetFrequency, SoundReqCheck,      SoundReqStop};
    for (int32_t i = 0; i < 15; ++i) g_soundRequestHandlers[i] = kHandlers[i];
}

int32_t PostSoundRequest(ObjectNode* node, uint8_t code, int32_t value, const char* name)
{
    for (;;) {
        {
            EngineLockGuard guard;
            const int32_t slot = g_soundRing.mWrite;
            const int32_t next = (slot + 1) % kSoundRingSlots;
            if (next != g_soundRing.mRead) {
                g_soundRing.mNode[slot] = node;
                g_soundRing.mCode[slot] = code;
                g_soundRing.mValue[slot] = value;
                if (name != nullptr) ClipSjisCopy(g_soundRing.mName[slot], kSoundNameBytes, name);
                g_soundRing.mDone[slot].store(0);
                g_soundRing.mWrite = next;
                g_bSoundRequestPosted = 1;
                return slot;
            }
            // A full ring: without a thread to empty it the request is lost.
            if (!SoundThreadRuns()) {
                ReportErrorText(110200, 0);
                return -1;
            }
        }
        if (g_bQuitRequested.load() != 0) return -1;
        SoundPollSleep();
    }
}

bool WaitSoundRequestDone(int32_t slot)
{
    if (slot < 0 || slot >= kSoundRingSlots) return false;
    for (;;) {
        if (g_soundRing.mDone[slot].load() != 0) return true;
        if (!SoundWaitGoesOn()) return false;
        SoundPollSleep();
    }
}

void WaitSoundChannelIdle(SoundChannel* ch)
{
    if (ch == nullptr) return;
    while (LoadChannelState(ch) != SOUND_IDLE && SoundWaitGoesOn()) SoundPollSleep();
}

int32_t ProcessSoundRequests()
{
    while (g_soundRing.mRead != g_soundRing.mWrite) {
        const int32_t slot = g_soundRing.mRead;
        const uint8_t code = g_soundRing.mCode[slot];
        SoundRequestHandler handler = code < 15 ? g_soundRequestHandlers[code] : nullptr;
        const int32_t r = handler != nullptr ? handler(slot) : 1;
        if (r < 0) return r;
        if (r == 0) break;
        g_soundRing.mDone[slot].store(1);
        g_soundRing.mRead = (slot + 1) % kSoundRingSlots;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The thread's pass.

int32_t ApplySoundFocusRule()
{
    ObjectNode* first = g_pSoundRoot != nullptr ? g_pSoundRoot->mFirstChild : nullptr;
    const bool active = MainWindowActive();
    int32_t mode = -1;
    if (g_bRunInBackground == 0) {
        if (g_bEnginePaused == 1) mode = 1;
        else if (!active && g_bSoundPausedByFocus == 0) mode = 1;
        else if (g_bEnginePaused == 0 && active && g_bSoundPausedByFocus == 1) mode = 0;
    } else {
        if (g_bEnginePaused == 1 && g_bSoundPausedByFocus == 0) mode = 1;
        else if (g_bEnginePaused == 0 && g_bSoundPausedByFocus == 1) mode = 0;
    }
    if (mode < 0) return 0;
    g_bSoundPausedByFocus = static_cast<uint8_t>(mode);
    return PauseSoundTree(first, mode);
}

void FormatSoundErrorText(char* text, size_t capacity, int32_t code)
{
    struct Entry {
        int32_t mCode;
        const char* mText;
    };
    static const Entry kTable[] = {
        {-1, kSoundErrNoBuffer},       {-310, kSoundErrNoBuffer},    {-330, kSoundErrNoBuffer},
        {-410, kSoundErrNoBuffer},     {-430, kSoundErrNoBuffer},    {-1010, kSoundErrNoBuffer},
        {-110, kSoundErrPlay},         {-120, kSoundErrPlay},        {-440, kSoundErrPlay},
        {-320, kSoundErrPosition},     {-340, kSoundErrPosition},    {-420, kSoundErrPosition},
        {-1020, kSoundErrFileOpen},    {-1030, kSoundErrNotOgg},     {-1040, kSoundErrOggUnseekable},
        {-1045, kSoundErrChained},     {-1050, kSoundErrOggInfo},    {-1060, kSoundErrBuffer},
        {-1080, kSoundErrBuffer},      {-1070, kSoundErrBufferAlloc}, {-1090, kSoundErrBufferAlloc},
        {-1120, kSoundErrBufferCreate}, {-2010, kSoundErrOggOpen},   {-3010, kSoundErrOggOpen},
        {-2020, kSoundErrOggSeek},     {-3020, kSoundErrOggSeek},    {-3030, kSoundErrWrite},
        {-90001, kSoundErrDecode},     {-90002, kSoundErrDecode},
    };
    const char* fmt = kSoundErrInternal;
    for (const Entry& e : kTable) {
        if (e.mCode == code) {
            fmt = e.mText;
            break;
        }
    }
    const int64_t shown = code < 0 ? -static_cast<int64_t>(code) : code;
    const MsgArg arg(shown);
    FormatMessageText(text, capacity, fmt, &arg, 1);
}

int32_t RunSoundThreadPass()
{
    char text[1024];
    {
        EngineLockGuard guard;
        ObjectNode* first = g_pSoundRoot != nullptr ? g_pSoundRoot->mFirstChild : nullptr;
        int32_t r = ApplySoundFocusRule();
        if (r >= 0) r = ProcessSoundRequests();
        if (r >= 0) {
            UpdateSoundFades(first);
            r = UpdateSoundPositions(first);
        }
        if (r >= 0) r = RefillSoundBuffers(first);
        if (r >= 0) return g_bQuitRequested.load() != 0 ? 0 : 1;
        FormatSoundErrorText(text, sizeof text, r);
    }
    // The box is shown outside the lock: the desktop shows it on the main
    // thread, which may be waiting for the lock.
    PlatMessageBox(0, kDebugCaption, text, MB_OK);
    StopForError();
    return 0;
}

void ReleaseAllSoundChannels()
{
    // Let the last volume changes be heard before the buffers stop; the wait
    // comes before the lock is taken, so the shutdown's polls under the lock
    // go on meanwhile.
    SoundThreadSleep(20, false);
    EngineLockGuard guard;
    if (g_pSoundRoot != nullptr) ReleaseTree(g_pSoundRoot->mFirstChild);
}

int32_t CreateSilentRootSound()
{
    ObjectNode* node = nullptr;
    SoundChannel* ch = nullptr;
    {
        EngineLockGuard guard;
        if (g_pSoundRoot != nullptr) node = CreateObjectNode(g_pSoundRoot, "ROOT", 0, kKeepAliveOrderKey);
        if (node != nullptr) ch = NewSoundChannel(node);
        if (ch == nullptr) return -1;
        std::strcpy(ch->mFileName, " ");
        ch->mDecoderKind = 2;
    }
    PostSoundRequest(node, SOUND_REQ_SET_VOLUME, 2);
    PostSoundRequest(node, SOUND_REQ_LOAD, 0, ch->mFileName);
    PostSoundRequest(node, SOUND_REQ_PLAY, 0);
    return 0;
}
