// Flash movies in the child window "kv_fls", hosted by the ActiveX host of
// "atl.dll" from the system folder. No such host exists on this platform:
// the engine then takes its "host missing" road.
#pragma once

#include <cstdint>

#include "include/command_args.h"
#include "platform/window.h"

// An interface id.
struct FlashGuid {
    uint32_t mData1;
    uint16_t mData2;
    uint16_t mData3;
    uint8_t mData4[8];
};
constexpr FlashGuid kIidShockwaveFlash = {0xD27CDB6Cu, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline bool SameGuid(const FlashGuid& a, const FlashGuid& b)
{
    if (a.mData1 != b.mData1 || a.mData2 != b.mData2 || a.mData3 != b.mData3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.mData4[i] != b.mData4[i]) return false;
    return true;
}

// The control object as the host hands it out (results: 0 success, negative
// failure; texts UTF-16).
struct FlashUnknown {
    virtual int32_t QueryInterface(const FlashGuid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};
// The calls the engine makes of the Flash Player control.
struct ShockwaveFlash : FlashUnknown {
    virtual int32_t PutMovie(const char16_t* path) = 0;
    virtual int32_t GetTotalFrames(int32_t* frames) = 0;
    virtual int32_t Play() = 0;
    virtual int32_t CurrentFrame(int32_t* frame) = 0;
    // *playing: -1 (true) or 0.
    virtual int32_t GetPlaying(int16_t* playing) = 0;
    // *value: a text allocated with malloc that the caller frees, or null.
    virtual int32_t GetVariable(const char16_t* name, char16_t** value) = 0;
};

// The host's three entries.
using AtlAxWinInitFn = int32_t (*)();
using AtlAxCreateControlFn = int32_t (*)(const char16_t* name, PlatWnd window, void* stream, FlashUnknown** container);
using AtlAxGetControlFn = int32_t (*)(PlatWnd window, FlashUnknown** control);

// The one movie.
struct FlashPlayback {
    PlatWnd mWindow;             // "kv_fls", or kNullWnd
    uint8_t mOpen;               // 1 after a successful open command
    int32_t mTotalFrames;        // 0 when the load failed
    int32_t mUserValue;
    int32_t mX, mY, mWidth, mHeight;  // game coordinates
    char mFileName[kArgTextSize];     // lower-case, "\" separators
    ShockwaveFlash* mControl;
    int32_t mUseCount;           // 1 while the control is held
};
extern FlashPlayback g_flashMovie;

// The longest UTF-16 texts handed to the control, terminator included.
constexpr int32_t kFlashWideUnits = 261;

// Binds the host on first use, creates the control in the window, loads and
// plays the movie: the total frames, or 0 on any failure.
int32_t FlashLoadMovie(PlatWnd window, const char16_t* path);
void FlashRelease();
int32_t FlashCurrentFrame();
int32_t FlashIsPlaying();
int32_t FlashQueryRootVariable(const char* name);
// Destroys the Flash window when there is one.
void DestroyFlashWindow();
// Forgets the bound host (tests).
void ResetFlashHost();
