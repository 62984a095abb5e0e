// The input-method association of a window (ImmAssociateContext).
//
// The engine's windows never carry an input method on the desktop back end;
// the call records which windows were told to have none, so a caller can
// see it, and logs it.
#pragma once

#include <cstdint>

// ImmAssociateContext (window, none).
void PlatImmRemoveContext(uint64_t hwnd);
// True when PlatImmRemoveContext was called for the window.
bool PlatImmContextRemoved(uint64_t hwnd);
