// The text of message 100000: the notices of the libraries the runtime uses.
#pragma once

#include <string>
#include <vector>

// Headed "■ライセンスについて"; it holds no conversion, so it can serve as a
// message format as it stands. Longer than the report buffers: the dialog
// shows it whole.
const char* LibraryNoticeText();
// The pkg-config modules whose libraries the notices cover (one notice may
// cover several modules of one project).
std::vector<std::string> LibraryNoticeModules();
