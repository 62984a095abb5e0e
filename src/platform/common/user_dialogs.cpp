// The text dialogs, the choosers and the edit box: texts converted at the
// edge, every call logged, headless answers scripted.
#include "platform/user_dialogs.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/common/internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/text.h"

namespace {

std::mutex g_mxDialogs;
std::deque<std::string> g_dqTexts;

struct EditBoxRec {
    PlatWnd mOwner = kNullWnd;
    uint32_t mId = 0;
    int32_t mLimit = 0;
    std::string mText;       // headless
    void* mWidget = nullptr;  // gtk
};
std::map<uint64_t, EditBoxRec> g_mapBoxes;
uint64_t g_nNextBox = 1;

bool PopText(std::string* out)
{
    std::lock_guard<std::mutex> lk(g_mxDialogs);
    if (g_dqTexts.empty()) return false;
    *out = g_dqTexts.front();
    g_dqTexts.pop_front();
    return true;
}

std::string U(const char* sjis) { return PlatSjisToUtf8(sjis != nullptr ? sjis : ""); }

bool PostEditNotification(uint64_t box, uint32_t notification)
{
    EditBoxRec r;
    {
        std::lock_guard<std::mutex> lk(g_mxDialogs);
        auto it = g_mapBoxes.find(box);
        if (it == g_mapBoxes.end()) return false;
        r = it->second;
    }
    return PlatPostMessage(r.mOwner, WM_COMMAND, (static_cast<uint64_t>(notification) << 16) | (r.mId & 0xFFFFu),
                           static_cast<int64_t>(box));
}

}  // namespace

