// MPEG movies: commands 70 to 72, the filter-graph road and the MCI road,
// and what the window procedure asks of them.
#include "media/mpeg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/script_variable.h"
#include "media/flash.h"
#include "media/movie_names.h"
#include "platform/desktop.h"
#include "platform/movie.h"
#include "platform/text.h"
#include "shell/messages.h"
#include "windows/screen_modes.h"

// The closed state: no path, and volume 256, which is full volume on both roads (0 in
// DShowVolumeOf, 1000 in MciSetVolume).
MpegPlayback g_mpegMovie = {{}, 0, 0, 0, 0, 256};
uint8_t g_bMpegPlaying = 0;
int32_t g_nMciOpen = 0;
PlatFilterGraph* g_pMpegGraph = nullptr;

namespace {

// The stop and close command strings below spell this alias out, so they must change together with
// it.
constexpr const char kMciAlias[] = "kvmcimovie";
constexpr uint32_t kMovieWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// The id of the open MCI device. 0 means none, and MciMoveWindow then does nothing.
uint32_t g_nMciDevice = 0;

PlatWnd MainHwnd() { return g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : kNullWnd; }

// The display rectangle the MCI road places movies in: the scaled game image,
// or in scaling mode 2 the largest rectangle of the game's aspect inside the
// client area.
void MciDisplayRect(int32_t* dw, int32_t* dh, int32_t* ox, int32_t* oy)
{
    *dw = g_nDisplayWidth;
    *dh = g_nDisplayHeight;
    *ox = g_nDisplayOffsetX;
    *oy = g_nDisplayOffsetY;
    if (g_nScalingMode != 2) return;
    const int64_t W = MovieGameWidth(), H = MovieGameHeight();
    const int64_t cw = g_nClientWidth, ch = g_nClientHeight;
    // The client area is relatively taller than the game, so the width limits. A client of 1000 x
    // 1000 and a game of 800 x 600: 1000 > 750, giving 1000 x 750 with 125 above. A client of 1920
    // x 1080 takes the other branch: 1440 x 1080 with 240 at the left. The divisor 1 keeps a
    // missing main window from dividing by zero.
    if (ch > cw * H / (W != 0 ? W : 1)) {
        *dw = static_cast<int32_t>(cw);
        *dh = W != 0 ? static_cast<int32_t>(cw * H / W) : *dw;
    } else {
        *dh = static_cast<int32_t>(ch);
        *dw = H != 0 ? static_cast<int32_t>(ch * W / H) : *dh;
    }
    *ox = static_cast<int32_t>((cw - *dw) / 2);
    *oy = static_cast<int32_t>((ch - *dh) / 2);
}

// Casting a double outside the int32 range is undefined, so such values go to the nearer limit.
// NaN fails the range test and also v > 0, and becomes INT32_MIN.
int32_t TruncToInt32(double v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(v);
}

// Plays the movie of the path with the filter graph: 0 or -1 after the report.
int32_t PlayWithGraph()
{
    const MpegPlayback& m = g_mpegMovie;
    // Zero-filled, so an empty movie path skips the conversion and reaches DShowOpenAndPlay as an
    // empty text. That call answers -1, which has its own report below.
    char16_t wide[kMpegWidePathUnits] = {};
    int32_t r = -1;
    // A path too long for the graph fails as a file the graph cannot open.
    if (m.mPath[0] != '\0' && PlatSjisToUtf16(m.mPath, wide, kMpegWidePathUnits) == 0) {
        r = -2;
    } else {
        const int32_t W = MovieGameWidth(), H = MovieGameHeight();
        // Factors from game to display pixels: a display width of 1280 for a game width of 640
        // gives 2.0, so mX 100 lands 200 pixels right of the display offset. Without a game size
        // the factor is 1.
        const double sx = W != 0 ? static_cast<double>(g_nDisplayWidth) / W : 1.0;
        const double sy = H != 0 ? static_cast<double>(g_nDisplayHeight) / H : 1.0;
        const int32_t left = TruncToInt32(g_nDisplayOffsetX + m.mX * sx);
        const int32_t top = TruncToInt32(g_nDisplayOffsetY + m.mY * sy);
        r = DShowOpenAndPlay(MainHwnd(), wide, left, top, ScaleMovieSide(m.mWidth, g_nDisplayWidth, W),
                             ScaleMovieSide(m.mHeight, g_nDisplayHeight, H), m.mVolume);
    }
    if (r == -1) {
        ReportScriptErrorText(101510, 0);
        return -1;
    }
    if (r == -2) {
        ReportScriptErrorText(101520, 0);
        return -1;
    }
    // Set only once the graph runs; OnMpegGraphNotify clears it when the movie ends.
    g_bMpegPlaying = 1;
    return 0;
}

void PlayWithMci()
{
    const MpegPlayback& m = g_mpegMovie;
    int32_t dw, dh, ox, oy;
    MciDisplayRect(&dw, &dh, &ox, &oy);
    g_nMciOpen = MciOpenAndPlay(MainHwnd(), m.mPath, ox + m.mX, oy + m.mY,
                                ScaleMovieSide(m.mWidth, dw, MovieGameWidth()),
                                ScaleMovieSide(m.mHeight, dh, MovieGameHeight()));
    // The volume command addresses the movie by its alias, which exists only after the open, so it
    // has to follow MciOpenAndPlay.
    MciSetVolume(m.mVolume);
    // A movie that did not open is not shown: nothing would ever end it.
    g_bMpegPlaying = g_nMciOpen != 0 ? 1 : 0;
}

}  // namespace

