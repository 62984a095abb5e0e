// Movies played by the platform over a window: one player with two faces.
//
// The filter-graph face builds a graph for a file, shows its video in a child
// window of an owner, runs and stops it and reports its end as events that a
// notify message announces. The MCI face opens the "MPEGVideo" device on a
// file under an alias, puts its picture into a rectangle of a parent window
// and posts MM_MCINOTIFY when a play with notify ends. Paths are engine paths
// (CP932 or UTF-16, relative to the current folder).
//
// gtk: GStreamer's playbin with gtksink; the video is a child window of the
// owner (an area in its overlay). headless: nothing is decoded; the player
// opens only existing files, logs every call, counts its position on the
// clock and ends at a settable duration when a message pump looks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

// ---- the filter-graph face -----------------------------------------------------

// Results: 0 success, negative failure (E_FAIL, E_ABORT: no event waiting).
constexpr int32_t kPlatHrOk = 0;
constexpr int32_t kPlatHrFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kPlatHrAbort = static_cast<int32_t>(0x80004004u);

// Event codes.
constexpr int32_t EC_COMPLETE = 0x01;
constexpr int32_t EC_USERABORT = 0x02;
constexpr int32_t EC_ERRORABORT = 0x03;

struct PlatFilterGraph;

// CoCreateInstance of a filter graph: null on failure.
PlatFilterGraph* PlatCreateFilterGraph();
// Releases every face of the graph (its window goes with it).
void PlatReleaseFilterGraph(PlatFilterGraph* graph);
// RenderFile: builds the graph that plays the file.
int32_t PlatGraphRenderFile(PlatFilterGraph* graph, const char16_t* path);
// The video window: owner, style, position and size in the owner's client
// area, visibility, foreground, and the window that gets its mouse messages.
int32_t PlatGraphSetOwner(PlatFilterGraph* graph, PlatWnd owner);
int32_t PlatGraphSetWindowStyle(PlatFilterGraph* graph, uint32_t style);
int32_t PlatGraphSetWindowPosition(PlatFilterGraph* graph, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t PlatGraphSetWidth(PlatFilterGraph* graph, int32_t width);
int32_t PlatGraphSetHeight(PlatFilterGraph* graph, int32_t height);
int32_t PlatGraphSetVisible(PlatFilterGraph* graph, bool visible);
int32_t PlatGraphSetWindowForeground(PlatFilterGraph* graph, bool focus);
int32_t PlatGraphSetMessageDrain(PlatFilterGraph* graph, PlatWnd drain);
// Events: the notify message is posted to the window whenever an event is
// queued; GetEvent takes the oldest (kPlatHrAbort when none waits).
int32_t PlatGraphSetNotifyWindow(PlatFilterGraph* graph, PlatWnd window, uint32_t message, int64_t param);
int32_t PlatGraphGetEvent(PlatFilterGraph* graph, int32_t* code, int64_t* param1, int64_t* param2,
                          uint32_t timeoutMs);
int32_t PlatGraphFreeEventParams(PlatFilterGraph* graph, int32_t code, int64_t param1, int64_t param2);
int32_t PlatGraphRun(PlatFilterGraph* graph);
int32_t PlatGraphStop(PlatFilterGraph* graph);
// Volume in 1/100 dB (-10000 silent .. 0 full).
int32_t PlatGraphSetVolume(PlatFilterGraph* graph, int32_t hundredthsDb);

// ---- the MCI face -----------------------------------------------------------------

constexpr uint32_t MM_MCINOTIFY = 0x03B9;
constexpr uint64_t MCI_NOTIFY_SUCCESSFUL = 0x0001;
constexpr uint64_t MCI_NOTIFY_SUPERSEDED = 0x0002;
constexpr uint64_t MCI_NOTIFY_ABORTED = 0x0004;
constexpr uint64_t MCI_NOTIFY_FAILURE = 0x0008;

constexpr uint32_t MCI_OPEN = 0x0803;
constexpr uint32_t MCI_CLOSE = 0x0804;
constexpr uint32_t MCI_PLAY = 0x0806;
constexpr uint32_t MCI_STOP = 0x0808;
constexpr uint32_t MCI_PUT = 0x0842;

constexpr uint32_t MCI_NOTIFY = 0x00000001;
constexpr uint32_t MCI_WAIT = 0x00000002;
constexpr uint32_t MCI_OPEN_ELEMENT = 0x00000200;
constexpr uint32_t MCI_OPEN_ALIAS = 0x00000400;
constexpr uint32_t MCI_OPEN_TYPE = 0x00002000;
constexpr uint32_t MCI_ANIM_OPEN_WS = 0x00010000;
constexpr uint32_t MCI_ANIM_OPEN_PARENT = 0x00020000;
constexpr uint32_t MCI_ANIM_RECT = 0x00010000;
constexpr uint32_t MCI_ANIM_PUT_DESTINATION = 0x00040000;

// Errors (0 is success; the engine only tells them from 0).
constexpr uint32_t MCIERR_INVALID_DEVICE_ID = 257;
constexpr uint32_t MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr uint32_t MCIERR_INVALID_DEVICE_NAME = 263;
constexpr uint32_t MCIERR_DEVICE_OPEN = 265;
constexpr uint32_t MCIERR_DRIVER_INTERNAL = 272;
constexpr uint32_t MCIERR_MISSING_PARAMETER = 273;
constexpr uint32_t MCIERR_FILE_NOT_FOUND = 275;

struct PlatMciOpenParms {
    PlatWnd mCallback = kNullWnd;
    uint32_t mDeviceId = 0;            // set by MCI_OPEN
    const char* mDeviceType = nullptr;
    const char* mElement = nullptr;    // the file (engine path, CP932)
    const char* mAlias = nullptr;
    uint32_t mStyle = 0;
    PlatWnd mParent = kNullWnd;
};
struct PlatMciRectParms {
    PlatWnd mCallback = kNullWnd;
    int32_t mLeft = 0, mTop = 0, mRight = 0, mBottom = 0;
};
struct PlatMciPlayParms {
    PlatWnd mCallback = kNullWnd;
    uint32_t mFrom = 0, mTo = 0;
};

// mciSendCommand: MCI_OPEN (PlatMciOpenParms), MCI_PUT (PlatMciRectParms),
// MCI_PLAY (PlatMciPlayParms), MCI_STOP and MCI_CLOSE. 0 or an MCIERR_ code.
uint32_t PlatMciSendCommand(uint32_t deviceId, uint32_t message, uint32_t flags, void* params);
// mciSendString: "setaudio ALIAS volume to N" (0..1000), "stop ALIAS",
// "close ALIAS"; the callback gets the notices of a "notify" string.
uint32_t PlatMciSendString(const char* command, char* result, uint32_t resultBytes, PlatWnd callback);

// ---- tests and batch runs -------------------------------------------------------

// What the player of the last graph or device that is still open shows.
struct PlatMovieState {
    bool mOpen = false;
    bool mMci = false;               // opened by the MCI face
    std::string mRealPath;           // the file (UTF-8)
    PlatWnd mOwner = kNullWnd;
    PlatWnd mVideoWindow = kNullWnd; // the child window that shows the picture
    int32_t mX = 0, mY = 0, mWidth = 0, mHeight = 0;
    bool mVisible = false;
    bool mRunning = false;
    double mVolume = 1.0;            // linear, 0..1
    uint32_t mPositionMs = 0;
};
bool PlatGetMovieState(PlatMovieState* state);
// Headless: how long a movie plays (initially 3000 ms).
void PlatSetMovieDuration(uint32_t ms);
// Headless: makes the next render (RenderFile, or the MCI open) or run fail.
enum class PlatMovieFailure : int32_t { None = 0, Render = 1, Run = 2, MciOpen = 3 };
void PlatInjectMovieFailure(PlatMovieFailure failure);
// Headless: the playing movie meets a decoding error at the next pump.
void PlatInjectMovieError();
// Serves the players' ends and errors (the message pump calls it).
void PlatPumpMovies();
