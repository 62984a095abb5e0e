// Single-file data (packs appended to the executable) and screen-saver mode.
#pragma once

#include <cstdint>

#include "resources/single_file_link.h"  // g_bSingleFile: the data are appended to the executable

extern uint8_t g_bScreenSaver;      // a screen-saver build

// Looks for data appended to the executable: 0, or negative after its box.
int32_t DetectSingleFileData();
// The screen-saver switches: non-zero ends the process.
int32_t HandleScreenSaverCommandLine();
