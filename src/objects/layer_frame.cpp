#include "objects/layer_frame.h"

// Layer records and dirty rectangles are not built yet: a frame has no layer
// changes to commit and no dirty rectangles to reset.
void CommitLayerChanges(ObjectNode*) {}
void ResetDirtyRects(ObjectNode*) {}
