// The clipboard: the desktop's clipboard with the gtk back end, a text kept
// in the process with the headless one.
#include "platform/clipboard.h"

#include <cstring>
#include <mutex>

#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/text.h"

// The gtk back end's clipboard (main thread only; texts in UTF-8).
bool PlatGtkSetClipboardText(const std::string& utf8);
bool PlatGtkGetClipboardText(std::string* utf8);

namespace {

std::mutex s_clipMutex;
std::string s_clipText;
bool s_clipHasText = false;
bool s_clipRefuses = false;

}  // namespace

bool PlatSetClipboardText(const char* cp932, size_t length)
{
    if (cp932 == nullptr) return false;
    size_t n = 0;
    while (n < length && cp932[n] != '\0') ++n;
    std::string text(cp932, n);
    if (PlatGetBackend() == PlatBackend::Gtk) {
        std::string utf8 = PlatSjisToUtf8(text.c_str(), text.size());
        return PlatRunOnMain([&utf8]() -> int64_t { return PlatGtkSetClipboardText(utf8) ? 1 : 0; }) != 0;
    }
    std::lock_guard<std::mutex> lock(s_clipMutex);
    if (s_clipRefuses) {
        if (PlatIsHeadless()) PlatLogCall("SetClipboardText refused");
        return false;
    }
    s_clipText = text;
    s_clipHasText = true;
    if (PlatIsHeadless()) PlatLogCall("SetClipboardText(" + PlatSjisToUtf8(text.c_str(), text.size()) + ")");
    return true;
}

bool PlatGetClipboardText(std::string* cp932)
{
    if (cp932 == nullptr) return false;
    cp932->clear();
    if (PlatGetBackend() == PlatBackend::Gtk) {
        std::string utf8;
        bool had = PlatRunOnMain([&utf8]() -> int64_t { return PlatGtkGetClipboardText(&utf8) ? 1 : 0; }) != 0;
        if (!had) return false;
        *cp932 = PlatUtf8ToSjis(utf8.c_str());
        return true;
    }
    std::lock_guard<std::mutex> lock(s_clipMutex);
    if (!s_clipHasText) return false;
    *cp932 = s_clipText;
    return true;
}

void PlatSetClipboardRefuses(bool on)
{
    std::lock_guard<std::mutex> lock(s_clipMutex);
    s_clipRefuses = on;
}