void SetMpegMoviePath(const char* name)
{
    // A name longer than the field is cut and still terminated; null stores an empty path.
    std::snprintf(g_mpegMovie.mPath, sizeof g_mpegMovie.mPath, "%s", name != nullptr ? name : "");
}

void ApplyMpegSizeArgs(int32_t idW, int32_t idH, bool fileGiven)
{
    // A side whose id is absent keeps its old value unless a file was given. CmdTheoraPlay calls
    // this too, so that command also changes the state of the MPEG movie.
    MpegPlayback& m = g_mpegMovie;
    if (ArgPresent(idW)) m.mWidth = ApplyMovieArgOp(idW, m.mWidth);
    else if (fileGiven) m.mWidth = MovieGameWidth();
    if (ArgPresent(idH)) m.mHeight = ApplyMovieArgOp(idH, m.mHeight);
    else if (fileGiven) m.mHeight = MovieGameHeight();
}

// ---- the filter graph -------------------------------------------------------------

int32_t DShowVolumeOf(int32_t volume)
{
    // The logarithm has no value at 0, so silence is set directly to the lowest volume.
    if (volume <= 0) return -10000;
    // 256 gives 0, 128 gives -1204 and 1 gives -9632. Values above 256 would come out positive and
    // are held at 0 by the next line.
    const double db = std::trunc(4000.0 * std::log10(volume / 256.0));
    return db < -10000.0 ? -10000 : db > 0.0 ? 0 : static_cast<int32_t>(db);
}

void DShowSetVolume(int32_t volume)
{
    // Without a graph nothing happens here, but CmdMpegPlay has stored the volume and
    // PlayWithGraph hands it to the next graph.
    if (g_pMpegGraph != nullptr) PlatGraphSetVolume(g_pMpegGraph, DShowVolumeOf(volume));
}

int32_t DShowMoveWindow(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // DShowOpenAndPlay takes -1 as a failed open, while RescaleEmbeddedWindows ignores it.
    if (g_pMpegGraph == nullptr || PlatGraphSetWindowPosition(g_pMpegGraph, x, y, w, h) < 0) return -1;
    PlatGraphSetWidth(g_pMpegGraph, w);
    PlatGraphSetHeight(g_pMpegGraph, h);
    return 0;
}

