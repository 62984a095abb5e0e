// The project settings of "kvbin\kvcfg.kbn" and the globals they set.
#pragma once

#include <cstddef>
#include <cstdint>

// Extension codes of the try orders.
enum ImageExtCode : uint8_t { kImgPng = 1, kImgBmp = 2, kImgJpg = 3, kImgGif = 4, kImgPsb = 5, kImgWebp = 6 };
enum SoundExtCode : uint8_t { kSndOgg = 1, kSndWav = 2 };

constexpr int32_t kMaxTitleBytes = 128;

struct ProjectConfig {
    int32_t mGameWidth;        // 0 and 0: the desktop size
    int32_t mGameHeight;
    uint8_t mVisible;          // the main window is shown
    uint8_t mImageExtOrder[8];
    uint8_t mSoundExtOrder[4];
    uint8_t mGameThreadMode;
    uint8_t mDebugMode;
    uint8_t mSoundMode;        // 0 off, 1 on, 2 required
    uint8_t mResizableFrame;
    uint8_t mFramedWindow;
    uint8_t mUnused60;
    uint8_t mLooseFirstUnpacked;
    uint8_t mLooseFirstPacked;
    char mTitle[kMaxTitleBytes + 1];
};

// The last settings read (all zero before).
extern ProjectConfig g_projectConfig;

// Globals set from the settings.
extern uint8_t g_abImageExtOrder[8];
extern uint8_t g_abSoundExtOrder[4];
extern uint8_t g_bDebugMode;
extern int32_t g_nSoundMode;
extern uint8_t g_bResizableFrame;
extern uint8_t g_bFramedWindow;
extern uint8_t g_bLooseFirstUnpacked;
extern uint8_t g_bLooseFirstPacked;
extern char g_szTitle[kMaxTitleBytes + 1];
extern int32_t g_nFrameTexWidth;
extern int32_t g_nFrameTexHeight;
// The size that width 0 and height 0 stand for (the desktop size found at start-up).
extern int32_t g_nDefaultGameWidth;
extern int32_t g_nDefaultGameHeight;

// 0 success, 1 refused (reported), -1 file missing or unreadable (reported).
int32_t LoadProjectConfig();
// The same over a file image already in memory.
int32_t ParseProjectConfig(const uint8_t* data, size_t size);
// Smallest of 256, 512, 1024, 2048 at least n, else 4096.
int32_t FrameTextureSize(int32_t n);
