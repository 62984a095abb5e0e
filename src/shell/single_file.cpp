#include "shell/single_file.h"

// No data are looked for behind the executable yet, and this build is not a
// screen saver: every start is a plain start from the game folder.
uint8_t g_bScreenSaver = 0;

int32_t DetectSingleFileData() { return 0; }
int32_t HandleScreenSaverCommandLine() { return 0; }
