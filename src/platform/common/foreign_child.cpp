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

// The headless foreign window is a window of this process: the child goes
// when that window goes.
struct HeadlessWatch {
    uint64_t mForeign = 0;
    PlatWnd mHwnd = kNullWnd;
    std::mutex mMx;
    std::condition_variable mCv;
    bool mStop = false;
    bool mStarted = false;
};

void WatchHeadless(HeadlessWatch* w)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(w->mMx);
            if (w->mCv.wait_for(lk, std::chrono::milliseconds(10), [&] { return w->mStop; })) break;
        }
        if (!PlatIsWindow(w->mHwnd)) break;  // the window table was cleared
        if (!PlatIsWindow(w->mForeign)) {
            PlatDestroyWindow(w->mHwnd);  // its end stops this watch
        }
    }
    delete w;
}

void HeadlessGone(PlatWnd, void* ctx)
{
    HeadlessWatch* w = static_cast<HeadlessWatch*>(ctx);
    std::lock_guard<std::mutex> lk(w->mMx);
    if (!w->mStarted) return;  // freed by the creator
    w->mStop = true;
    w->mCv.notify_all();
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
        if (hwnd == kNullWnd) {
            delete w;
            return kNullWnd;
        }
        w->mHwnd = hwnd;
        {
            std::lock_guard<std::mutex> lk(w->mMx);
            w->mStarted = true;
        }
        std::thread(WatchHeadless, w).detach();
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
