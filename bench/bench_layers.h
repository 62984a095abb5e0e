// Layers of random pixels for the frame benchmarks, and their composition.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>

#include <benchmark/benchmark.h>

#include "compositor/frame_calls.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/worker_job.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"

// A layer (or group) of width x height random pixels under the layer root,
// seeded by its order; alphaMask 0xFF000000 makes every pixel opaque. The
// block carries one row and a pixel more than the image, as the kernels
// may read one past the last.
inline LayerRecord* AddRandomLayer(const char* path, bool group, int64_t order, int32_t width, int32_t height,
                                   uint32_t alphaMask)
{
    ObjectNode* node = CreateObjectNode(g_pLayerRoot, path, group ? 1 : 0, order);
    LayerRecord* rec = CreateLayerRecord(node);
    rec->mWidth = rec->mBufferWidth = width;
    rec->mHeight = rec->mBufferHeight = height;
    const size_t n = static_cast<size_t>(width) * height + width + 1;
    rec->mOwnedPixels = rec->mPixels = static_cast<uint32_t*>(malloc(n * 4));
    std::mt19937 rng(static_cast<uint32_t>(order * 7 + (group ? 1 : 0)));
    for (size_t i = 0; i < n; ++i) rec->mPixels[i] = rng() | alphaMask;
    return rec;
}

// The whole of a set's image marked changed, so the next composition
// composes every pixel.
inline void MarkWholeDirty(LayerRecord* set, int32_t width, int32_t height)
{
    set->mDirtyRect = Rect64{0, 0, width - 1, height - 1};
    set->mDirtyValid = 1;
    set->mChanged = 1;
}

// The main window composed once an iteration on state.range(0) workers, the
// whole of its set marked changed before each.
inline void ComposeWholeFrames(benchmark::State& state, LayerRecord* set, int32_t width, int32_t height)
{
    g_nWorkers = static_cast<int32_t>(state.range(0));
    StartWorkerThreads();
    for (auto _ : state) {
        MarkWholeDirty(set, width, height);
        ComposeWindow(0);
        benchmark::ClobberMemory();
    }
    StopWorkerThreads();
}
