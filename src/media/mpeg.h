// MPEG movies in a child window over the main window, played by the platform
// through a filter graph (g_nMovieBackend 1) or the MCI device (0).
#pragma once

#include <cstdint>

#include "include/command_args.h"
#include "platform/window.h"

struct PlatFilterGraph;

// The one movie.
struct MpegPlayback {
    char mPath[kArgTextSize];  // the file (lower-case, "\" separators), relative to the game folder; "" when closed
    int32_t mX;                // position and size in game coordinates
    int32_t mY;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mVolume;           // 0..256
};
extern MpegPlayback g_mpegMovie;
extern uint8_t g_bMpegPlaying;   // the movie is shown: the frame tick draws nothing
extern int32_t g_nMciOpen;       // 1 after a successful MCI open
// The graph with all its faces (media control, events, video window, audio);
// null when released.
extern PlatFilterGraph* g_pMpegGraph;

// The message the graph posts to the main window when an event waits.
constexpr uint32_t kMpegGraphNotify = WM_APP + 1;
// The longest UTF-16 path the graph takes, terminator included.
constexpr int32_t kMpegWidePathUnits = 521;

void SetMpegMoviePath(const char* name);
// 0, -1 (empty path) or -2 (any failure of the graph).
int32_t DShowOpenAndPlay(PlatWnd owner, const char16_t* path, int32_t x, int32_t y, int32_t w, int32_t h,
                         int32_t volume);
void DShowRelease();
void DShowStop();
int32_t DShowMoveWindow(int32_t x, int32_t y, int32_t w, int32_t h);
void DShowSetVolume(int32_t volume);
// 1 when the movie ended (or stopped on an error) and the graph was released.
int32_t DShowPumpEvents();
// The graph's volume in 1/100 dB for a volume 0..256.
int32_t DShowVolumeOf(int32_t volume);
// 1 open and playing, 0 failed.
int32_t MciOpenAndPlay(PlatWnd owner, const char* path, int32_t x, int32_t y, int32_t w, int32_t h);
void MciCloseMovie();
void MciStopMovie();
void MciSetVolume(int32_t volume);
void MciMoveWindow(int32_t x, int32_t y, int32_t w, int32_t h);

// The window procedure's share: the graph's notify message and MM_MCINOTIFY.
void OnMpegGraphNotify();
void OnMciNotify(uint64_t wParam);
// The main window's client area changed: the Flash window and the MPEG movie
// follow with the scale factors of the new size.
void RescaleEmbeddedWindows(double sx, double sy);

// Ids idW and idH of the running command apply their operators to the
// movie's width and height; without them, when fileGiven, the main window's
// width and height are taken.
void ApplyMpegSizeArgs(int32_t idW, int32_t idH, bool fileGiven);
