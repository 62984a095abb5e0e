// What the frame tick and the shutdown ask of the compositor and the worker pool.
#pragma once

#include <cstdint>

// Composes window 0..3 into its buffer: -1 when the composition failed,
// otherwise the current value of the quit request.
int32_t ComposeWindow(int32_t window);
// Presents window 0..3: the current value of the quit request.
int32_t PresentWindowCpu(int32_t window);
// Starts the worker pool: 0, or -1 after its message.
int32_t StartWorkerThreads();
// Wakes and joins every worker that was started (shutdown).
void StopWorkerThreads();
