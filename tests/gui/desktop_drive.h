// The mouse and keys through the X server (the display the tests run on) as
// a user works them (xdotool), and the window sizes that follow.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/game_gui.h"
#include "platform/desktop.h"
#include "platform/headless.h"
#include "platform/input.h"

inline bool Xdo(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool XdoInstalled() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

inline bool ClientSize(PlatWnd hwnd, int32_t* w, int32_t* h)
{
    PlatRect rc;
    if (!PlatGetClientRect(hwnd, &rc)) return false;
    *w = rc.mRight;
    *h = rc.mBottom;
    return true;
}

// The size of the client area as the desktop shows it (the engine's own
// idea of it is ClientSize).
inline bool ShownSize(PlatWnd hwnd, int32_t* w, int32_t* h)
{
    std::vector<uint8_t> pixels;
    return PlatTestCaptureWindow(hwnd, pixels, w, h);
}

// The picture shown has the game's shape: 4:3 within a pixel of rounding.
inline bool KeepsShape(int32_t w, int32_t h) { return h > 0 && std::abs(w * 3 - h * 4) <= 4; }

// One edge of a window's frame dragged with the left button by delta pixels
// (outwards positive), in steps, each waited for until the size follows;
// then the size the window settles at once the drag has ended (exits: the
// count of WM_EXITSIZEMOVE the window procedure saw).
struct EdgeDrag {
    char mEdge;      // 'r' right, 'b' bottom
    int32_t mDelta;
};

struct DragResult {
    int32_t mW0 = 0, mH0 = 0;              // shown before
    int32_t mW = 0, mH = 0;                // shown once settled after
    int32_t mEngineW = 0, mEngineH = 0;    // the engine's client size then
    bool mEnded = false;                   // the drag ended (WM_EXITSIZEMOVE came)
};

inline DragResult DragFrameEdge(PlatWnd hwnd, const EdgeDrag& drag, const std::atomic<int32_t>& exits)
{
    DragResult r;
    ShownSize(hwnd, &r.mW0, &r.mH0);
    // Just outside the client area, inside the frame's sizing border.
    int32_t x = drag.mEdge == 'r' ? r.mW0 - 1 + 3 : r.mW0 / 2;
    int32_t y = drag.mEdge == 'b' ? r.mH0 - 1 + 3 : r.mH0 / 2;
    PlatClientToScreen(hwnd, &x, &y);
    const int32_t exits0 = exits.load();
    Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
    constexpr int32_t kSteps = 8;
    int32_t lastW = r.mW0, lastH = r.mH0;
    for (int32_t s = 1; s <= kSteps; ++s) {
        const int32_t d = drag.mDelta * s / kSteps;
        Xdo("mousemove " + std::to_string(drag.mEdge == 'r' ? x + d : x) + " " +
            std::to_string(drag.mEdge == 'b' ? y + d : y));
        int32_t w = 0, h = 0;
        WaitFor([&] { return ShownSize(hwnd, &w, &h) && (w != lastW || h != lastH); }, 5000);
        lastW = w;
        lastH = h;
    }
    Xdo("mouseup 1");
    r.mEnded = WaitFor([&] { return exits.load() > exits0; }, 10000);
    WaitFor([&] {
        return ShownSize(hwnd, &r.mW, &r.mH) && KeepsShape(r.mW, r.mH) && ClientSize(hwnd, &r.mEngineW, &r.mEngineH) &&
               r.mEngineW == r.mW && r.mEngineH == r.mH;
    }, 10000);
    return r;
}

// Each drag ended with the window at the game's shape, as the engine has it
// too, its dragged side where the mouse left it (within the rounding of the
// shape).
inline void ExpectEdgeDrags(const std::vector<EdgeDrag>& drags, const std::vector<DragResult>& results)
{
    ASSERT_EQ(results.size(), drags.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const EdgeDrag& d = drags[i];
        const DragResult& r = results[i];
        const std::string what = std::string(1, d.mEdge) + " " + std::to_string(d.mDelta) + ": " +
                                 std::to_string(r.mW0) + "x" + std::to_string(r.mH0) + " -> " + std::to_string(r.mW) +
                                 "x" + std::to_string(r.mH);
        EXPECT_TRUE(r.mEnded) << what;
        EXPECT_TRUE(KeepsShape(r.mW, r.mH)) << what;
        EXPECT_EQ(r.mEngineW, r.mW) << what;
        EXPECT_EQ(r.mEngineH, r.mH) << what;
        const int32_t moved = d.mEdge == 'r' ? r.mW - r.mW0 : r.mH - r.mH0;
        EXPECT_NEAR(moved, d.mDelta, 6) << what;
    }
}
