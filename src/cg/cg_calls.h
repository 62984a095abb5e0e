// What the shell asks of the CG and text-drawing subsystem.
#pragma once

#include <cstdint>

// Frees the fonts held by the eight text-style slots (shutdown).
void ReleaseTextStyleSlots();
// Lists the installed font families and gives every text-style slot its
// defaults (start-up). Returns 0.
int32_t EnumerateFonts();
