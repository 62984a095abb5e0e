// CommitLayerChanges and ResetDirtyRects live with the dirty-rectangle
// bookkeeping in layer_records.cpp.
#include "objects/layer_frame.h"
