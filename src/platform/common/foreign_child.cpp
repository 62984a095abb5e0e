// A child window inside a window of another program: the window table keeps it
// outside the toolkit; the desktop back end shows it in an X11 child window,
// the headless back end watches the foreign window of this process.
#include "platform/foreign_child.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/common/internal.h"
#include "platform/gtk/foreign_x11.h"

namespace {

// The headless foreign window is a window of this process. When it goes the
// watcher asks the child to close; the child's destruction (on whichever
// thread destroys it) stops the watcher and waits for it.
struct HeadlessWatch {
    uint64_t mForeign = 0;
    PlatWnd mHwnd = kNullWnd;
    std::mutex mMx;
    std::condition_variable mCv;
    bool mStop = false;
    std::thread mThread;
};

void WatchHeadless(HeadlessWatch* w)
{
    bool asked = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(w->mMx);
            if (w->mCv.wait_for(lk, std::chrono::milliseconds(10), [&] { return w->mStop; })) return;
        }
        if (!PlatIsWindow(w->mHwnd)) return;  // the window table was cleared
        if (!asked && !PlatIsWindow(w->mForeign)) asked = PlatPostMessage(w->mHwnd, WM_CLOSE, 0, 0);
    }
}

void HeadlessGone(PlatWnd, void* ctx)
{
    HeadlessWatch* w = static_cast<HeadlessWatch*>(ctx);
    {
        std::lock_guard<std::mutex> lk(w->mMx);
        w->mStop = true;
        w->mCv.notify_all();
    }
    if (w->mThread.joinable()) w->mThread.join();
    delete w;
}

void X11Present(PlatWnd, void* ctx) { PlatX11NotePresent(static_cast<PlatX11Child*>(ctx)); }
void X11Gone(PlatWnd, void* ctx) { PlatX11Release(static_cast<PlatX11Child*>(ctx)); }

}  // namespace

bool PlatGetForeignWindowSize(uint64_t foreignId, int32_t* width, int32_t* height)
{
    int32_t w = 0, h = 0;
    bool ok = PlatIsHeadless() ? PlatGetClientSize(foreignId, &w, &h) : PlatX11WindowSize(foreignId, &w, &h);
    if (!ok) return false;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return true;
}

PlatWnd PlatCreateForeignChildWindow(uint64_t foreignId, const PlatWindowDesc& desc)
{
    PlatWindowDesc d = desc;
    d.mX = 0;
    d.mY = 0;
    if (PlatIsHeadless()) {
        if (!PlatIsWindow(foreignId)) return kNullWnd;
        d.mParent = foreignId;
        HeadlessWatch* w = new HeadlessWatch;
        w->mForeign = foreignId;
        PlatOutsideWindowHooks hooks;
        hooks.mOnDestroy = HeadlessGone;
        hooks.mCtx = w;
        PlatWnd hwnd = PlatCreateOutsideWindow(d, hooks);
        if (hwnd == kNullWnd) return kNullWnd;  // its destruction freed the watch
        w->mHwnd = hwnd;
        w->mThread = std::thread(WatchHeadless, w);
        return hwnd;
    }
    PlatX11Child* child = PlatX11CreateChild(foreignId, d.mClientWidth, d.mClientHeight);
    if (child == nullptr) return kNullWnd;
    d.mParent = kNullWnd;
    PlatOutsideWindowHooks hooks;
    hooks.mOnPresent = X11Present;
    hooks.mOnDestroy = X11Gone;
    hooks.mCtx = child;
    PlatWnd hwnd = PlatCreateOutsideWindow(d, hooks);
    if (hwnd == kNullWnd) return kNullWnd;  // its destruction freed the child
    PlatX11StartWatch(child, hwnd);
    return hwnd;
}
