// Layer records and the dirty-rectangle bookkeeping.
#pragma once

#include <cstdint>

#include "include/layer_record.h"
#include "include/object_node.h"

int32_t NewLayerRecord(ObjectNode* node);
LayerRecord* CreateLayerRecord(ObjectNode* node);
LayerRecord* ShareLayerRecord(ObjectNode* node, LayerRecord* record);
// Frees a record whose last reference is gone: its pixel buffers and texts.
void FreeLayerRecordData(LayerRecord* record);

int32_t MarkLayerDirty(ObjectNode* node);
int32_t MergeDirtyRect(ObjectNode* set, Rect64* rect);
int32_t MarkLayerSetDirty(ObjectNode* set);
int32_t MarkVisibleChildrenDirty(ObjectNode* set);
int32_t FlattenLayerSet(ObjectNode* set);
