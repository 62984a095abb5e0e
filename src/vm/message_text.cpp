#include "vm/message_text.h"

// The message-text buffer is not kept by this build yet: there is nothing to clear.
void ClearMessageText() {}
