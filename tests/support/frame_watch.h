// Watching the frames from a test's own thread while the engine runs them on
// another: the frame counter read as the relaxed atomic that RunFrame writes.
#pragma once

#include <atomic>
#include <cstdint>

#include "include/engine_state.h"

inline int64_t FramesRun() { return std::atomic_ref<int64_t>(g_llFrameCount).load(std::memory_order_relaxed); }
