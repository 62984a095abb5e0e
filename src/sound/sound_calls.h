// What the shell asks of the sound subsystem.
#pragma once

#include <cstdint>

// Releases the DirectSound output (shutdown, after the sound thread ended).
void ShutdownDirectSound();

struct ObjectNode;
struct SoundChannel;
// Gives a sound-tree node its channel record: the record, or null.
SoundChannel* NewSoundChannel(ObjectNode* node);

// Creates the DirectSound output: 1 on success, 0 when no output could be made.
int32_t InitDirectSound();
// Starts the sound system and its thread: 0, or -1 after its message.
int32_t StartSoundSystem();
// Waits for the ended sound thread and frees its handle (shutdown; nothing
// when no thread was started).
void JoinSoundThread();
// Back to the state before start-up: no device, an empty ring, no thread
// handle (a new run in the same process).
void ResetSoundState();
