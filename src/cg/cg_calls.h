// What the shell asks of the CG and text-drawing subsystem.
#pragma once

// Frees the fonts held by the eight text-style slots (shutdown).
void ReleaseTextStyleSlots();
// Lists the installed font families (start-up).
void EnumerateFonts();