void DShowRelease()
{
    if (g_pMpegGraph == nullptr) return;
    // The notify window is taken away first, so that the stopping graph posts no further events to
    // it. The graph must still exist for each of these calls, so its release comes last. Clearing
    // the pointer makes a second call harmless.
    PlatGraphSetNotifyWindow(g_pMpegGraph, kNullWnd, 0, 0);
    PlatGraphStop(g_pMpegGraph);
    PlatGraphSetVisible(g_pMpegGraph, false);
    PlatGraphSetMessageDrain(g_pMpegGraph, kNullWnd);
    PlatReleaseFilterGraph(g_pMpegGraph);
    g_pMpegGraph = nullptr;
}

void DShowStop()
{
    // Stops without releasing: the graph stays until the next open or CmdMpegClose calls
    // DShowRelease.
    if (g_pMpegGraph != nullptr) PlatGraphStop(g_pMpegGraph);
}

int32_t DShowOpenAndPlay(PlatWnd owner, const char16_t* path, int32_t x, int32_t y, int32_t w, int32_t h,
                         int32_t volume)
{
    // Tested before the release below, so an empty path leaves an existing graph untouched.
    if (path == nullptr || path[0] == u'\0') return -1;
    DShowRelease();
    g_pMpegGraph = PlatCreateFilterGraph();
    // On this and the later failures the graph stays in g_pMpegGraph; the next DShowRelease
    // disposes of it.
    if (g_pMpegGraph == nullptr || PlatGraphRenderFile(g_pMpegGraph, path) < 0) return -2;
    // Owner, child style and place are set while the window is not yet shown; otherwise it could
    // appear briefly as a window of its own, outside the main window.
    if (PlatGraphSetOwner(g_pMpegGraph, owner) < 0 || PlatGraphSetWindowStyle(g_pMpegGraph, kMovieWindowStyle) < 0 ||
        DShowMoveWindow(x, y, w, h) != 0)
        return -2;
    PlatGraphSetVisible(g_pMpegGraph, true);
    PlatGraphSetWindowForeground(g_pMpegGraph, true);
    // Hooked up before the run, so that the window hears of events from the start of play.
    PlatGraphSetNotifyWindow(g_pMpegGraph, owner, kMpegGraphNotify, 0);
    DShowSetVolume(volume);
    return PlatGraphRun(g_pMpegGraph) < 0 ? -2 : 0;
}

int32_t DShowPumpEvents()
{
    if (g_pMpegGraph == nullptr) return 0;
    int32_t code = 0;
    int64_t p1 = 0, p2 = 0;
    // The wait time of 0 makes this return at once when no event is queued, so the window
    // procedure is not held up.
    if (PlatGraphGetEvent(g_pMpegGraph, &code, &p1, &p2, 0) < 0) return 0;
    for (;;) {
        // Each fetched event may own its parameters, so they are freed before the code is looked
        // at, while the graph still exists.
        PlatGraphFreeEventParams(g_pMpegGraph, code, p1, p2);
        // An error ends the movie as an abort does.
        if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) {
            // The graph is gone after this, so the loop must be left at once; events still queued
            // are dropped with it.
            DShowRelease();
            return 1;
        }
        // One notify message can stand for several events, so the queue is read until it is empty.
        if (PlatGraphGetEvent(g_pMpegGraph, &code, &p1, &p2, 0) < 0) return 0;
    }
}

// ---- MCI ----------------------------------------------------------------------------

