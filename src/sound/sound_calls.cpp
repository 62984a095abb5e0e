#include "sound/sound_calls.h"

// No sound output exists yet: there is nothing to release.
void ShutdownDirectSound() {}
