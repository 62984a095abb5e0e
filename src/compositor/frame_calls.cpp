#include "compositor/frame_calls.h"

#include "include/engine_state.h"

// The compositor, the presentation and the worker pool are not built yet:
// windows compose and present nothing, and no worker is started.
int32_t ComposeWindow(int32_t) { return g_bQuitRequested.load(); }
int32_t PresentWindowCpu(int32_t) { return g_bQuitRequested.load(); }
int32_t StartWorkerThreads() { return 0; }
void StopWorkerThreads() {}
