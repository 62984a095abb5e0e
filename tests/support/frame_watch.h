// Watching the frames from a test's own thread while the engine runs them on
// another: the frame counter read as the atomic that RunFrame writes; what
// the engine did before that frame (its windows made) may be read after.
#pragma once

#include <atomic>
#include <cstdint>

#include "include/engine_state.h"

inline int64_t FramesRun() { return std::atomic_ref<int64_t>(g_llFrameCount).load(std::memory_order_acquire); }
