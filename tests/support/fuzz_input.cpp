#include "support/fuzz_input.h"

#include "include/engine_state.h"
#include "platform/headless.h"
#include "shell/messages.h"

void EndFuzzInput()
{
    ResetReportState();
    PlatClearCallLog();
    g_bQuitRequested = 0;
}
