// E-mote players bound to layers.
#pragma once

#include <cstdint>

struct FileLookup;
struct LayerRecord;

// The image loader of ".psb" files: the layer gets a cleared 2 x 2 image (the
// player, when the E-mote runtime is bound, draws it). 0 success, 1 the file
// could not be read, -1 failure (reported).
int32_t LoadEmoteFile(FileLookup* lookup, LayerRecord* record, const char* name);
// Releases the player a layer holds (nothing for a layer without one).
void ReleaseEmotePlayer(LayerRecord* record);
