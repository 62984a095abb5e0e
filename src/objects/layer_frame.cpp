// The layer tree's per-frame bookkeeping: pending values applied once per
// frame, and every set's dirty state cleared after presenting.
#include "objects/layer_frame.h"

#include "d3d/d3d_calls.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "objects/layer_records.h"

namespace {

LayerRecord* RecordOf(ObjectNode* node) { return static_cast<LayerRecord*>(node->mPayload); }

}  // namespace

void CommitLayerChanges(ObjectNode* firstNode)
{
    for (ObjectNode* node = firstNode; node != nullptr; node = node->mNext) {
        LayerRecord* rec = RecordOf(node);
        if (rec != nullptr) {
            bool changed = false;
            if (rec->mPendingVisibleSet) {
                rec->mPendingVisibleSet = 0;
                if (rec->mPendingVisible != rec->mVisible) {
                    rec->mVisible = rec->mPendingVisible;
                    changed = true;
                }
            }
            if (rec->mPendingOpacitySet) {
                rec->mPendingOpacitySet = 0;
                if (rec->mPendingOpacity != rec->mOpacity) {
                    rec->mOpacity = rec->mPendingOpacity;
                    changed = true;
                }
            }
            if (changed) {
                g_bRedrawRequested = 1;
                if (node->mIsGroup) MarkLayerSetDirty(node);
                else MarkLayerDirty(node);
            }
        }
        if (node->mIsGroup && node->mFirstChild != nullptr) CommitLayerChanges(node->mFirstChild);
    }
}

namespace {

void ResetOne(LayerRecord* rec)
{
    rec->mPrevDirtyCount = rec->mDirtyCount;
    rec->mDirtyCount = 0;
    rec->mChanged = 0;
    rec->mDirtyValid = 0;
}

void ResetSets(ObjectNode* firstNode)
{
    for (ObjectNode* node = firstNode; node != nullptr; node = node->mNext) {
        if (!node->mIsGroup) continue;
        LayerRecord* rec = RecordOf(node);
        if (rec != nullptr) ResetOne(rec);
        if (node->mFirstChild != nullptr) ResetSets(node->mFirstChild);
    }
}

}  // namespace

void ResetDirtyRects(ObjectNode* firstNode)
{
    ResetSets(firstNode);
    for (GameWindow* w : g_apWindows) {
        if (w != nullptr && w->mScreenLayer != nullptr) ResetOne(w->mScreenLayer);
    }
}

