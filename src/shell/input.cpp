#include "shell/input.h"

// Key states and cursor positions are not kept yet: a pass takes nothing and
// a frame updates nothing.
void SnapshotInput() {}
void ProcessInput() {}