int32_t MciOpenAndPlay(PlatWnd owner, const char* path, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The alias can name one open device at a time, so the previous movie has to be closed before
    // the same alias is opened again. This also sets g_nMciDevice to 0, which is what remains if
    // the open below fails.
    MciCloseMovie();
    PlatMciOpenParms open;
    open.mCallback = owner;
    open.mDeviceType = "MPEGVideo";
    open.mElement = path;
    open.mAlias = kMciAlias;
    open.mStyle = kMovieWindowStyle;
    open.mParent = owner;
    if (PlatMciSendCommand(0, MCI_OPEN,
                           MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS | MCI_ANIM_OPEN_PARENT | MCI_ANIM_OPEN_WS,
                           &open) != 0)
        return 0;
    // Stored before the move, since MciMoveWindow addresses the device through it.
    g_nMciDevice = open.mDeviceId;
    MciMoveWindow(x, y, w, h);
    PlatMciPlayParms play;
    // With MCI_NOTIFY the play command returns at once, and the end of the movie is posted to this
    // window, where OnMciNotify takes it up.
    play.mCallback = owner;
    PlatMciSendCommand(g_nMciDevice, MCI_PLAY, MCI_NOTIFY, &play);
    return 1;
}

void MciMoveWindow(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (g_nMciDevice == 0) return;
    PlatMciRectParms rect;
    rect.mLeft = x;
    rect.mTop = y;
    rect.mRight = static_cast<int32_t>(static_cast<int64_t>(x) + w);
    rect.mBottom = static_cast<int32_t>(static_cast<int64_t>(y) + h);
    PlatMciSendCommand(g_nMciDevice, MCI_PUT, MCI_ANIM_RECT | MCI_ANIM_PUT_DESTINATION, &rect);
}

void MciSetVolume(int32_t volume)
{
    char command[64];
    // Maps 0..256 to the 0..1000 of MCI: 128 becomes 500.
    std::snprintf(command, sizeof command, "setaudio %s volume to %d", kMciAlias,
                  static_cast<int32_t>(static_cast<int64_t>(volume) * 1000 / 256));
    PlatMciSendString(command, nullptr, 0, kNullWnd);
}

void MciStopMovie() { PlatMciSendString("stop kvmcimovie", nullptr, 0, kNullWnd); }

void MciCloseMovie()
{
    // Both results are ignored, so this may be called with nothing open. g_nMciOpen is left alone;
    // CmdMpegClose and the next PlayWithMci set it.
    PlatMciSendString("stop kvmcimovie", nullptr, 0, kNullWnd);
    PlatMciSendString("close kvmcimovie", nullptr, 0, kNullWnd);
    g_nMciDevice = 0;
}

// ---- the window procedure's share ---------------------------------------------------

void OnMpegGraphNotify()
{
    // A result of 0 means the queue held no ending event, so the movie still counts as playing.
    if (DShowPumpEvents() == 1) g_bMpegPlaying = 0;
}

void OnMciNotify(uint64_t wParam)
{
    // A failure ends the movie as its successful end does.
    if (g_nMciOpen != 0 && (wParam == MCI_NOTIFY_SUCCESSFUL || wParam == MCI_NOTIFY_FAILURE)) g_bMpegPlaying = 0;
}

void RescaleEmbeddedWindows(double sx, double sy)
{
    const int32_t W = MovieGameWidth(), H = MovieGameHeight();
    // The margins that center the display in the client area: a client width of 1920 and a display
    // width of 1440 give 240.
    const double halfX = (g_nClientWidth - g_nDisplayWidth) / 2.0, halfY = (g_nClientHeight - g_nDisplayHeight) / 2.0;
    auto scaled = [](int32_t side, int32_t display, int32_t game) {
        // Works like ScaleMovieSide, but in double and with the result held to the int32 range.
        return game != 0 ? TruncToInt32(static_cast<double>(side) * display / game) : side;
    };
    // The Flash window is moved whether or not an MPEG movie plays, so it comes before the early
    // return below.
    if (PlatIsWindow(g_flashMovie.mWindow)) {
        const FlashPlayback& f = g_flashMovie;
        PlatSetWindowPos(f.mWindow, TruncToInt32(sx * f.mX + halfX), TruncToInt32(sy * f.mY + halfY),
                         scaled(f.mWidth, g_nDisplayWidth, W), scaled(f.mHeight, g_nDisplayHeight, H));
    }
    if (g_bMpegPlaying == 0) return;
    const MpegPlayback& m = g_mpegMovie;
    if (g_nMovieBackend != 0) {
        DShowMoveWindow(TruncToInt32(sx * m.mX + halfX), TruncToInt32(sy * m.mY + halfY),
                        scaled(m.mWidth, g_nDisplayWidth, W), scaled(m.mHeight, g_nDisplayHeight, H));
        return;
    }
    // The MCI road works out its own rectangle again from the new client size; sx and sy are not
    // used for it.
    int32_t dw, dh, ox, oy;
    MciDisplayRect(&dw, &dh, &ox, &oy);
    MciMoveWindow(ox + m.mX, oy + m.mY, ScaleMovieSide(m.mWidth, dw, W), ScaleMovieSide(m.mHeight, dh, H));
}

