#include "gui/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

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

bool IsDialog(Display* d, Window w)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return false;
    const std::vector<uint8_t> type = Property(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    for (size_t i = 0; i + sizeof(Atom) <= type.size(); i += sizeof(Atom))
        if (*reinterpret_cast<const Atom*>(&type[i]) == dialog) return true;
    return false;
}

// Windows come and go while the tree is walked, and a manager that went
// leaves its window named on the root: asking a window that has gone is an
// error, which means "not that one" (or "none yet").
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// Errors are ignored while one lives; what was sent meanwhile is answered
// before the previous handler comes back.
class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display* d) : mDisplay(d), mOld(XSetErrorHandler(IgnoreXErrors)) {}
    ~XErrorsIgnored()
    {
        XSync(mDisplay, False);
        XSetErrorHandler(mOld);
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    Display* mDisplay;
    XErrorHandler mOld;
};

template <typename Test>
Window SearchFor(Display* d, Window w, const Test& test)
{
    if (test(w)) return w;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) found = SearchFor(d, children[i], test);
    if (children != nullptr) XFree(children);
    return found;
}

Window Search(Display* d, Window w, const std::string& title)
{
    return SearchFor(d, w, [&](Window x) { return Matches(d, x, title); });
}


// The window that a window manager names as its own on the root window and
// on itself (None: no manager runs).
Window ManagerCheckWindow(Display* d)
{
    const std::vector<uint8_t> root = Property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (root.size() < sizeof(Window)) return None;
    const Window w = *reinterpret_cast<const Window*>(root.data());
    const std::vector<uint8_t> self = Property(d, w, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return self.size() >= sizeof(Window) && *reinterpret_cast<const Window*>(self.data()) == w ? w : None;
}


pid_t g_nManagerPid = -1;

}  // namespace

XScreen::XScreen() : mDisplay(XOpenDisplay(nullptr)) {}

XScreen::~XScreen()
{
    if (mDisplay != nullptr) XCloseDisplay(D(mDisplay));
}

uint64_t XScreen::Find(const std::string& title)
{
    XErrorsIgnored ignored(D(mDisplay));
    return Search(D(mDisplay), DefaultRootWindow(D(mDisplay)), title);
}

bool XScreen::WaitFor(const std::string& title, int ms)
{
    return WaitUntil([&] { return Find(title) != 0; }, ms, 20);
}

uint64_t XScreen::FindDialog()
{
    Display* d = D(mDisplay);
    XErrorsIgnored ignored(d);
    return SearchFor(d, DefaultRootWindow(d), [&](Window x) { return IsDialog(d, x); });
}

bool XScreen::WaitForDialog(int ms)
{
    return WaitUntil([&] { return FindDialog() != 0; }, ms, 20);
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

bool XScreen::CursorVisible()
{
    XFixesCursorImage* c = XFixesGetCursorImage(D(mDisplay));
    if (c == nullptr) return false;
    bool seen = false;
    // Each pixel comes as a long holding ARGB.
    for (int i = 0; i < c->width * c->height && !seen; ++i) seen = ((c->pixels[i] >> 24) & 0xFF) != 0;
    XFree(c);
    return seen;
}

uint64_t XScreen::MakeWindow(const std::string& title, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Display* d = D(mDisplay);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, BlackPixel(d, DefaultScreen(d)),
                                         WhitePixel(d, DefaultScreen(d)));
    if (w == None) return 0;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // The window manager places it where it is asked to.
    XSizeHints hints = {};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(d, w, &hints);
    XMapWindow(d, w);
    XFlush(d);
    return w;
}

bool WindowManager::Start(std::string* why, const std::string& configFile)
{
    if (g_nManagerPid > 0) return true;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        *why = "no display";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char arg0[] = "openbox", arg1[] = "--sm-disable", arg2[] = "--config-file";
    std::string config = configFile;
    char* argv[] = {arg0, arg1, configFile.empty() ? nullptr : arg2, config.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "openbox", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        XCloseDisplay(d);
        *why = "openbox could not be started (scripts/deps.sh installs it)";
        return false;
    }
    g_nManagerPid = pid;
    // Up once it manages the screen, however loaded the machine.
    bool up = false, ended = false;
    {
        XErrorsIgnored ignored(d);
        WaitUntil([&] {
            up = ManagerCheckWindow(d) != None;
            ended = !up && waitpid(pid, nullptr, WNOHANG) == pid;
            return up || ended;
        }, kEventWaitMs, 20);
    }
    XCloseDisplay(d);
    if (ended) g_nManagerPid = -1;
    if (!up) {
        Stop();
        *why = ended ? "openbox ended at once" : "openbox did not take the screen in time";
        return false;
    }
    return true;
}

void WindowManager::Stop()
{
    if (g_nManagerPid <= 0) return;
    kill(g_nManagerPid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(g_nManagerPid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(g_nManagerPid, SIGKILL);
            waitpid(g_nManagerPid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_nManagerPid = -1;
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

std::vector<uint64_t> XScreen::Stacking()
{
    Display* d = D(mDisplay);
    const std::vector<uint8_t> list = Property(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    std::vector<uint64_t> out;
    for (size_t i = 0; i + sizeof(Window) <= list.size(); i += sizeof(Window))
        out.push_back(*reinterpret_cast<const Window*>(&list[i]));
    return out;
}

bool XScreen::Geometry(uint64_t window, bool frame, int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    Display* d = D(mDisplay);
    XErrorsIgnored ignored(d);
    Window w = window;
    // The frame is the window's ancestor that is a child of the root.
    while (frame) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return false;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == None) break;
        w = parent;
    }
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) == 0) return false;
    Window child = None;
    int rx = 0, ry = 0;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child)) return false;
    *x = rx;
    *y = ry;
    *width = a.width;
    *height = a.height;
    return true;
}

uint64_t XScreen::TransientFor(uint64_t window)
{
    Display* d = D(mDisplay);
    XErrorsIgnored ignored(d);
    Window parent = None;
    return XGetTransientForHint(d, window, &parent) != 0 ? parent : 0;
}

bool XScreen::HasState(uint64_t window, const char* state)
{
    Display* d = D(mDisplay);
    XErrorsIgnored ignored(d);
    const std::vector<uint8_t> states = Property(d, window, "_NET_WM_STATE", XA_ATOM);
    const Atom wanted = XInternAtom(d, state, False);
    for (size_t i = 0; i + sizeof(Atom) <= states.size(); i += sizeof(Atom))
        if (*reinterpret_cast<const Atom*>(&states[i]) == wanted) return true;
    return false;
}

std::vector<std::string> XScreen::AllowedActions(uint64_t window)
{
    Display* d = D(mDisplay);
    XErrorsIgnored ignored(d);
    const std::vector<uint8_t> actions = Property(d, window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
    std::vector<std::string> out;
    for (size_t i = 0; i + sizeof(Atom) <= actions.size(); i += sizeof(Atom)) {
        char* name = XGetAtomName(d, *reinterpret_cast<const Atom*>(&actions[i]));
        if (name != nullptr) {
            out.push_back(name);
            XFree(name);
        }
    }
    return out;
}
