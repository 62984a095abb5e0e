// The two faces of the movie player: the filter graph and the MCI device.
// Each owns one player of the back end and one child window for its picture;
// the faces keep the geometry, the events and the notices, the back end does
// the playing. Every call is logged.
#include "platform/movie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/common/internal.h"
#include "platform/common/movie_internal.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

struct GraphEvent {
    int32_t mCode = 0;
    int64_t mParam1 = 0, mParam2 = 0;
};

struct MovieCore {
    PlatMovieHandle mPlayer = kNoMoviePlayer;   // the back end's player (none before a render)
    const PlatMovieOps* mOps = nullptr;
    std::string mRealPath;
    bool mMci = false;
    PlatWnd mOwner = kNullWnd;
    PlatWnd mVideo = kNullWnd;
    uint32_t mStyle = WS_CHILD;
    int32_t mX = 0, mY = 0, mWidth = 0, mHeight = 0;
    bool mVisible = false;
    bool mRunning = false;
    double mVolume = 1.0;
    // The filter graph's events and notify window.
    std::deque<GraphEvent> mEvents;
    PlatWnd mNotifyWindow = kNullWnd;
    uint32_t mNotifyMessage = 0;
    int64_t mNotifyParam = 0;
    // The MCI device.
    uint32_t mDeviceId = 0;
    std::string mAlias;               // lower-case
    PlatWnd mPlayCallback = kNullWnd; // the window told when a play with notify ends
    bool mNotifyPending = false;
};

std::mutex g_mxMovies;
std::vector<MovieCore*> g_apCores;  // live faces, oldest first
uint32_t g_nNextDeviceId = 1;
uint32_t g_nMovieDuration = 3000;
int32_t g_nPendingFailure = 0;
bool g_bPendingError = false;

const PlatMovieOps* Ops() { return PlatIsHeadless() ? &g_platHeadlessMovieOps : &g_platGtkMovieOps; }

// Runs a back-end call on the main thread (at once with the headless back end).
template <typename F>
void OnMain(F fn)
{
    if (PlatIsHeadless()) {
        fn();
        return;
    }
    PlatRunOnMain([&fn]() -> int64_t {
        fn();
        return 0;
    });
}

// Runs fn on the main thread if the player is still open there: a player
// read by one thread may be closed by another (a movie's end is handled on
// the main thread) before the call gets to it. Handles are never given
// twice, so a player opened meanwhile is not taken for the closed one.
template <typename F>
void OnMainIfOpen(PlatMovieHandle player, F fn)
{
    OnMain([&] {
        {
            std::lock_guard<std::mutex> lk(g_mxMovies);
            if (std::none_of(g_apCores.begin(), g_apCores.end(),
                             [player](const MovieCore* c) { return c->mPlayer == player; }))
                return;
        }
        fn();
    });
}

std::string Lower(std::string s)
{
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

std::string HandleText(PlatWnd h) { return std::to_string(h & 0xFFFFFFFFu); }

// Opens the back end's player on an engine path: false when the file cannot
// be played.
bool OpenPlayer(MovieCore* c, const std::string& enginePath)
{
    const std::string real = PlatResolvePath(enginePath.c_str());
    PlatMovieHandle player = kNoMoviePlayer;
    const PlatMovieOps* ops = Ops();
    if (!PlatFileExists(enginePath.c_str())) return false;
    OnMain([&] { player = ops->Open(real); });
    if (player == kNoMoviePlayer) return false;
    std::lock_guard<std::mutex> lk(g_mxMovies);
    c->mPlayer = player;
    c->mOps = ops;
    c->mRealPath = real;
    return true;
}

// The child window that shows the picture, made once there is an owner.
void EnsureVideoWindow(MovieCore* c)
{
    if (c->mOwner == kNullWnd || PlatIsWindow(c->mVideo)) return;
    PlatWindowDesc desc;
    desc.mClassName = "kvMovieVideo";
    desc.mStyle = (c->mStyle | WS_CHILD) & ~WS_VISIBLE;
    desc.mX = c->mX;
    desc.mY = c->mY;
    desc.mClientWidth = c->mWidth;
    desc.mClientHeight = c->mHeight;
    desc.mParent = c->mOwner;
    c->mVideo = PlatCreateWindow(desc);
    if (c->mVideo != kNullWnd && c->mPlayer != kNoMoviePlayer) {
        PlatMovieHandle player = c->mPlayer;
        const PlatMovieOps* ops = c->mOps;
        PlatWnd video = c->mVideo;
        OnMain([&] { ops->Attach(player, video); });
    }
    if (c->mVisible) PlatShowWindow(c->mVideo, SW_SHOW);
}

void ClosePlayer(MovieCore* c)
{
    PlatMovieHandle player = kNoMoviePlayer;
    const PlatMovieOps* ops = nullptr;
    PlatWnd video = kNullWnd;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        player = c->mPlayer;
        ops = c->mOps;
        video = c->mVideo;
        c->mPlayer = kNoMoviePlayer;
        c->mVideo = kNullWnd;
        c->mRunning = false;
    }
    if (player != kNoMoviePlayer) OnMain([&] {
            ops->Attach(player, kNullWnd);
            ops->Close(player);
        });
    if (video != kNullWnd) PlatDestroyWindow(video);
}

