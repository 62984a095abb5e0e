// The layer tree's per-frame bookkeeping, called by the frame tick.
#pragma once

struct ObjectNode;

// Once per frame over the layer tree, from the layer root's first child.
void CommitLayerChanges(ObjectNode* firstNode);
// Once per frame after presenting.
void ResetDirtyRects(ObjectNode* firstNode);
