// The headless movie player: nothing is decoded. A player counts its
// position on the clock while it runs and ends at the set duration, or at an
// injected error, when a message pump looks. Calls come from whichever thread
// asks (there is no toolkit thread to hand them to), so a player closed by
// one thread may still be named by another's call: such a call does nothing.
#include <algorithm>
#include <mutex>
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
std::vector<HeadlessPlayer*> g_apPlayers;

// The player, while it is open; null once closed.
HeadlessPlayer* OpenPlayerLocked(void* player)
{
    auto it = std::find(g_apPlayers.begin(), g_apPlayers.end(), static_cast<HeadlessPlayer*>(player));
    return it != g_apPlayers.end() ? *it : nullptr;
}

uint32_t PositionLocked(const HeadlessPlayer* p)
{
    uint64_t pos = p->mPlayed;
    if (p->mRunning) pos += PlatTimeGetTime() - p->mStart;
    const uint32_t duration = PlatHeadlessMovieDuration();
    return static_cast<uint32_t>(std::min<uint64_t>(pos, duration));
}

void* Open(const std::string&)
{
    HeadlessPlayer* p = new HeadlessPlayer;
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    g_apPlayers.push_back(p);
    return p;
}

void Close(void* player)
{
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    HeadlessPlayer* p = OpenPlayerLocked(player);
    if (p == nullptr) return;
    g_apPlayers.erase(std::remove(g_apPlayers.begin(), g_apPlayers.end(), p), g_apPlayers.end());
    delete p;
}

// The stand-in shows no picture: there is no widget to place.
void Attach(void*, PlatWnd) {}

bool Play(void* player)
{
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    HeadlessPlayer* p = OpenPlayerLocked(player);
    if (p == nullptr) return false;
    if (!p->mRunning) {
        p->mRunning = true;
        p->mStart = PlatTimeGetTime();
    }
    return true;
}

void Pause(void* player)
{
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    HeadlessPlayer* p = OpenPlayerLocked(player);
    if (p == nullptr) return;
    p->mPlayed = PositionLocked(p);
    p->mRunning = false;
}

// The stand-in plays no sound.
void SetVolume(void*, double) {}

uint32_t PositionMs(void* player)
{
    std::lock_guard<std::mutex> lk(g_mxPlayers);
    const HeadlessPlayer* p = OpenPlayerLocked(player);
    return p != nullptr ? PositionLocked(p) : 0;
}

void Pump()
{
    std::vector<std::pair<HeadlessPlayer*, bool>> ended;
    {
        std::lock_guard<std::mutex> lk(g_mxPlayers);
        bool anyRunning = false;
        for (HeadlessPlayer* p : g_apPlayers) anyRunning = anyRunning || p->mRunning;
        const bool error = anyRunning && PlatTakeMovieError();
        const uint32_t duration = PlatHeadlessMovieDuration();
        for (HeadlessPlayer* p : g_apPlayers) {
            if (!p->mRunning) continue;
            if (!error && PositionLocked(p) < duration) continue;
            p->mPlayed = PositionLocked(p);
            p->mRunning = false;
            ended.emplace_back(p, error);
        }
    }
    for (const auto& [p, error] : ended) PlatMovieNoteEnd(p, error);
}

}  // namespace

const PlatMovieOps g_platHeadlessMovieOps = {Open, Close, Attach, Play, Pause, SetVolume, PositionMs, Pump};
