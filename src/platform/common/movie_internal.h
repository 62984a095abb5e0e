// The movie player's back ends: each plays one file into a child window.
// Only src/platform/ (and its tests) include this header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

// One table per back end. Every call is made on the main thread (the headless
// back end's on the thread that asks).
struct PlatMovieOps {
    // A player for a real file, paused at its start; null when the file
    // cannot be played.
    void* (*Open)(const std::string& realPath);
    void (*Close)(void* player);
    // Shows the picture in the video window (kNullWnd: nowhere).
    void (*Attach)(void* player, PlatWnd video);
    bool (*Play)(void* player);
    void (*Pause)(void* player);
    void (*SetVolume)(void* player, double linear);
    uint32_t (*PositionMs)(void* player);
    // Looks for players that ended (headless; the toolkit reports its own).
    void (*Pump)();
};

extern const PlatMovieOps g_platHeadlessMovieOps;
extern const PlatMovieOps g_platGtkMovieOps;

// A back end reports that a player reached its end or met an error (main
// thread): the face that owns it posts its notices.
void PlatMovieNoteEnd(void* player, bool error);

// Headless controls read by its back end.
uint32_t PlatHeadlessMovieDuration();
bool PlatTakeMovieFailure(int32_t failure);
bool PlatTakeMovieError();
// Forgets every player (PlatShutdown).
void PlatResetMovies();

// gtk: the container widget (a GtkOverlay) of a child window's area, or null.
void* PlatGtkChildContainer(PlatWnd child);
