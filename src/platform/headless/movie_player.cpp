// The headless movie player: nothing is decoded. A player counts its
// position on the clock while it runs and ends at the set duration, or at an
// injected error, when a message pump looks. Calls come from whichever thread
// asks (there is no toolkit thread to hand them to), so a player closed by
// one thread may still be named by another's call: its handle then names no
// player, even when a new player has taken its place, and the call does
// nothing.
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/common/movie_internal.h"
#include "platform/headless.h"

namespace {

struct HeadlessPlayer {
    bool mRunning = false;
    uint32_t mStart = 0;   // clock when it last started running
    uint32_t mPlayed = 0;  // ms played before that
};

std::mutex g_mxPlayers;
MoviePlayerTable<HeadlessPlayer> g_players;   // guarded by g_mxPlayers

uint32_t PositionLocked(const HeadlessPlayer* p)
{
    uint64_t pos = p->mPlayed;
    if (p->mRunning) pos += PlatTimeGetTime() - p->mStart;
    const uint32_t duration = PlatHeadlessMovieDuration();
    return static_cast<uint32_t>(std::min<uint64_t>(pos, duration));
}

PlatMovieHandle Open(const std::string&)
{
    HeadlessPlayer* p = new HeadlessPlayer;
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    return g_players.Add(p);
}

void Close(PlatMovieHandle player)
{
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    delete g_players.Remove(player);
}

// The stand-in shows no picture: there is no widget to place.
void Attach(PlatMovieHandle, PlatWnd) {}

bool Play(PlatMovieHandle player)
{
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    HeadlessPlayer* p = g_players.Find(player);
    if (p == nullptr) return false;
    if (!p->mRunning) {
        p->mRunning = true;
        p->mStart = PlatTimeGetTime();
    }
    return true;
}

void Pause(PlatMovieHandle player)
{
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    HeadlessPlayer* p = g_players.Find(player);
    if (p == nullptr) return;
    p->mPlayed = PositionLocked(p);
    p->mRunning = false;
}

// The stand-in plays no sound.
void SetVolume(PlatMovieHandle, double) {}

uint32_t PositionMs(PlatMovieHandle player)
{
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    const HeadlessPlayer* p = g_players.Find(player);
    return p != nullptr ? PositionLocked(p) : 0;
}

void Pump()
{
    std::vector<std::pair<PlatMovieHandle, bool>> ended;
    {
        std::lock_guard<std::mutex> lk(g_mxPlayers);
        bool anyRunning = false;
        g_players.ForEach([&](PlatMovieHandle, const HeadlessPlayer* p) { anyRunning = anyRunning || p->mRunning; });
        const bool error = anyRunning && PlatTakeMovieError();
        const uint32_t duration = PlatHeadlessMovieDuration();
        g_players.ForEach([&](PlatMovieHandle h, HeadlessPlayer* p) {
            if (!p->mRunning) return;
            if (!error && PositionLocked(p) < duration) return;
            p->mPlayed = PositionLocked(p);
            p->mRunning = false;
            ended.emplace_back(h, error);
        });
    }
    for (const auto& [p, error] : ended) PlatMovieNoteEnd(p, error);
}

}  // namespace

const PlatMovieOps g_platHeadlessMovieOps = {Open, Close, Attach, Play, Pause, SetVolume, PositionMs, Pump};
