// Image records: a layer's image put back from its saved payload.
#include "save/save_data.h"
#include "shell/messages.h"

int32_t RestoreLayerImage(ObjectNode*, const char*, const uint8_t*, int64_t)
{
    ReportScriptErrorText(108110, 1);
    return -1;
}
