// Movie file names and geometry as the movie commands take them.
#pragma once

#include <cstddef>
#include <cstdint>

// Lower-cases the name (single-byte letters) and turns "/" into "\",
// skipping the second bytes of two-byte characters.
void NormalizeMovieName(char* name);
// True when the name opens as a plain file (relative to the current folder,
// which is the game folder); the file is closed again.
bool MovieFileOpens(const char* name);
// The MPEG kind of a file: 0 when it does not open, 1 MPEG-1 and 2 MPEG-2
// program streams, 255 anything else (a file shorter than 5 bytes too).
int64_t MpegKindOfFile(const char* name);

// The main window's game size (0 without a main window).
int32_t MovieGameWidth();
int32_t MovieGameHeight();
// side x display / game in integers (the side itself for a zero game side).
int32_t ScaleMovieSide(int32_t side, int32_t display, int32_t game);
// The id's operator of the running command applied to current.
int32_t ApplyMovieArgOp(int32_t id, int32_t current);
// Ids 2 to 5 of the running command apply their operators to x, y, width and
// height; with a file name (id 0) the absent ones become 0, 0 and the main
// window's game size.
void FetchMovieGeometry(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
