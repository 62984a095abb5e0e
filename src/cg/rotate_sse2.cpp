// The rotation rows with the 128-bit integer instructions.
#include "cg/rotate_span.h"

bool RotateNearestRowVec(const RotateRow&) { return false; }
bool RotateBilinearRowVec(const RotateRow&) { return false; }
