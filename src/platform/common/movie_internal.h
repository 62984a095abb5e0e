// The movie player's back ends: each plays one file into a child window.
// Only src/platform/ (and its tests) include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

// A player is named by a handle that no later player gets: the slot of its
// back end's table in the low half, the slot's generation in the high half.
// A slot's generation moves on when its player closes, so a call that still
// names a closed player finds no player, whichever player the slot holds now.
using PlatMovieHandle = uint64_t;
constexpr PlatMovieHandle kNoMoviePlayer = 0;

// The players of one back end by their handles. Not locked: each back end
// says which lock or thread guards its table.
template <typename T>
class MoviePlayerTable {
public:
    // The player's handle (never kNoMoviePlayer).
    PlatMovieHandle Add(T* player)
    {
        size_t i = 0;
        while (i < mSlots.size() && (mSlots[i].mPlayer != nullptr || mSlots[i].mGeneration == 0)) ++i;
        if (i == mSlots.size()) mSlots.push_back(Slot());
        mSlots[i].mPlayer = player;
        return (static_cast<uint64_t>(mSlots[i].mGeneration) << 32) | static_cast<uint64_t>(i);
    }
    // The player the handle names while it is open; null otherwise.
    T* Find(PlatMovieHandle handle) const
    {
        const uint64_t i = handle & 0xFFFFFFFFu;
        const uint32_t generation = static_cast<uint32_t>(handle >> 32);
        if (generation == 0 || i >= mSlots.size() || mSlots[i].mGeneration != generation) return nullptr;
        return mSlots[i].mPlayer;
    }
    // Takes the player out of the table (null when the handle names none);
    // the handle names nothing from now on.
    T* Remove(PlatMovieHandle handle)
    {
        T* player = Find(handle);
        if (player == nullptr) return nullptr;
        Slot& s = mSlots[handle & 0xFFFFFFFFu];
        s.mPlayer = nullptr;
        // A slot whose generations are used up is not used again (its
        // generation 0 names nothing).
        ++s.mGeneration;
        return player;
    }
    template <typename F>
    void ForEach(F fn) const
    {
        for (size_t i = 0; i < mSlots.size(); ++i)
            if (mSlots[i].mPlayer != nullptr)
                fn((static_cast<uint64_t>(mSlots[i].mGeneration) << 32) | static_cast<uint64_t>(i), mSlots[i].mPlayer);
    }

private:
    struct Slot {
        T* mPlayer = nullptr;
        uint32_t mGeneration = 1;
    };
    std::vector<Slot> mSlots;
};

// One table per back end. Every call is made on the main thread (the headless
// back end's on the thread that asks).
struct PlatMovieOps {
    // A player for a real file, paused at its start; kNoMoviePlayer when the
    // file cannot be played.
    PlatMovieHandle (*Open)(const std::string& realPath);
    // Calls that name a closed player do nothing (and read 0).
    void (*Close)(PlatMovieHandle player);
    // Shows the picture in the video window (kNullWnd: nowhere).
    void (*Attach)(PlatMovieHandle player, PlatWnd video);
    bool (*Play)(PlatMovieHandle player);
    void (*Pause)(PlatMovieHandle player);
    void (*SetVolume)(PlatMovieHandle player, double linear);
    uint32_t (*PositionMs)(PlatMovieHandle player);
    // Looks for players that ended (headless; the toolkit reports its own).
    void (*Pump)();
};

extern const PlatMovieOps g_platHeadlessMovieOps;
extern const PlatMovieOps g_platGtkMovieOps;

// A back end reports that a player reached its end or met an error (main
// thread): the face that owns it posts its notices.
void PlatMovieNoteEnd(PlatMovieHandle player, bool error);

// Headless controls read by its back end.
uint32_t PlatHeadlessMovieDuration();
bool PlatTakeMovieFailure(int32_t failure);
bool PlatTakeMovieError();
// Forgets every player (PlatShutdown).
void PlatResetMovies();

// gtk: the container widget (a GtkOverlay) of a child window's area, or null.
void* PlatGtkChildContainer(PlatWnd child);
