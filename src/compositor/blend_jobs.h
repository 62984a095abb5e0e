// The blend operations of the worker pool (101 to 104) and their dispatchers.
#pragma once

#include <cstdint>

#include "include/blit_rect.h"
#include "include/layer_record.h"
#include "include/worker_job.h"

void JobBlendRows(WorkerJob* job);
void JobBlendRowsRule(WorkerJob* job);
void JobBlendRowsAlpha(WorkerJob* job);
void JobBlendRowsRuleAlpha(WorkerJob* job);

// Post the rows of a clipped layer to the workers (one band each) and return
// when every worker has finished.
void DispatchBlendRows(LayerRecord* target, LayerRecord* layer, const BlitRect* rect);
void DispatchBlendRowsAlpha(LayerRecord* target, LayerRecord* layer, const BlitRect* rect);
void DispatchBlendRowsRule(LayerRecord* target, LayerRecord* layer, LayerRecord* rule, const BlitRect* rect);
void DispatchBlendRowsRuleAlpha(LayerRecord* target, LayerRecord* layer, LayerRecord* rule, const BlitRect* rect);

// The composition's batch of blends into one target. Steps are gathered in
// their order and run together when the batch is flushed: each worker takes
// a band of the target's rows and goes through it in strips small enough to
// stay in its cache, running every step over one strip before the next, so
// the frame is streamed through memory once rather than once per layer; a
// worker done with its band takes the strips left in the others'. Each
// row gets the same row function calls, with the same pointers, in the same
// order as when the steps are dispatched one by one, so every pixel comes out
// the same.
constexpr int32_t kWorkerOpBlendStrips = 105;
// Bytes of the target that one strip spans; 0 (the start) chooses them from
// the core's cache size when a batch is first run.
extern int64_t g_llBlendStripBytes;
void JobBlendStrips(WorkerJob* job);
// Adds a clear of the rows y0..y1, bytes x0..x1, of the target's pixels.
void AddClearStep(LayerRecord* target, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// Adds a blend (op 101 to 104, as the dispatchers above) with everything
// the rows need taken now; a ruled step reads g_ruleRamp when the batch
// runs, so a batch holds one ruled step at most (see BlendBatchHasRule).
void AddBlendStep(int32_t op, LayerRecord* target, LayerRecord* layer, LayerRecord* rule, const BlitRect* rect);
// True when a pending step reads the record's pixels (its buffers must not
// change before the batch runs).
bool BlendBatchReads(const LayerRecord* record);
bool BlendBatchHasRule();
// Runs the pending steps on the workers and returns when all are done.
void FlushBlendBatch();
