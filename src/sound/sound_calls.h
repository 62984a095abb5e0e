// What the shell asks of the sound subsystem.
#pragma once

// Stops DirectSound output and releases its buffers (shutdown).
void ShutdownDirectSound();
