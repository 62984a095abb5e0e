// Watching the engine from a test's own thread while the engine runs its
// frames on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "include/engine_state.h"
#include "include/script_variable.h"
#include "platform/common/internal.h"

// The frame counter, read as the atomic that RunFrame writes; what the engine
// did before that frame (its windows made) may be read after.
inline int64_t FramesRun() { return std::atomic_ref<int64_t>(g_llFrameCount).load(std::memory_order_acquire); }

// Engine state read from a driver thread on the thread that runs the frames
// (the main thread), between two frames, so the driver never reads what
// a frame is writing; fallback when the main thread did not answer within
// 5 s (the run has ended).
inline int64_t ReadOnEngine(std::function<int64_t()> read, int64_t fallback = -1)
{
    bool served = false;
    const int64_t r = PlatRunOnThread(PlatMainQueue(), PlatPendingCall::MainCall, std::move(read), 5000, &served);
    return served ? r : fallback;
}
inline int64_t EngineVarInt(int32_t id, int64_t element)
{
    return ReadOnEngine([id, element] { return GetVarInt(id, element); });
}
