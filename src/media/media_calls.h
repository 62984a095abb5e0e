// What the shell asks of the movie players and the E-mote players.
#pragma once

#include <cstdint>

#include "media/flash.h"
#include "media/mpeg.h"
#include "media/theora.h"

// E-mote players.
constexpr int32_t kEmotePlayerSlots = 128;
extern uint8_t g_bEmoteEnabled;
extern void* g_apEmotePlayers[kEmotePlayerSlots];
extern float g_afEmoteElapsed[kEmotePlayerSlots];
bool IsAnyEmoteAnimating();
void ProgressEmotePlayer(int32_t slot, float elapsedMs);
void ReleaseAllEmotePlayers();
// Frees the E-mote runtime library when it was bound.
void FreeEmoteLibrary();
// Binds the E-mote runtime libraries; a bound runtime sets g_bEmoteEnabled.
void BindEmoteDlls();

// E-mote players: their transforms follow a new window size.
void ResetEmoteTransforms();
