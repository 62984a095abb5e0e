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