void Forget(MovieCore* c)
{
    ClosePlayer(c);
    std::lock_guard<std::mutex> lk(g_mxMovies);
    g_apCores.erase(std::remove(g_apCores.begin(), g_apCores.end(), c), g_apCores.end());
}

void ApplyVolume(MovieCore* c, double linear)
{
    PlatMovieHandle player = kNoMoviePlayer;
    const PlatMovieOps* ops = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        c->mVolume = linear;
        player = c->mPlayer;
        ops = c->mOps;
    }
    if (player != kNoMoviePlayer) OnMainIfOpen(player, [&] { ops->SetVolume(player, linear); });
}

bool RunPlayer(MovieCore* c)
{
    PlatMovieHandle player = kNoMoviePlayer;
    const PlatMovieOps* ops = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        player = c->mPlayer;
        ops = c->mOps;
    }
    if (player == kNoMoviePlayer) return false;
    bool ok = false;
    OnMainIfOpen(player, [&] { ok = ops->Play(player); });
    std::lock_guard<std::mutex> lk(g_mxMovies);
    c->mRunning = ok;
    return ok;
}

void PausePlayer(MovieCore* c)
{
    PlatMovieHandle player = kNoMoviePlayer;
    const PlatMovieOps* ops = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        player = c->mPlayer;
        ops = c->mOps;
    }
    if (player != kNoMoviePlayer) OnMainIfOpen(player, [&] { ops->Pause(player); });
    std::lock_guard<std::mutex> lk(g_mxMovies);
    c->mRunning = false;
}

void PlaceVideo(MovieCore* c)
{
    if (PlatIsWindow(c->mVideo)) PlatSetWindowPos(c->mVideo, c->mX, c->mY, c->mWidth, c->mHeight);
}

}  // namespace

// ---- the filter graph -------------------------------------------------------------

struct PlatFilterGraph {
    MovieCore mCore;
};

PlatFilterGraph* PlatCreateFilterGraph()
{
    PlatLogCall("Graph.Create()");
    PlatFilterGraph* g = new PlatFilterGraph;
    std::lock_guard<std::mutex> lk(g_mxMovies);
    g_apCores.push_back(&g->mCore);
    return g;
}

void PlatReleaseFilterGraph(PlatFilterGraph* graph)
{
    if (graph == nullptr) return;
    PlatLogCall("Graph.Release()");
    Forget(&graph->mCore);
    delete graph;
}

int32_t PlatGraphRenderFile(PlatFilterGraph* graph, const char16_t* path)
{
    if (graph == nullptr || path == nullptr) return kPlatHrFail;
    const std::string engine = PlatUtf16ToSjis(path);
    PlatLogCall("Graph.RenderFile(" + PlatSjisToUtf8(engine.c_str()) + ")");
    if (PlatTakeMovieFailure(static_cast<int32_t>(PlatMovieFailure::Render))) return kPlatHrFail;
    if (graph->mCore.mPlayer != kNoMoviePlayer) return kPlatHrFail;  // one file per graph
    return OpenPlayer(&graph->mCore, engine) ? kPlatHrOk : kPlatHrFail;
}

