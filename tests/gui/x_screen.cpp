#include "gui/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

Display* D(void* d) { return static_cast<Display*>(d); }

std::vector<uint8_t> Property(Display* d, Window w, const char* name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<uint8_t> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &format, &items, &after,
                           &data) == Success && data != nullptr) {
        // Xlib hands 32-bit items as longs.
        const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        out.assign(data, data + items * unit);
    }
    if (data != nullptr) XFree(data);
    return out;
}

bool Matches(Display* d, Window w, const std::string& title)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return false;
    if (title.empty()) {
        const std::vector<uint8_t> type = Property(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        const Atom menu = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        for (size_t i = 0; i + sizeof(Atom) <= type.size(); i += sizeof(Atom))
            if (*reinterpret_cast<const Atom*>(&type[i]) == menu) return true;
        return false;
    }
    const std::vector<uint8_t> name = Property(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
    return std::string(name.begin(), name.end()) == title;
}

Window Search(Display* d, Window w, const std::string& title)
{
    if (Matches(d, w, title)) return w;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) found = Search(d, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

XScreen::XScreen() : mDisplay(XOpenDisplay(nullptr)) {}

XScreen::~XScreen()
{
    if (mDisplay != nullptr) XCloseDisplay(D(mDisplay));
}

uint64_t XScreen::Find(const std::string& title)
{
    return Search(D(mDisplay), DefaultRootWindow(D(mDisplay)), title);
}

bool XScreen::WaitFor(const std::string& title, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (Find(title) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool XScreen::AskToClose(uint64_t window)
{
    Display* d = D(mDisplay);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
    XFlush(d);
    return sent;
}

uint64_t XScreen::Cover(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Display* d = D(mDisplay);
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    a.background_pixel = 0x808080;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

void XScreen::Uncover(uint64_t window)
{
    Display* d = D(mDisplay);
    XDestroyWindow(d, window);
    XSync(d, False);
}

std::vector<uint32_t> XScreen::Grab(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Display* d = D(mDisplay);
    std::vector<uint32_t> out;
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (img == nullptr) return out;
    out.reserve(static_cast<size_t>(width) * height);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) out.push_back(static_cast<uint32_t>(XGetPixel(img, col, row)) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
}
