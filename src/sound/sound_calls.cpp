#include "sound/sound_calls.h"

// No sound output exists yet: there is nothing to release.
void ShutdownDirectSound() {}

// No sound output exists yet: start-up finds no device and goes on without
// sound (a game that requires sound does not start).
int32_t InitDirectSound() { return 0; }
// No sound thread exists yet: nothing is started.
int32_t StartSoundSystem() { return 0; }

// Sound channels are not built yet: sound-tree nodes carry no record.
SoundChannel* NewSoundChannel(ObjectNode*) { return nullptr; }