int32_t PlatGraphSetOwner(PlatFilterGraph* graph, PlatWnd owner)
{
    if (graph == nullptr) return kPlatHrFail;
    PlatLogCall("Graph.SetOwner(" + HandleText(owner) + ")");
    MovieCore* c = &graph->mCore;
    if (c->mPlayer == kNoMoviePlayer) return kPlatHrFail;
    if (c->mOwner != owner && c->mVideo != kNullWnd) {
        PlatDestroyWindow(c->mVideo);
        c->mVideo = kNullWnd;
    }
    c->mOwner = owner;
    if (owner == kNullWnd) return kPlatHrOk;
    if (!PlatIsWindow(owner)) return kPlatHrFail;
    EnsureVideoWindow(c);
    return c->mVideo != kNullWnd ? kPlatHrOk : kPlatHrFail;
}

int32_t PlatGraphSetWindowStyle(PlatFilterGraph* graph, uint32_t style)
{
    if (graph == nullptr || graph->mCore.mPlayer == kNoMoviePlayer) return kPlatHrFail;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", style);
    PlatLogCall(std::string("Graph.SetWindowStyle(") + text + ")");
    graph->mCore.mStyle = style;
    return kPlatHrOk;
}

int32_t PlatGraphSetWindowPosition(PlatFilterGraph* graph, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (graph == nullptr || graph->mCore.mPlayer == kNoMoviePlayer) return kPlatHrFail;
    PlatLogCall("Graph.SetWindowPosition(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                std::to_string(width) + ", " + std::to_string(height) + ")");
    MovieCore* c = &graph->mCore;
    if (width < 0 || height < 0) return kPlatHrFail;
    c->mX = x;
    c->mY = y;
    c->mWidth = width;
    c->mHeight = height;
    PlaceVideo(c);
    return kPlatHrOk;
}

namespace {

// put_Width / put_Height: one side of the video window.
int32_t SetVideoSide(PlatFilterGraph* graph, int32_t MovieCore::*side, int32_t value, const char* name)
{
    if (graph == nullptr || graph->mCore.mPlayer == kNoMoviePlayer || value < 0) return kPlatHrFail;
    PlatLogCall(std::string("Graph.") + name + "(" + std::to_string(value) + ")");
    graph->mCore.*side = value;
    PlaceVideo(&graph->mCore);
    return kPlatHrOk;
}

}  // namespace

int32_t PlatGraphSetWidth(PlatFilterGraph* graph, int32_t width)
{
    return SetVideoSide(graph, &MovieCore::mWidth, width, "SetWidth");
}

int32_t PlatGraphSetHeight(PlatFilterGraph* graph, int32_t height)
{
    return SetVideoSide(graph, &MovieCore::mHeight, height, "SetHeight");
}

int32_t PlatGraphSetVisible(PlatFilterGraph* graph, bool visible)
{
    if (graph == nullptr || graph->mCore.mPlayer == kNoMoviePlayer) return kPlatHrFail;
    PlatLogCall(std::string("Graph.SetVisible(") + (visible ? "1" : "0") + ")");
    MovieCore* c = &graph->mCore;
    c->mVisible = visible;
    if (PlatIsWindow(c->mVideo)) PlatShowWindow(c->mVideo, visible ? SW_SHOW : SW_HIDE);
    return kPlatHrOk;
}

int32_t PlatGraphSetWindowForeground(PlatFilterGraph* graph, bool focus)
{
    if (graph == nullptr || graph->mCore.mPlayer == kNoMoviePlayer) return kPlatHrFail;
    PlatLogCall(std::string("Graph.SetWindowForeground(") + (focus ? "1" : "0") + ")");
    return kPlatHrOk;
}

int32_t PlatGraphSetMessageDrain(PlatFilterGraph* graph, PlatWnd drain)
{
    if (graph == nullptr || graph->mCore.mPlayer == kNoMoviePlayer) return kPlatHrFail;
    PlatLogCall("Graph.SetMessageDrain(" + HandleText(drain) + ")");
    return kPlatHrOk;
}

int32_t PlatGraphSetNotifyWindow(PlatFilterGraph* graph, PlatWnd window, uint32_t message, int64_t param)
{
    if (graph == nullptr) return kPlatHrFail;
    PlatLogCall("Graph.SetNotifyWindow(" + HandleText(window) + ", " + std::to_string(message) + ")");
    std::lock_guard<std::mutex> lk(g_mxMovies);
    graph->mCore.mNotifyWindow = window;
    graph->mCore.mNotifyMessage = message;
    graph->mCore.mNotifyParam = param;
    return kPlatHrOk;
}

