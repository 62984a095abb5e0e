// The text of message 100000: the notices of the libraries the runtime uses.
#pragma once

// Headed "■ライセンスについて"; it holds no conversion, so it can serve as a
// message format as it stands. Longer than the report buffers: the dialog
// shows it whole.
const char* LibraryNoticeText();