std::string PlatClipSjis(const std::string& sjis, int32_t limit)
{
    if (limit <= 0 || sjis.size() <= static_cast<size_t>(limit)) return sjis;
    size_t i = 0;
    while (i < sjis.size()) {
        const size_t step = IsSjisLead(static_cast<uint8_t>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
        if (i + step > static_cast<size_t>(limit)) break;
        i += step;
    }
    return sjis.substr(0, i);
}

int32_t PlatTextInputDialog(PlatWnd owner, const char* title, const char* prompt, const char* defaultText,
                            int32_t limit, std::string* text)
{
    PlatLogCall("TextInputDialog(title=\"" + U(title) + "\", prompt=\"" + U(prompt) + "\", default=\"" +
                U(defaultText) + "\", limit=" + std::to_string(limit) + ")");
    std::string out = defaultText != nullptr ? defaultText : "";
    if (PlatIsHeadless()) {
        std::string answer;
        if (PopText(&answer)) out = answer;
        PlatHeadlessPrintDialog(U(title), U(prompt), "OK \"" + U(PlatClipSjis(out, limit).c_str()) + "\"");
    } else {
        std::string utf8;
        const int64_t r = PlatRunOnMain([&]() -> int64_t {
            return PlatGtkTextInputDialog(PlatNativeOf(owner), U(title), U(prompt), U(defaultText), limit, &utf8);
        });
        if (r != 1) return -1;
        out = PlatUtf8ToSjis(utf8.c_str());
    }
    if (text != nullptr) *text = PlatClipSjis(out, limit);
    return 1;
}

int32_t PlatEditTextDialog(PlatWnd owner, const char* text, int32_t limit, std::string* result)
{
    PlatLogCall("EditTextDialog(text=\"" + U(text) + "\", limit=" + std::to_string(limit) + ")");
    std::string out = text != nullptr ? text : "";
    int32_t r = 1;
    if (PlatIsHeadless()) {
        bool had = false;
        const int32_t a = PlatPopDialogAnswer(&had);
        if (had && a == IDCANCEL) r = 0;
        std::string answer;
        if (PopText(&answer)) out = answer;
        PlatHeadlessPrintDialog("\xE7\xB7\xA8\xE9\x9B\x86", U(text),
                                r == 1 ? "OK \"" + U(PlatClipSjis(out, limit).c_str()) + "\"" : std::string("Cancel"));
    } else {
        std::string utf8;
        r = static_cast<int32_t>(PlatRunOnMain([&]() -> int64_t {
            return PlatGtkEditTextDialog(PlatNativeOf(owner), U(text), limit, &utf8);
        }));
        if (r < 0) return -1;
        out = PlatUtf8ToSjis(utf8.c_str());
    }
    if (r == 1 && result != nullptr) *result = PlatClipSjis(out, limit);
    return r;
}

bool PlatSaveFileDialog(PlatWnd owner, const char* title, const char* filterName, const char* pattern,
                        const char* startName, std::string* path)
{
    PlatLogCall("SaveFileDialog(title=\"" + U(title) + "\", filter=\"" + U(filterName) + "\", pattern=\"" +
                U(pattern) + "\", start=\"" + U(startName) + "\")");
    std::string out;
    if (PlatIsHeadless()) {
        bool had = false;
        const int32_t a = PlatPopDialogAnswer(&had);
        if (had && a == IDCANCEL) {
            PlatHeadlessPrintDialog(U(title), "save as " + U(startName), "Cancel");
            return false;
        }
        if (!PopText(&out)) out = startName != nullptr ? startName : "";
        PlatHeadlessPrintDialog(U(title), "save as " + U(startName), "\"" + U(out.c_str()) + "\"");
    } else {
        std::string real;
        const std::string start = startName != nullptr && startName[0] != '\0' ? PlatResolvePath(startName) : "";
        if (PlatRunOnMain([&]() -> int64_t {
                return PlatGtkSaveFileDialog(PlatNativeOf(owner), U(title), U(filterName), U(pattern), start, &real)
                           ? 1 : 0;
            }) == 0)
            return false;
        out = PlatToEnginePath(real.c_str());
    }
    if (path != nullptr) *path = out;
    return true;
}

bool PlatBrowseForFolder(PlatWnd owner, const char* title, const char* startFolder, std::string* path)
{
    PlatLogCall("BrowseForFolder(title=\"" + U(title) + "\", start=\"" + U(startFolder) + "\")");
    std::string out;
    if (PlatIsHeadless()) {
        bool had = false;
        const int32_t a = PlatPopDialogAnswer(&had);
        if (had && a == IDCANCEL) {
            PlatHeadlessPrintDialog(U(title), "choose a folder from " + U(startFolder), "Cancel");
            return false;
        }
        if (!PopText(&out)) out = startFolder != nullptr ? startFolder : "";
        PlatHeadlessPrintDialog(U(title), "choose a folder from " + U(startFolder), "\"" + U(out.c_str()) + "\"");
    } else {
        std::string real;
        const std::string start = startFolder != nullptr && startFolder[0] != '\0' ? PlatResolvePath(startFolder) : "";
        if (PlatRunOnMain([&]() -> int64_t {
                return PlatGtkBrowseForFolder(PlatNativeOf(owner), U(title), start, &real) ? 1 : 0;
            }) == 0)
            return false;
        out = PlatToEnginePath(real.c_str());
    }
    if (path != nullptr) *path = out;
    return true;
}

PlatEditBox PlatCreateEditBox(PlatWnd owner, uint32_t controlId, int32_t x, int32_t y, int32_t width, int32_t height,
                              const char* text, int32_t limit)
{
    if (PlatNativeOf(owner) == nullptr && !PlatIsHeadless()) return 0;
    EditBoxRec r;
    r.mOwner = owner;
    r.mId = controlId;
    r.mLimit = limit;
    r.mText = PlatClipSjis(text != nullptr ? text : "", limit);
    uint64_t box = 0;
    {
        std::lock_guard<std::mutex> lk(g_mxDialogs);
        box = g_nNextBox++;
        g_mapBoxes[box] = r;
    }
    PlatLogCall("CreateEditBox(x=" + std::to_string(x) + ", y=" + std::to_string(y) + ", w=" + std::to_string(width) +
                ", h=" + std::to_string(height) + ", text=\"" + U(r.mText.c_str()) + "\")");
    if (!PlatIsHeadless()) {
        void* widget = reinterpret_cast<void*>(PlatRunOnMain([&]() -> int64_t {
            return reinterpret_cast<int64_t>(
                PlatGtkCreateEditBox(PlatNativeOf(owner), x, y, width, height, U(r.mText.c_str()), box));
        }));
        std::lock_guard<std::mutex> lk(g_mxDialogs);
        g_mapBoxes[box].mWidget = widget;
    }
    return box;
}

bool PlatDestroyEditBox(PlatEditBox box)
{
    void* widget = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxDialogs);
        auto it = g_mapBoxes.find(box);
        if (it == g_mapBoxes.end()) return false;
        widget = it->second.mWidget;
        g_mapBoxes.erase(it);
    }
    PlatLogCall("DestroyEditBox()");
    if (widget != nullptr) PlatRunOnMain([&]() -> int64_t {
        PlatGtkDestroyEditBox(widget);
        return 0;
    });
    return true;
}

