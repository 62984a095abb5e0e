// Cursor shapes: system shapes, cursors from pixels, class cursors.
#include "platform/cursor_shapes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/desktop.h"
#include "platform/headless.h"

namespace {

constexpr PlatCursor kFirstMade = 0x1000;

struct CursorRec {
    int32_t mShape = -1;
    int32_t mWidth = 0, mHeight = 0, mHotX = 0, mHotY = 0;
    std::vector<uint8_t> mPixels;
    void* mNative = nullptr;  // GdkCursor, made on first use
};

std::mutex g_mxCursors;
std::map<PlatCursor, CursorRec> g_mapCursors;
std::map<std::string, PlatCursor> g_mapClassCursor;
PlatCursor g_hCurrent = 0;
PlatCursor g_nNextMade = kFirstMade;

bool IsSystem(PlatCursor c) { return c >= 1 && c <= static_cast<PlatCursor>(kPlatCursorShapes); }

void Refresh()
{
    if (!PlatIsHeadless()) PlatRunOnMain([]() -> int64_t {
        PlatGtkRefreshCursors();
        return 0;
    });
}

}  // namespace

PlatCursor PlatLoadCursor(PlatCursorShape shape)
{
    const int32_t s = static_cast<int32_t>(shape);
    if (s < 0 || s >= kPlatCursorShapes) return 0;
    return static_cast<PlatCursor>(s + 1);
}

PlatCursor PlatCreateCursorFromPixels(const uint8_t* bgra, int32_t width, int32_t height, int32_t hotX, int32_t hotY)
{
    if (bgra == nullptr || width <= 0 || height <= 0 || width > 256 || height > 256) return 0;
    CursorRec r;
    r.mWidth = width;
    r.mHeight = height;
    r.mHotX = std::clamp(hotX, 0, width - 1);
    r.mHotY = std::clamp(hotY, 0, height - 1);
    r.mPixels.assign(bgra, bgra + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    std::lock_guard<std::mutex> lk(g_mxCursors);
    const PlatCursor h = g_nNextMade++;
    g_mapCursors[h] = std::move(r);
    return h;
}

bool PlatDestroyCursor(PlatCursor cursor)
{
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxCursors);
        auto it = g_mapCursors.find(cursor);
        if (it == g_mapCursors.end()) return false;
        native = it->second.mNative;
        g_mapCursors.erase(it);
        for (auto& [cls, c] : g_mapClassCursor)
            if (c == cursor) c = 0;
        if (g_hCurrent == cursor) g_hCurrent = 0;
    }
    Refresh();
    if (native != nullptr) PlatRunOnMain([&]() -> int64_t {
        PlatGtkFreeCursor(native);
        return 0;
    });
    return true;
}

PlatCursor PlatSetClassCursor(PlatWnd hwnd, PlatCursor cursor)
{
    const std::string cls = PlatGetClassName(hwnd);
    if (cls.empty()) return 0;
    PlatCursor old = 0;
    {
        std::lock_guard<std::mutex> lk(g_mxCursors);
        if (cursor != 0 && !IsSystem(cursor) && g_mapCursors.count(cursor) == 0) return 0;
        old = g_mapClassCursor[cls];
        g_mapClassCursor[cls] = cursor;
    }
    PlatLogCall("SetClassCursor(" + std::to_string(PlatTestCursorShape(cursor)) + ")");
    Refresh();
    return old;
}

PlatCursor PlatSetCursor(PlatCursor cursor)
{
    PlatCursor old = 0;
    {
        std::lock_guard<std::mutex> lk(g_mxCursors);
        if (cursor != 0 && !IsSystem(cursor) && g_mapCursors.count(cursor) == 0) return 0;
        old = g_hCurrent;
        g_hCurrent = cursor;
    }
    Refresh();
    return old;
}

PlatCursor PlatTestWindowCursor(PlatWnd hwnd)
{
    const std::string cls = PlatGetClassName(hwnd);
    std::lock_guard<std::mutex> lk(g_mxCursors);
    auto it = g_mapClassCursor.find(cls);
    return it != g_mapClassCursor.end() ? it->second : 0;
}

int32_t PlatTestCursorShape(PlatCursor cursor)
{
    if (cursor == 0) return 0;
    return IsSystem(cursor) ? static_cast<int32_t>(cursor - 1) : -1;
}

bool PlatTestCursorInfo(PlatCursor cursor, int32_t* width, int32_t* height, int32_t* hotX, int32_t* hotY)
{
    std::lock_guard<std::mutex> lk(g_mxCursors);
    auto it = g_mapCursors.find(cursor);
    if (it == g_mapCursors.end()) return false;
    *width = it->second.mWidth;
    *height = it->second.mHeight;
    *hotX = it->second.mHotX;
    *hotY = it->second.mHotY;
    return true;
}

// Main thread (gtk): the toolkit cursor of a window's class, made on first use.
void* PlatCursorOfNative(PlatWnd hwnd)
{
    const std::string cls = PlatGetClassName(hwnd);
    std::lock_guard<std::mutex> lk(g_mxCursors);
    auto it = g_mapClassCursor.find(cls);
    const PlatCursor c = it != g_mapClassCursor.end() ? it->second : 0;
    if (c == 0) return nullptr;
    CursorRec& r = g_mapCursors[c];
    if (r.mNative == nullptr) {
        if (IsSystem(c)) r.mNative = PlatGtkMakeCursor(static_cast<int32_t>(c - 1), nullptr, 0, 0, 0, 0);
        else r.mNative = PlatGtkMakeCursor(-1, r.mPixels.data(), r.mWidth, r.mHeight, r.mHotX, r.mHotY);
    }
    return r.mNative;
}

void PlatResetCursors()
{
    std::lock_guard<std::mutex> lk(g_mxCursors);
    // The toolkit's cursors go with the toolkit.
    g_mapCursors.clear();
    g_mapClassCursor.clear();
    g_hCurrent = 0;
    g_nNextMade = kFirstMade;
}