int32_t PlatGraphGetEvent(PlatFilterGraph* graph, int32_t* code, int64_t* param1, int64_t* param2, uint32_t)
{
    if (graph == nullptr || code == nullptr || param1 == nullptr || param2 == nullptr) return kPlatHrFail;
    GraphEvent e;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        if (graph->mCore.mEvents.empty()) return kPlatHrAbort;
        e = graph->mCore.mEvents.front();
        graph->mCore.mEvents.pop_front();
    }
    PlatLogCall("Graph.GetEvent() -> " + std::to_string(e.mCode));
    *code = e.mCode;
    *param1 = e.mParam1;
    *param2 = e.mParam2;
    return kPlatHrOk;
}

int32_t PlatGraphFreeEventParams(PlatFilterGraph* graph, int32_t, int64_t, int64_t)
{
    return graph != nullptr ? kPlatHrOk : kPlatHrFail;
}

int32_t PlatGraphRun(PlatFilterGraph* graph)
{
    if (graph == nullptr) return kPlatHrFail;
    PlatLogCall("Graph.Run()");
    if (PlatTakeMovieFailure(static_cast<int32_t>(PlatMovieFailure::Run))) return kPlatHrFail;
    return RunPlayer(&graph->mCore) ? kPlatHrOk : kPlatHrFail;
}

int32_t PlatGraphStop(PlatFilterGraph* graph)
{
    if (graph == nullptr) return kPlatHrFail;
    PlatLogCall("Graph.Stop()");
    PausePlayer(&graph->mCore);
    return kPlatHrOk;
}

int32_t PlatGraphSetVolume(PlatFilterGraph* graph, int32_t hundredthsDb)
{
    if (graph == nullptr) return kPlatHrFail;
    PlatLogCall("Graph.SetVolume(" + std::to_string(hundredthsDb) + ")");
    if (hundredthsDb < -10000 || hundredthsDb > 0) return kPlatHrFail;
    ApplyVolume(&graph->mCore, hundredthsDb <= -10000 ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0));
    return kPlatHrOk;
}

// ---- the MCI device ---------------------------------------------------------------

namespace {

MovieCore* DeviceById(uint32_t id)
{
    for (MovieCore* c : g_apCores)
        if (c->mMci && c->mDeviceId == id) return c;
    return nullptr;
}

MovieCore* DeviceByAlias(const std::string& alias)
{
    for (MovieCore* c : g_apCores)
        if (c->mMci && c->mAlias == alias) return c;
    return nullptr;
}

// A play with notify ends early: its window hears of it.
void AbortNotify(MovieCore* c)
{
    PlatWnd wnd = kNullWnd;
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        if (!c->mNotifyPending) return;
        c->mNotifyPending = false;
        wnd = c->mPlayCallback;
        id = c->mDeviceId;
    }
    PlatPostMessage(wnd, MM_MCINOTIFY, MCI_NOTIFY_ABORTED, id);
}

uint32_t MciOpen(uint32_t flags, PlatMciOpenParms* p)
{
    if (p == nullptr || (flags & MCI_OPEN_TYPE) == 0 || p->mDeviceType == nullptr) return MCIERR_MISSING_PARAMETER;
    if (Lower(p->mDeviceType) != "mpegvideo") return MCIERR_INVALID_DEVICE_NAME;
    if ((flags & MCI_OPEN_ELEMENT) == 0 || p->mElement == nullptr) return MCIERR_MISSING_PARAMETER;
    const std::string alias = (flags & MCI_OPEN_ALIAS) != 0 && p->mAlias != nullptr ? Lower(p->mAlias) : "";
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        if (!alias.empty() && DeviceByAlias(alias) != nullptr) return MCIERR_DEVICE_OPEN;
    }
    if (PlatTakeMovieFailure(static_cast<int32_t>(PlatMovieFailure::MciOpen))) return MCIERR_FILE_NOT_FOUND;
    MovieCore* c = new MovieCore;
    c->mMci = true;
    c->mAlias = alias;
    if (!OpenPlayer(c, p->mElement)) {
        delete c;
        return MCIERR_FILE_NOT_FOUND;
    }
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        c->mDeviceId = g_nNextDeviceId++;
        g_apCores.push_back(c);
    }
    p->mDeviceId = c->mDeviceId;
    if ((flags & MCI_ANIM_OPEN_WS) != 0) c->mStyle = p->mStyle;
    if ((flags & MCI_ANIM_OPEN_PARENT) != 0 && PlatIsWindow(p->mParent)) {
        c->mOwner = p->mParent;
        PlatGetClientSize(p->mParent, &c->mWidth, &c->mHeight);
        c->mVisible = (c->mStyle & WS_VISIBLE) != 0;
        EnsureVideoWindow(c);
    }
    return 0;
}

}  // namespace