bool PlatSetEditBoxText(PlatEditBox box, const char* text)
{
    void* widget = nullptr;
    std::string clipped;
    {
        std::lock_guard<std::mutex> lk(g_mxDialogs);
        auto it = g_mapBoxes.find(box);
        if (it == g_mapBoxes.end()) return false;
        clipped = PlatClipSjis(text != nullptr ? text : "", it->second.mLimit);
        it->second.mText = clipped;
        widget = it->second.mWidget;
    }
    if (widget != nullptr) {
        PlatRunOnMain([&]() -> int64_t {
            PlatGtkSetEditBoxText(widget, U(clipped.c_str()));
            return 0;
        });
    } else {
        PostEditNotification(box, EN_CHANGE);
    }
    return true;
}

bool PlatGetEditBoxText(PlatEditBox box, std::string* text)
{
    void* widget = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxDialogs);
        auto it = g_mapBoxes.find(box);
        if (it == g_mapBoxes.end()) return false;
        widget = it->second.mWidget;
        if (widget == nullptr && text != nullptr) *text = it->second.mText;
    }
    if (widget != nullptr && text != nullptr) {
        std::string utf8;
        PlatRunOnMain([&]() -> int64_t {
            utf8 = PlatGtkGetEditBoxText(widget);
            return 0;
        });
        *text = PlatUtf8ToSjis(utf8.c_str());
    }
    return true;
}

bool PlatFocusEditBox(PlatEditBox box, bool focus)
{
    void* widget = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxDialogs);
        auto it = g_mapBoxes.find(box);
        if (it == g_mapBoxes.end()) return false;
        widget = it->second.mWidget;
    }
    if (widget != nullptr) {
        PlatRunOnMain([&]() -> int64_t {
            PlatGtkFocusEditBox(widget, focus);
            return 0;
        });
        return true;
    }
    return PostEditNotification(box, focus ? EN_SETFOCUS : EN_KILLFOCUS);
}

void PlatNoteEditBoxEvent(uint64_t box, uint32_t notification) { PostEditNotification(box, notification); }

int32_t PlatEditBoxLimit(uint64_t box)
{
    std::lock_guard<std::mutex> lk(g_mxDialogs);
    auto it = g_mapBoxes.find(box);
    return it != g_mapBoxes.end() ? it->second.mLimit : 0;
}

void PlatPushDialogText(const std::string& sjis)
{
    std::lock_guard<std::mutex> lk(g_mxDialogs);
    g_dqTexts.push_back(sjis);
}

bool PlatTestTypeInEditBox(PlatWnd owner, const std::string& sjis)
{
    uint64_t box = 0;
    {
        std::lock_guard<std::mutex> lk(g_mxDialogs);
        for (auto& [h, r] : g_mapBoxes) {
            if (r.mOwner == owner && r.mWidget == nullptr) {
                r.mText = PlatClipSjis(sjis, r.mLimit);
                box = h;
                break;
            }
        }
    }
    return box != 0 && PostEditNotification(box, EN_CHANGE);
}

void PlatResetUserDialogs()
{
    std::lock_guard<std::mutex> lk(g_mxDialogs);
    g_dqTexts.clear();
    g_mapBoxes.clear();
    g_nNextBox = 1;
}
