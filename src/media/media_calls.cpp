#include "media/media_calls.h"

// No movie exists yet: nothing plays, so there is nothing to decode or release.
uint8_t g_bTheoraPlaying = 0;
TheoraMovieState g_theoraMovie;
uint8_t g_bMpegPlaying = 0;
uint8_t g_bMciMovieOpen = 0;

void CloseTheoraMovie() {}
void DecodeTheoraFrame() {}
void DShowRelease() {}
void MciCloseMovie() {}
void FlashRelease() {}
void DestroyFlashWindow() {}
