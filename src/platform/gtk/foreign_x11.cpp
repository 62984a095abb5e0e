// A child window inside a foreign X11 window, drawn and watched over a
// connection of its own (Xlib), so it needs nothing of the toolkit's loop.
#include "platform/gtk/foreign_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/internal.h"

namespace {

// Xlib reports protocol errors (a window id that names nothing) through one
// process-wide handler. Errors of our own connections are noted; the
// toolkit's connection keeps the handler it had.
std::mutex g_mxErrors;
XErrorHandler g_pfnPreviousHandler = nullptr;
std::vector<Display*> g_apOwnDisplays;
std::atomic<int> g_nLastError{0};

int OnXError(Display* dpy, XErrorEvent* ev)
{
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mxErrors);
        for (Display* d : g_apOwnDisplays) {
            if (d == dpy) {
                g_nLastError.store(ev->error_code);
                return 0;
            }
        }
        previous = g_pfnPreviousHandler;
    }
    return previous != nullptr ? previous(dpy, ev) : 0;
}

Display* OpenOwnDisplay()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return nullptr;
    std::lock_guard<std::mutex> lk(g_mxErrors);
    XErrorHandler old = XSetErrorHandler(OnXError);
    if (old != OnXError) g_pfnPreviousHandler = old;
    g_apOwnDisplays.push_back(dpy);
    return dpy;
}

