// The clipboard commands: put a text on the clipboard, read its text back.
#include <cstring>
#include <string>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/script_variable.h"
#include "platform/clipboard.h"
#include "platform/text.h"
#include "shell/messages.h"

namespace {
constexpr size_t kClipboardReadLimit = 1024;   // bytes of the clipboard text examined
}

// Command 5.
int32_t CmdClipboardPut()
{
    if (FetchCommandArgs(5) != 0) return -1;
    if (!ArgPresent(0) || !ArgPresent(1)) return 0;
    const char* text = ArgStr(1);
    // A clipboard that cannot take the text is the command's memory failure.
    if (!PlatSetClipboardText(text, std::strlen(text))) {
        ReportErrorText(100010, 1);
        return -1;
    }
    return 0;
}

// Command 6: the first 1,024 bytes of the clipboard's text without control
// bytes; a two-byte character that starts at the last examined byte is kept whole.
int32_t CmdClipboardGet()
{
    if (FetchCommandArgs(6) != 0) return -1;
    if (!ArgPresent(0)) return 0;
    std::string text;
    if (!PlatGetClipboardText(&text)) return -1;
    size_t limit = text.size() < kClipboardReadLimit ? text.size() : kClipboardReadLimit;
    std::string out;
    out.reserve(limit + 1);
    for (size_t i = 0; i < limit; ++i) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (IsSjisLead(b) && i + 1 < text.size()) {
            out.push_back(text[i]);
            out.push_back(text[++i]);
            continue;
        }
        if (b < 0x20) continue;
        out.push_back(static_cast<char>(b));
    }
    if (ArgPresent(1)) SetVarString(g_argVarId[ArgSlot(1)], g_argVarIndex[ArgSlot(1)], out.c_str());
    return 0;
}
