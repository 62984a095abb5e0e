// The project settings "kvbin\kvcfg.kbn".
#include <cstdlib>
#include <cstring>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/project_config.h"
#include "include/safe_math.h"
#include "shell/messages.h"
#include "vm/project_files.h"

// Reads the project settings from a fixed 78-byte header followed by a title, checks them and
// spreads them over the globals. LoadProjectConfig fetches the file, lets ParseProjectConfig work
// on the bytes and frees them. The parser fills a local record and publishes it only after the
// last check, except for the main window's fields, which are set earlier. The result is 0 on
// success, -1 for an unreadable or short file and 1 for a refused value.
ProjectConfig g_projectConfig;
uint8_t g_abImageExtOrder[8] = {1, 2, 3, 4, 5, 6, 0, 0};
uint8_t g_abSoundExtOrder[4] = {1, 2, 0, 0};
uint8_t g_bDebugMode = 0;
int32_t g_nSoundMode = 0;
uint8_t g_bResizableFrame = 0;
uint8_t g_bFramedWindow = 0;
uint8_t g_bLooseFirstUnpacked = 0;
uint8_t g_bLooseFirstPacked = 0;
char g_szTitle[kMaxTitleBytes + 1];
int32_t g_nFrameTexWidth = 0;
int32_t g_nFrameTexHeight = 0;
int32_t g_nDefaultGameWidth = 0;
int32_t g_nDefaultGameHeight = 0;

namespace {
constexpr const char kConfigFile[] = "kvbin\\kvcfg.kbn";
constexpr size_t kConfigFixedSize = 78;
}  // namespace

// Picks the smallest power of two from 256 to 2048 that holds n, and 4096 for anything larger: 100
// gives 256, 640 gives 1024.
int32_t FrameTextureSize(int32_t n)
{
    for (int32_t s = 256; s <= 2048; s *= 2) {
        if (s >= n) return s;
    }
    return 4096;
}

int32_t ParseProjectConfig(const uint8_t* d, size_t size)
{
    // This one check covers every fixed offset read below; the last field is the two-byte title
    // length at 76.
    if (size < kConfigFixedSize) {
        ReportError(104010, 1, kConfigFile);
        return -1;
    }
    ProjectConfig c;
    std::memset(&c, 0, sizeof c);
    c.mGameWidth = static_cast<int32_t>(ReadLe32(d + 16));
    c.mGameHeight = static_cast<int32_t>(ReadLe32(d + 20));
    c.mVisible = d[24];
    std::memcpy(c.mImageExtOrder, d + 28, 8);
    std::memcpy(c.mSoundExtOrder, d + 36, 4);
    uint32_t loop = ReadLe32(d + 40);
    c.mDebugMode = d[44];
    c.mSoundMode = d[48];
    c.mResizableFrame = d[52];
    c.mFramedWindow = d[56];
    c.mUnused60 = d[60];
    c.mLooseFirstUnpacked = d[64];
    c.mLooseFirstPacked = d[68];

    // Only 0 by 0 selects the default size. A single zero, such as 0 by 480, falls below the
    // minimum and is refused.
    if (!(c.mGameWidth == 0 && c.mGameHeight == 0)) {
        if (c.mGameWidth < 128 || c.mGameWidth > 8192 || c.mGameHeight < 16 || c.mGameHeight > 8192) {
            ReportErrorText(901020, 1);
            return 1;
        }
    } else {
        c.mGameWidth = g_nDefaultGameWidth;
        c.mGameHeight = g_nDefaultGameHeight;
    }
    // The main window's size and visibility are stored before the other checks.
    if (GameWindow* w = g_apWindows[0]) {
        w->mGameWidth = c.mGameWidth;
        w->mGameHeight = c.mGameHeight;
        w->mVisible = static_cast<int8_t>(c.mVisible);
    }
    // The title is taken within its length field and the file, up to its first zero.
    size_t titleLen = ReadLe16(d + 76);
    // A length field larger than the rest of the file is cut, so neither the search nor the copy
    // reads past the end.
    if (titleLen > size - kConfigFixedSize) titleLen = size - kConfigFixedSize;
    const void* z = std::memchr(d + kConfigFixedSize, 0, titleLen);
    if (z) titleLen = static_cast<size_t>(static_cast<const uint8_t*>(z) - (d + kConfigFixedSize));
    if (titleLen > kMaxTitleBytes) {
        ReportErrorText(901000, 1);
        return 1;
    }
    // Checked at full 32-bit width before it is narrowed to a byte; otherwise 256 would turn into
    // 0 and pass.
    if (loop > 1) {
        ReportErrorText(901020, 1);
        return 1;
    }
    c.mGameThreadMode = static_cast<uint8_t>(loop);
    std::memcpy(c.mTitle, d + kConfigFixedSize, titleLen);
    c.mTitle[titleLen] = '\0';
    if (titleLen == 0) std::strcpy(c.mTitle, " ");

    g_projectConfig = c;
    std::memcpy(g_abImageExtOrder, c.mImageExtOrder, 8);
    std::memcpy(g_abSoundExtOrder, c.mSoundExtOrder, 4);
    g_bGameThreadMode = c.mGameThreadMode;
    g_bDebugMode = c.mDebugMode;
    g_nSoundMode = c.mSoundMode;
    g_bResizableFrame = c.mResizableFrame;
    g_bFramedWindow = c.mFramedWindow;
    g_bLooseFirstUnpacked = c.mLooseFirstUnpacked;
    g_bLooseFirstPacked = c.mLooseFirstPacked;
    std::memcpy(g_szTitle, c.mTitle, sizeof g_szTitle);
    // A texture size that is already set is kept; only a zero one is derived from the game size.
    if (g_nFrameTexWidth == 0) g_nFrameTexWidth = FrameTextureSize(c.mGameWidth);
    if (g_nFrameTexHeight == 0) g_nFrameTexHeight = FrameTextureSize(c.mGameHeight);
    return 0;
}

int32_t LoadProjectConfig()
{
    uint8_t* data;
    size_t size;
    if (ReadProjectFile(kConfigFile, &data, &size, false) != 0) return -1;
    int32_t r = ParseProjectConfig(data, size);
    std::free(data);
    return r;
}