void CloseOwnDisplay(Display* dpy)
{
    {
        std::lock_guard<std::mutex> lk(g_mxErrors);
        for (size_t i = 0; i < g_apOwnDisplays.size(); ++i) {
            if (g_apOwnDisplays[i] == dpy) {
                g_apOwnDisplays.erase(g_apOwnDisplays.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    XCloseDisplay(dpy);
}

// The attributes of a window, or false when the id names none.
bool Attributes(Display* dpy, Window w, XWindowAttributes* attr)
{
    g_nLastError.store(0);
    Status ok = XGetWindowAttributes(dpy, w, attr);
    XSync(dpy, False);
    return ok != 0 && g_nLastError.load() == 0;
}

}  // namespace

struct PlatX11Child {
    Display* mDpy = nullptr;
    Window mWindow = 0;
    PlatWnd mHwnd = kNullWnd;
    int mWake[2] = {-1, -1};
    std::atomic<bool> mStop{false};
    std::atomic<bool> mDirty{false};
    std::thread mWatcher;
};

bool PlatX11WindowSize(uint64_t xid, int32_t* width, int32_t* height)
{
    Display* dpy = OpenOwnDisplay();
    if (dpy == nullptr) return false;
    XWindowAttributes attr;
    bool ok = xid != 0 && Attributes(dpy, static_cast<Window>(xid), &attr);
    if (ok) {
        *width = attr.width;
        *height = attr.height;
    }
    CloseOwnDisplay(dpy);
    return ok;
}

PlatX11Child* PlatX11CreateChild(uint64_t foreignXid, int32_t width, int32_t height)
{
    Display* dpy = OpenOwnDisplay();
    if (dpy == nullptr) return nullptr;
    XWindowAttributes attr;
    if (foreignXid == 0 || !Attributes(dpy, static_cast<Window>(foreignXid), &attr)) {
        CloseOwnDisplay(dpy);
        return nullptr;
    }
    const unsigned w = width > 0 ? static_cast<unsigned>(width) : 1u;
    const unsigned h = height > 0 ? static_cast<unsigned>(height) : 1u;
    const unsigned long black = BlackPixel(dpy, DefaultScreen(dpy));
    g_nLastError.store(0);
    Window child = XCreateSimpleWindow(dpy, static_cast<Window>(foreignXid), 0, 0, w, h, 0, black, black);
    XSelectInput(dpy, child, ExposureMask | StructureNotifyMask);
    XMapWindow(dpy, child);
    XSync(dpy, False);
    if (g_nLastError.load() != 0) {
        CloseOwnDisplay(dpy);
        return nullptr;
    }
    PlatX11Child* c = new PlatX11Child;
    c->mDpy = dpy;
    c->mWindow = child;
    if (pipe2(c->mWake, O_CLOEXEC | O_NONBLOCK) != 0) c->mWake[0] = c->mWake[1] = -1;
    return c;
}

namespace {

void Wake(PlatX11Child* c)
{
    if (c->mWake[1] >= 0) {
        const char b = 1;
        (void)!write(c->mWake[1], &b, 1);
    }
}

// Copies the window's framebuffer (B, G, R, x) to the X child.
void PushFrame(PlatX11Child* c)
{
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!PlatCopyFramebuffer(c->mHwnd, px, &w, &h) || w <= 0 || h <= 0) return;
    XWindowAttributes attr;
    if (!Attributes(c->mDpy, c->mWindow, &attr) || (attr.depth != 24 && attr.depth != 32)) return;
    char* data = static_cast<char*>(std::malloc(px.size() * 4));
    if (data == nullptr) return;
    std::memcpy(data, px.data(), px.size() * 4);
    XImage* img = XCreateImage(c->mDpy, attr.visual, static_cast<unsigned>(attr.depth), ZPixmap, 0, data,
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
    if (img == nullptr) {
        std::free(data);
        return;
    }
    XPutImage(c->mDpy, c->mWindow, DefaultGC(c->mDpy, DefaultScreen(c->mDpy)), img, 0, 0, 0, 0,
              static_cast<unsigned>(w), static_cast<unsigned>(h));
    XDestroyImage(img);  // frees data
    XFlush(c->mDpy);
}

void Free(PlatX11Child* c)
{
    if (c->mWindow != 0) {
        g_nLastError.store(0);
        XDestroyWindow(c->mDpy, c->mWindow);  // an error when it went with its parent: ignored
        XSync(c->mDpy, False);
    }
    CloseOwnDisplay(c->mDpy);
    for (int fd : c->mWake)
        if (fd >= 0) close(fd);
    delete c;
}

void Watch(PlatX11Child* c)
{
    const int xfd = ConnectionNumber(c->mDpy);
    while (!c->mStop.load()) {
        while (XPending(c->mDpy) > 0 && !c->mStop.load()) {
            XEvent ev;
            XNextEvent(c->mDpy, &ev);
            if (ev.type == Expose && ev.xexpose.count == 0) {
                PlatInvalidateWindow(c->mHwnd);
                c->mDirty.store(true);
            } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == c->mWindow) {
                // The foreign window went, and its children with it: the
                // window closes on its own thread, whose destruction of it
                // stops this watch.
                c->mWindow = 0;
                PlatPostMessage(c->mHwnd, WM_CLOSE, 0, 0);
            }
        }
        if (c->mStop.load() || !PlatIsWindow(c->mHwnd)) return;
        if (c->mDirty.exchange(false)) PushFrame(c);
        struct pollfd fds[2] = {{xfd, POLLIN, 0}, {c->mWake[0], POLLIN, 0}};
        poll(fds, c->mWake[0] >= 0 ? 2 : 1, 100);
        if ((fds[1].revents & POLLIN) != 0) {
            char buf[64];
            while (read(c->mWake[0], buf, sizeof(buf)) > 0) {
            }
        }
    }
}

}  // namespace

void PlatX11StartWatch(PlatX11Child* child, PlatWnd hwnd)
{
    if (child == nullptr) return;
    child->mHwnd = hwnd;
    child->mDirty.store(true);
    child->mWatcher = std::thread(Watch, child);
}

void PlatX11NotePresent(PlatX11Child* child)
{
    if (child == nullptr) return;
    child->mDirty.store(true);
    Wake(child);
}

void PlatX11Release(PlatX11Child* child)
{
    if (child == nullptr) return;
    child->mStop.store(true);
    Wake(child);
    if (child->mWatcher.joinable()) child->mWatcher.join();
    Free(child);
}
