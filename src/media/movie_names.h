// Movie file names as the movie commands take them.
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