uint32_t PlatMciSendCommand(uint32_t deviceId, uint32_t message, uint32_t flags, void* params)
{
    char text[96];
    std::snprintf(text, sizeof text, "Mci.SendCommand(%u, 0x%X, 0x%X)", deviceId, message, flags);
    PlatLogCall(text);
    if (message == MCI_OPEN) return MciOpen(flags, static_cast<PlatMciOpenParms*>(params));
    MovieCore* c = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        c = DeviceById(deviceId);
    }
    if (c == nullptr) return MCIERR_INVALID_DEVICE_ID;
    switch (message) {
    case MCI_PUT: {
        const PlatMciRectParms* r = static_cast<const PlatMciRectParms*>(params);
        if (r == nullptr || (flags & MCI_ANIM_RECT) == 0) return MCIERR_MISSING_PARAMETER;
        c->mX = r->mLeft;
        c->mY = r->mTop;
        c->mWidth = std::max(0, r->mRight - r->mLeft);
        c->mHeight = std::max(0, r->mBottom - r->mTop);
        PlaceVideo(c);
        return 0;
    }
    case MCI_PLAY: {
        AbortNotify(c);
        const PlatMciPlayParms* pp = static_cast<const PlatMciPlayParms*>(params);
        if (!RunPlayer(c)) return MCIERR_DRIVER_INTERNAL;
        if ((flags & MCI_NOTIFY) != 0 && pp != nullptr) {
            std::lock_guard<std::mutex> lk(g_mxMovies);
            c->mPlayCallback = pp->mCallback;
            c->mNotifyPending = true;
        }
        return 0;
    }
    case MCI_STOP:
        AbortNotify(c);
        PausePlayer(c);
        return 0;
    case MCI_CLOSE:
        AbortNotify(c);
        Forget(c);
        delete c;
        return 0;
    default: return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

uint32_t PlatMciSendString(const char* command, char* result, uint32_t resultBytes, PlatWnd)
{
    if (result != nullptr && resultBytes > 0) result[0] = '\0';
    if (command == nullptr) return MCIERR_UNRECOGNIZED_COMMAND;
    PlatLogCall(std::string("Mci.SendString(") + command + ")");
    std::vector<std::string> words;
    for (const char* s = command; *s != '\0';) {
        while (*s == ' ' || *s == '\t') ++s;
        const char* e = s;
        while (*e != '\0' && *e != ' ' && *e != '\t') ++e;
        if (e > s) words.push_back(Lower(std::string(s, e)));
        s = e;
    }
    // "wait" and "notify" at the end change nothing here.
    while (!words.empty() && (words.back() == "wait" || words.back() == "notify")) words.pop_back();
    if (words.size() < 2) return MCIERR_UNRECOGNIZED_COMMAND;
    MovieCore* c = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        c = DeviceByAlias(words[1]);
    }
    const std::string& verb = words[0];
    if (verb != "setaudio" && verb != "stop" && verb != "close") return MCIERR_UNRECOGNIZED_COMMAND;
    if (c == nullptr) return MCIERR_INVALID_DEVICE_NAME;
    if (verb == "setaudio") {
        if (words.size() != 5 || words[2] != "volume" || words[3] != "to") return MCIERR_UNRECOGNIZED_COMMAND;
        char* end = nullptr;
        const long v = std::strtol(words[4].c_str(), &end, 10);
        if (end == words[4].c_str() || *end != '\0' || v < 0 || v > 1000) return MCIERR_MISSING_PARAMETER;
        ApplyVolume(c, v / 1000.0);
        return 0;
    }
    if (words.size() != 2) return MCIERR_UNRECOGNIZED_COMMAND;
    return PlatMciSendCommand(c->mDeviceId, verb == "stop" ? MCI_STOP : MCI_CLOSE, 0, nullptr);
}

// ---- notices ------------------------------------------------------------------------

