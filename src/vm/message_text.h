// The message-text buffer that scripts fill and text-display scripts read.
#pragma once

// Empties the message-text buffer (the text-block wait of a task ends here).
void ClearMessageText();
