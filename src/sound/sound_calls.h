// What the shell asks of the sound subsystem.
#pragma once

#include <cstdint>

// Stops DirectSound output and releases its buffers (shutdown).
void ShutdownDirectSound();

struct ObjectNode;
struct SoundChannel;
// Gives a sound-tree node its channel record: the record, or null.
SoundChannel* NewSoundChannel(ObjectNode* node);

// Creates the DirectSound output: 1 on success, 0 when no output could be made.
int32_t InitDirectSound();
// Starts the sound system and its thread: 0, or -1 after its message.
int32_t StartSoundSystem();