void PlatMovieNoteEnd(PlatMovieHandle player, bool error)
{
    if (player == kNoMoviePlayer) return;
    PlatWnd wnd = kNullWnd;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        MovieCore* c = nullptr;
        for (MovieCore* k : g_apCores)
            if (k->mPlayer == player) c = k;
        if (c == nullptr) return;
        c->mRunning = false;
        if (c->mMci) {
            if (!c->mNotifyPending) return;
            c->mNotifyPending = false;
            wnd = c->mPlayCallback;
            message = MM_MCINOTIFY;
            wParam = error ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL;
            lParam = c->mDeviceId;
        } else {
            GraphEvent e;
            e.mCode = error ? EC_ERRORABORT : EC_COMPLETE;
            e.mParam1 = error ? kPlatHrFail : kPlatHrOk;
            c->mEvents.push_back(e);
            wnd = c->mNotifyWindow;
            message = c->mNotifyMessage;
            lParam = c->mNotifyParam;
        }
    }
    PlatLogCall(std::string("Movie.End(") + (error ? "error" : "complete") + ")");
    if (wnd != kNullWnd) PlatPostMessage(wnd, message, wParam, lParam);
}

void PlatPumpMovies()
{
    if (!PlatIsHeadless()) return;
    g_platHeadlessMovieOps.Pump();
}

// ---- tests ----------------------------------------------------------------------------

bool PlatGetMovieState(PlatMovieState* state)
{
    if (state == nullptr) return false;
    MovieCore snapshot;
    PlatMovieHandle player = kNoMoviePlayer;
    const PlatMovieOps* ops = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        const MovieCore* found = nullptr;
        for (const MovieCore* c : g_apCores)
            if (c->mPlayer != kNoMoviePlayer) found = c;
        *state = PlatMovieState();
        if (found == nullptr) return false;
        state->mOpen = true;
        state->mMci = found->mMci;
        state->mRealPath = found->mRealPath;
        state->mOwner = found->mOwner;
        state->mVideoWindow = found->mVideo;
        state->mX = found->mX;
        state->mY = found->mY;
        state->mWidth = found->mWidth;
        state->mHeight = found->mHeight;
        state->mVisible = found->mVisible;
        state->mRunning = found->mRunning;
        state->mVolume = found->mVolume;
        player = found->mPlayer;
        ops = found->mOps;
    }
    uint32_t pos = 0;
    if (player != kNoMoviePlayer) OnMainIfOpen(player, [&] { pos = ops->PositionMs(player); });
    state->mPositionMs = pos;
    return true;
}

void PlatSetMovieDuration(uint32_t ms)
{
    std::lock_guard<std::mutex> lk(g_mxMovies);
    g_nMovieDuration = ms;
}

uint32_t PlatHeadlessMovieDuration()
{
    std::lock_guard<std::mutex> lk(g_mxMovies);
    return g_nMovieDuration;
}

void PlatInjectMovieFailure(PlatMovieFailure failure)
{
    std::lock_guard<std::mutex> lk(g_mxMovies);
    g_nPendingFailure = static_cast<int32_t>(failure);
}

bool PlatTakeMovieFailure(int32_t failure)
{
    std::lock_guard<std::mutex> lk(g_mxMovies);
    if (g_nPendingFailure == 0 || g_nPendingFailure != failure) return false;
    g_nPendingFailure = 0;
    return true;
}

void PlatInjectMovieError()
{
    std::lock_guard<std::mutex> lk(g_mxMovies);
    g_bPendingError = true;
}

bool PlatTakeMovieError()
{
    std::lock_guard<std::mutex> lk(g_mxMovies);
    const bool e = g_bPendingError;
    g_bPendingError = false;
    return e;
}

void PlatResetMovies()
{
    std::vector<MovieCore*> cores;
    {
        std::lock_guard<std::mutex> lk(g_mxMovies);
        cores = g_apCores;
    }
    for (MovieCore* c : cores) ClosePlayer(c);
    std::lock_guard<std::mutex> lk(g_mxMovies);
    // The faces themselves stay with whoever holds them; only MCI devices
    // belong to the platform.
    for (MovieCore* c : g_apCores)
        if (c->mMci) delete c;
    g_apCores.clear();
    g_nMovieDuration = 3000;
    g_nPendingFailure = 0;
    g_bPendingError = false;
}