// ---- commands -------------------------------------------------------------------------

int32_t CmdMpegPlay()
{
    if (FetchCommandArgs(70) != 0) return -1;
    MpegPlayback& m = g_mpegMovie;
    // One command can place, name, adjust and start a movie, in that order. The geometry comes
    // first, so it stays changed even when the file below does not open.
    FetchMovieGeometry(&m.mX, &m.mY, &m.mWidth, &m.mHeight);
    if (ArgPresent(0)) {
        std::string name = ArgStr(0);
        NormalizeMovieName(name.data());
        // A file that does not open ends the command quietly with 0: the old path, the volume and
        // the play state stay as they were.
        if (!MovieFileOpens(name.c_str())) return 0;
        SetMpegMoviePath(name.c_str());
        g_bMpegPlaying = 0;
    }
    if (ArgPresent(6)) {
        m.mVolume = static_cast<int32_t>(ArgInt(6));
        if (g_nMovieBackend != 0) DShowSetVolume(m.mVolume);
        else MciSetVolume(m.mVolume);
    }
    if (!ArgPresent(1)) return 0;
    // 0 stops, 1 plays the stored path, and other values do nothing.
    const int64_t play = ArgInt(1);
    if (play == 0) {
        if (g_nMovieBackend != 0) DShowStop();
        else MciStopMovie();
        g_bMpegPlaying = 0;
        return 0;
    }
    if (play != 1) return 0;
    // A failed graph returns -1 from the command. On the MCI road a failure shows only as
    // g_bMpegPlaying staying 0.
    if (g_nMovieBackend != 0) return PlayWithGraph();
    PlayWithMci();
    return 0;
}

int32_t CmdMpegClose()
{
    if (FetchCommandArgs(71) != 0) return -1;
    if (g_nMovieBackend != 0) DShowRelease();
    else MciCloseMovie();
    // Returns to the initial path, volume and flags but keeps position and size, so the operators
    // of a later command work on the last geometry.
    g_mpegMovie.mPath[0] = '\0';
    g_bMpegPlaying = 0;
    g_mpegMovie.mVolume = 256;
    g_nMciOpen = 0;
    return 0;
}

int32_t CmdMpegQuery()
{
    if (FetchCommandArgs(72) != 0) return -1;
    const int32_t out = ArgSlot(7);
    // Slot 0 means the command names no variable to receive an answer.
    if (out == 0) return 0;
    const int32_t id = g_argVarId[out];
    const int64_t index = g_argVarIndex[out];
    const MpegPlayback& m = g_mpegMovie;
    // One value is answered per command: the lowest id present wins, even when several are given.
    if (ArgPresent(0)) SetVarInt(id, index, g_bMpegPlaying);
    else if (ArgPresent(1)) SetVarInt(id, index, m.mX);
    else if (ArgPresent(2)) SetVarInt(id, index, m.mY);
    else if (ArgPresent(3)) SetVarInt(id, index, m.mWidth);
    else if (ArgPresent(4)) SetVarInt(id, index, m.mHeight);
    else if (ArgPresent(5)) SetVarInt(id, index, m.mVolume);
    else if (ArgPresent(6)) SetVarInt(id, index, MpegKindOfFile(ArgStr(6)));
    return 0;
}
