// What the window procedure asks of the E-mote players. No E-mote player
// exists yet, so there is nothing to reset.
#include "media/media_calls.h"

void ResetEmoteTransforms() {}
