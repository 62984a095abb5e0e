#include "media/media_calls.h"

// No E-mote player exists yet: nothing plays, so there is nothing to
// progress or release.
uint8_t g_bEmoteEnabled = 0;
void* g_apEmotePlayers[kEmotePlayerSlots] = {};
float g_afEmoteElapsed[kEmotePlayerSlots] = {};

bool IsAnyEmoteAnimating() { return false; }
void ProgressEmotePlayer(int32_t, float) {}
void ReleaseAllEmotePlayers() {}
void FreeEmoteLibrary() {}
// The E-mote runtime is not bound yet: E-mote stays off.
void BindEmoteDlls() {}
