// What the window procedure asks of the movie and E-mote players. No MPEG
// movie or E-mote player exists yet, so there is nothing to serve, move or reset.
#include "media/media_calls.h"

void DShowPumpEvents() {}
void DShowMoveWindow(double, double) {}
void MciMoveWindow(int32_t, int32_t) {}
void ResetEmoteTransforms() {}
