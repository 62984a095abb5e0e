// The runtime's windows looked at from outside, through X, as a user (or a
// window manager) sees them. Kept apart from the test files: Xlib's macros
// clash with GoogleTest's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/wait_until.h"

class XScreen {
public:
    XScreen();
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;
    bool Open() const { return mDisplay != nullptr; }
    // A viewable window with that title (UTF-8); an empty title asks for a
    // popup menu instead. 0 when there is none.
    uint64_t Find(const std::string& title);
    // Waits up to ms for such a window.
    bool WaitFor(const std::string& title, int ms = kEventWaitMs);
    // A viewable dialog window (a box, whatever its title); 0 when there is none.
    uint64_t FindDialog();
    // Waits up to ms for one.
    bool WaitForDialog(int ms = kEventWaitMs);
    // What a window manager sends when the window's close box is pressed.
    bool AskToClose(uint64_t window);
    // Whether the pointer shows a cursor that is not blank (XFixes).
    bool CursorVisible();
    // A plain window of the test's own, mapped at that place with that title
    // (0 on failure); it goes with this connection.
    uint64_t MakeWindow(const std::string& title, int32_t x, int32_t y, int32_t width, int32_t height);
    // Another program's window over a rectangle of the screen (above every
    // other, grey); Uncover takes it away again, exposing what lay below.
    uint64_t Cover(int32_t x, int32_t y, int32_t width, int32_t height);
    void Uncover(uint64_t window);
    // The windows the manager keeps, bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<uint64_t> Stacking();
    // Where a window is on the screen: its own rectangle, or with frame set
    // the rectangle of the manager's frame around it. False when it is gone.
    bool Geometry(uint64_t window, bool frame, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
    // The window it is transient for (WM_TRANSIENT_FOR; 0: none).
    uint64_t TransientFor(uint64_t window);
    // Whether its _NET_WM_STATE holds that state ("_NET_WM_STATE_ABOVE").
    bool HasState(uint64_t window, const char* state);
    // What the manager lets the user do with it (_NET_WM_ALLOWED_ACTIONS),
    // as the atoms' names ("_NET_WM_ACTION_MOVE").
    std::vector<std::string> AllowedActions(uint64_t window);
    // What the screen shows in a rectangle: 0x00RRGGBB, rows top-down (empty
    // when it cannot be read).
    std::vector<uint32_t> Grab(int32_t x, int32_t y, int32_t width, int32_t height);

private:
    void* mDisplay;
};

// A window manager (openbox) on the display of the process, for the tests
// that need one: started and waited for until it manages the screen (its
// _NET_SUPPORTING_WM_CHECK window is named on the root window and on
// itself), and ended by Stop. Start is false, with the reason in *why, when
// it cannot run. configFile: an openbox configuration of the test's own in
// place of the system's (empty: the system's).
class WindowManager {
public:
    static bool Start(std::string* why, const std::string& configFile = std::string());
    static void Stop();
};
