// The runtime's windows looked at from outside, through X, as a user (or a
// window manager) sees them. Kept apart from the test files: Xlib's macros
// clash with GoogleTest's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    bool WaitFor(const std::string& title, int ms);
    // What a window manager sends when the window's close box is pressed.
    bool AskToClose(uint64_t window);
    // Another program's window over a rectangle of the screen (above every
    // other, grey); Uncover takes it away again, exposing what lay below.
    uint64_t Cover(int32_t x, int32_t y, int32_t width, int32_t height);
    void Uncover(uint64_t window);
    // What the screen shows in a rectangle: 0x00RRGGBB, rows top-down (empty
    // when it cannot be read).
    std::vector<uint32_t> Grab(int32_t x, int32_t y, int32_t width, int32_t height);

private:
    void* mDisplay;
};
