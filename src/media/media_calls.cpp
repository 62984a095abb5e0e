#include "media/media_calls.h"

// No movie or E-mote player exists yet: nothing plays, so there is nothing to
// decode, progress or release.
uint8_t g_bTheoraPlaying = 0;
TheoraMovieState g_theoraMovie;
uint8_t g_bMpegPlaying = 0;
uint8_t g_bMciMovieOpen = 0;
uint8_t g_bEmoteEnabled = 0;
void* g_apEmotePlayers[kEmotePlayerSlots] = {};
float g_afEmoteElapsed[kEmotePlayerSlots] = {};

void CloseTheoraMovie() {}
void DecodeTheoraFrame() {}
void DShowRelease() {}
void MciCloseMovie() {}
void FlashRelease() {}
void DestroyFlashWindow() {}
bool IsAnyEmoteAnimating() { return false; }
void ProgressEmotePlayer(int32_t, float) {}
void ReleaseAllEmotePlayers() {}
void FreeEmoteLibrary() {}
// The E-mote runtime is not bound yet: E-mote stays off.
void BindEmoteDlls() {}
