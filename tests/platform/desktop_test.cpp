// The desktop calls of the headless back end: the frame model, geometry
// messages, z-order, shapes, dropped files, StretchDIBits, the keyboard
// state, the cursor, joysticks, monitors and the call log.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/common/internal.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/test_controls.h"
#include "platform_fixture.h"

namespace {

struct Msg {
    uint32_t mMsg;
    uint64_t mWParam;
    int64_t mLParam;
};
std::vector<Msg> g_seen;
// Answers WM_GETMINMAXINFO with a client of 100 x 50 at most (and 20 x 10 at least).
bool g_limitSize = false;

int64_t Proc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_GETMINMAXINFO && g_limitSize) {
        PlatMinMaxInfo* mm = reinterpret_cast<PlatMinMaxInfo*>(lParam);
        PlatRect frame{0, 0, 0, 0};
        PlatAdjustWindowRectEx(&frame, PlatGetWindowStyle(hwnd), false, PlatGetWindowExStyle(hwnd));
        mm->mMinTrackX = 20 + frame.mRight - frame.mLeft;
        mm->mMinTrackY = 10 + frame.mBottom - frame.mTop;
        mm->mMaxTrackX = 100 + frame.mRight - frame.mLeft;
        mm->mMaxTrackY = 50 + frame.mBottom - frame.mTop;
    }
    g_seen.push_back({msg, wParam, lParam});
    return PlatDefWindowProc(hwnd, msg, wParam, lParam);
}

class Desktop : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        g_seen.clear();
        g_limitSize = false;
    }
    PlatWnd Make(uint32_t style, uint32_t exStyle = 0, int32_t w = 64, int32_t h = 48, const char* label = "")
    {
        PlatWindowDesc d;
        d.mClassName = "kvtest:desktop";
        d.mStyle = style;
        d.mExStyle = exStyle;
        d.mX = 10;
        d.mY = 20;
        d.mClientWidth = w;
        d.mClientHeight = h;
        d.mProc = Proc;
        d.mLabel = label;
        PlatWnd hwnd = PlatCreateWindow(d);
        g_seen.clear();
        return hwnd;
    }
    std::vector<uint32_t> Messages() const
    {
        std::vector<uint32_t> out;
        for (const Msg& m : g_seen)
            if (m.mMsg == WM_WINDOWPOSCHANGED || m.mMsg == WM_MOVE || m.mMsg == WM_SIZE || m.mMsg == WM_GETMINMAXINFO)
                out.push_back(m.mMsg);
        return out;
    }
    void Pump()
    {
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) PlatDispatchMessage(&m);
    }
};

constexpr uint32_t kFramed = 0x02CB0000u;   // caption, system menu, boxes
constexpr uint32_t kPopup = 0x82000000u;

}  // namespace

TEST_F(Desktop, FrameModelAgreesWithTheWindowRectangle)
{
    struct Case {
        uint32_t mStyle, mExStyle;
        int32_t mLeft, mTop, mRight, mBottom;  // frame widths
    } cases[] = {
        {kFramed, 0, 3, 26, 3, 3},                          // fixed frame and caption
        {kFramed | WS_THICKFRAME, 0, 8, 31, 8, 8},          // sizing frame
        {kPopup, WS_EX_TOOLWINDOW, 0, 0, 0, 0},             // no frame at all
        {WS_CAPTION, WS_EX_TOOLWINDOW, 3, 20, 3, 3},        // small caption
        {WS_POPUP | WS_BORDER, 0, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        PlatRect rc{100, 100, 420, 340};
        ASSERT_TRUE(PlatAdjustWindowRectEx(&rc, c.mStyle, false, c.mExStyle));
        EXPECT_EQ(rc.mLeft, 100 - c.mLeft) << std::hex << c.mStyle;
        EXPECT_EQ(rc.mTop, 100 - c.mTop) << std::hex << c.mStyle;
        EXPECT_EQ(rc.mRight, 420 + c.mRight) << std::hex << c.mStyle;
        EXPECT_EQ(rc.mBottom, 340 + c.mBottom) << std::hex << c.mStyle;
        PlatWnd h = Make(c.mStyle, c.mExStyle, 320, 240);
        PlatRect wr;
        ASSERT_TRUE(PlatGetWindowRect(h, &wr));
        EXPECT_EQ(wr.mRight - wr.mLeft, rc.mRight - rc.mLeft);
        EXPECT_EQ(wr.mBottom - wr.mTop, rc.mBottom - rc.mTop);
        PlatDestroyWindow(h);
    }
    // The frame constants can be set.
    PlatFrameMetrics m;
    m.mCaption = 30;
    m.mFixedFrame = 5;
    PlatTestSetFrameMetrics(m);
    PlatRect rc{0, 0, 10, 10};
    PlatAdjustWindowRectEx(&rc, kFramed, false, 0);
    EXPECT_EQ(rc.mTop, -35);
    EXPECT_EQ(rc.mLeft, -5);
}

TEST_F(Desktop, ChangesSendTheirMessagesAtOnceAndNothingWhenNothingChanged)
{
    PlatWnd h = Make(kFramed);
    using V = std::vector<uint32_t>;
    ASSERT_TRUE(PlatSetWindowPosEx(h, HWND_TOP, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(Messages(), (V{WM_WINDOWPOSCHANGED, WM_MOVE}));
    g_seen.clear();
    ASSERT_TRUE(PlatSetWindowPosEx(h, HWND_TOP, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_TRUE(Messages().empty());
    // A size: the limits are asked first.
    ASSERT_TRUE(PlatMoveWindow(h, 30, 40, 200, 150, true));
    EXPECT_EQ(Messages(), (V{WM_GETMINMAXINFO, WM_WINDOWPOSCHANGED, WM_SIZE}));
    PlatRect cr;
    PlatGetClientRect(h, &cr);
    EXPECT_EQ(cr.mRight, 200 - 6);
    EXPECT_EQ(cr.mBottom, 150 - 29);
    g_seen.clear();
    ASSERT_TRUE(PlatMoveWindow(h, 30, 40, 200, 150, true));
    EXPECT_EQ(Messages(), (V{WM_GETMINMAXINFO}));
    // WM_MOVE carries the client area's origin, WM_SIZE its size.
    g_seen.clear();
    PlatMoveWindow(h, 50, 60, 206, 129, true);
    for (const Msg& m : g_seen) {
        if (m.mMsg == WM_MOVE) {
            EXPECT_EQ(m.mLParam, (53 | (86 << 16)));
        }
        if (m.mMsg == WM_SIZE) {
            EXPECT_EQ(m.mLParam, (200 | (100 << 16)));
        }
    }
}

TEST_F(Desktop, TrackSizesLimitTheSize)
{
    PlatWnd h = Make(kFramed | WS_THICKFRAME);
    g_limitSize = true;
    PlatRect cr;
    struct Case {
        int32_t mW, mH, mClientW, mClientH;
    } cases[] = {{5000, 5000, 100, 50}, {1, 1, 20, 10}, {16 + 60, 39 + 30, 60, 30}};
    for (const Case& c : cases) {
        PlatMoveWindow(h, 0, 0, c.mW, c.mH, true);
        PlatGetClientRect(h, &cr);
        EXPECT_EQ(cr.mRight, c.mClientW) << c.mW;
        EXPECT_EQ(cr.mBottom, c.mClientH) << c.mW;
    }
}

TEST_F(Desktop, StyleChangeKeepsTheOuterRectangleAndResizesTheClient)
{
    PlatWnd h = Make(kFramed, 0, 320, 240);
    PlatRect before;
    PlatGetWindowRect(h, &before);
    EXPECT_EQ(PlatSetWindowStyle(h, kFramed | WS_THICKFRAME), kFramed);
    EXPECT_TRUE(Messages().empty());  // the frame follows the frame change
    PlatSetWindowPosEx(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    PlatRect after, cr;
    PlatGetWindowRect(h, &after);
    PlatGetClientRect(h, &cr);
    EXPECT_EQ(after.mRight - after.mLeft, before.mRight - before.mLeft);
    EXPECT_EQ(cr.mRight, 320 - 10);
    EXPECT_EQ(cr.mBottom, 240 - 10);
    bool sized = false;
    for (const Msg& m : g_seen)
        if (m.mMsg == WM_SIZE && m.mLParam == (310 | (230 << 16))) sized = true;
    EXPECT_TRUE(sized);
    // A frame change with the same frame sends no WM_SIZE.
    g_seen.clear();
    PlatSetWindowStyle(h, kFramed | WS_THICKFRAME | WS_MAXIMIZEBOX);
    PlatSetWindowPosEx(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    for (const Msg& m : g_seen) EXPECT_NE(m.mMsg, WM_SIZE);
}

TEST_F(Desktop, ZOrderOperations)
{
    PlatWnd a = Make(kFramed), b = Make(kFramed), c = Make(kFramed);
    using V = std::vector<PlatWnd>;
    EXPECT_EQ(PlatGetZOrder(), (V{c, b, a}));  // new windows come on top
    const uint32_t f = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    PlatSetWindowPosEx(a, HWND_TOPMOST, 0, 0, 0, 0, f);
    EXPECT_EQ(PlatGetZOrder(), (V{a, c, b}));
    EXPECT_NE(PlatGetWindowExStyle(a) & WS_EX_TOPMOST, 0u);
    // The top of the other windows stays below a topmost one.
    PlatSetWindowPosEx(b, HWND_TOP, 0, 0, 0, 0, f);
    EXPECT_EQ(PlatGetZOrder(), (V{a, b, c}));
    PlatSetWindowPosEx(a, HWND_NOTOPMOST, 0, 0, 0, 0, f);
    EXPECT_EQ(PlatGetZOrder(), (V{a, b, c}));
    EXPECT_EQ(PlatGetWindowExStyle(a) & WS_EX_TOPMOST, 0u);
    PlatSetWindowPosEx(a, HWND_BOTTOM, 0, 0, 0, 0, f);
    EXPECT_EQ(PlatGetZOrder(), (V{b, c, a}));
    PlatSetWindowPosEx(a, b, 0, 0, 0, 0, f);  // directly behind b
    EXPECT_EQ(PlatGetZOrder(), (V{b, a, c}));
    g_seen.clear();
    PlatSetWindowPosEx(a, b, 0, 0, 0, 0, f);  // already there
    EXPECT_TRUE(Messages().empty());
    PlatDestroyWindow(b);
    EXPECT_EQ(PlatGetZOrder(), (V{a, c}));
}

TEST_F(Desktop, ShapesFromRectangleLists)
{
    PlatWnd h = Make(kPopup);
    std::vector<PlatRect> got;
    EXPECT_FALSE(PlatGetWindowRegion(h, got));
    const PlatRect rects[] = {{0, 0, 4, 1}, {2, 1, 3, 2}};
    ASSERT_TRUE(PlatSetWindowRegion(h, rects, 2, true));
    ASSERT_TRUE(PlatGetWindowRegion(h, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].mLeft, 2);
    ASSERT_TRUE(PlatSetWindowRegion(h, nullptr, 0, true));  // empty: nothing of the window shows
    ASSERT_TRUE(PlatGetWindowRegion(h, got));
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(PlatSetWindowRegion(h, nullptr, -1, true));
    EXPECT_FALSE(PlatGetWindowRegion(h, got));
    EXPECT_FALSE(PlatSetWindowRegion(h, nullptr, 3, true));
}

TEST_F(Desktop, DropsReachOnlyWindowsThatAcceptFilesAndAreCutAtCharacters)
{
    PlatWnd h = Make(kFramed);
    EXPECT_FALSE(PlatTestDropFiles(h, {"c:\\a.txt"}));
    ASSERT_TRUE(PlatDragAcceptFiles(h, true));
    // A name whose last character is two bytes long.
    const std::string twoByte = "c:\\\x83\x41";
    ASSERT_TRUE(PlatTestDropFiles(h, {"c:\\a.txt", twoByte}));
    PlatMsg m;
    ASSERT_TRUE(PlatPeekMessage(&m, true));
    ASSERT_EQ(m.mMessage, WM_DROPFILES);
    const PlatDrop drop = m.mWParam;
    EXPECT_EQ(PlatDragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    char buf[5];
    EXPECT_EQ(PlatDragQueryFile(drop, 1, buf, sizeof(buf)), 5u);  // the full length
    EXPECT_STREQ(buf, "c:\\");                                   // never half a character
    EXPECT_EQ(PlatDragQueryFile(drop, 2, buf, sizeof(buf)), 0u);
    PlatDragFinish(drop);
    EXPECT_EQ(PlatDragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST_F(Desktop, StretchDIBitsCountsSourceRowsFromTheBottomAndClips)
{
    PlatWnd h = Make(kPopup, 0, 4, 3, "w7");
    // A top-down image of 3 x 3: pixel value 10 x row + column.
    uint32_t img[9];
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) img[r * 3 + c] = 10 * r + c;
    PlatBitmapHeader top{3, -3}, bottom{3, 3};
    auto frame = [&]() {
        std::vector<uint8_t> px;
        int32_t w = 0, hh = 0;
        PlatGetWindowFrame(h, px, &w, &hh);
        std::vector<uint32_t> out(px.size() / 4);
        std::memcpy(out.data(), px.data(), px.size());
        return out;
    };
    // Rows 1-2 of the top-down image: source y = 3 - 1 - 2 = 0.
    EXPECT_EQ(PlatStretchDIBits(h, 0, 0, 2, 2, 1, 0, 2, 2, img, top), 2);
    std::vector<uint32_t> f = frame();
    EXPECT_EQ(f[0], 11u);
    EXPECT_EQ(f[1], 12u);
    EXPECT_EQ(f[4], 21u);
    // A bottom-up image: the same rectangle shows its first rows upside down.
    EXPECT_EQ(PlatStretchDIBits(h, 0, 0, 2, 2, 1, 0, 2, 2, img, bottom), 2);
    f = frame();
    EXPECT_EQ(f[0], 11u);
    EXPECT_EQ(f[4], 1u);
    // Stretched by 2 and clipped by the client area (4 x 3).
    EXPECT_EQ(PlatStretchDIBits(h, 0, 0, 6, 6, 0, 0, 3, 3, img, top), 3);
    f = frame();
    EXPECT_EQ(f[0], 0u);
    EXPECT_EQ(f[1], 0u);
    EXPECT_EQ(f[2], 1u);
    EXPECT_EQ(f[3], 1u);
    EXPECT_EQ(f[2 * 4 + 3], 11u);
    // Source pixels outside the image leave the window as it was.
    EXPECT_EQ(PlatStretchDIBits(h, 0, 0, 1, 1, 5, 0, 1, 1, img, top), 1);
    EXPECT_EQ(frame()[0], 0u);
    EXPECT_TRUE(PlatCallLogHas("StretchDIBits(window=w7, dst=0,0,6,6, src=0,0,3,3, image=3x-3)"));
    EXPECT_EQ(PlatStretchDIBits(kNullWnd, 0, 0, 1, 1, 0, 0, 1, 1, img, top), 0);
    EXPECT_EQ(PlatStretchDIBits(h, 0, 0, -1, 1, 0, 0, 1, 1, img, top), 0);
}

TEST_F(Desktop, KeyboardStateLatchesAPressUntilItIsRead)
{
    uint8_t s[256];
    PlatTestSetKey(VK_LBUTTON, true);
    PlatTestSetKey(VK_LBUTTON, false);  // a click within one pass
    PlatTestSetKey('A', true);
    ASSERT_TRUE(PlatGetKeyboardState(s));
    EXPECT_EQ(s[VK_LBUTTON], 0x80);
    EXPECT_EQ(s[int{'A'}], 0x80);
    ASSERT_TRUE(PlatGetKeyboardState(s));
    EXPECT_EQ(s[VK_LBUTTON], 0);  // read once
    EXPECT_EQ(s[int{'A'}], 0x80);      // still held
    const uint8_t zero[256] = {};
    ASSERT_TRUE(PlatSetKeyboardState(zero));
    ASSERT_TRUE(PlatGetKeyboardState(s));
    EXPECT_EQ(s[int{'A'}], 0);
}

TEST_F(Desktop, CursorClientCoordinatesAndShowCount)
{
    PlatWnd h = Make(kFramed);  // outer at 10, 20; frame 3 wide, 26 high at the top
    PlatSetCursorPos(100, 200);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(PlatGetCursorPos(&x, &y));
    ASSERT_TRUE(PlatScreenToClient(h, &x, &y));
    EXPECT_EQ(x, 100 - 13);
    EXPECT_EQ(y, 200 - 46);
    ASSERT_TRUE(PlatClientToScreen(h, &x, &y));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_FALSE(PlatScreenToClient(kNullWnd, &x, &y));
    EXPECT_EQ(PlatShowCursor(false), -1);
    EXPECT_EQ(PlatShowCursor(true), 0);
    EXPECT_EQ(PlatTestCursorCount(), 0);
}

TEST_F(Desktop, JoysticksReadCentredWhenAbsentOrUnplugged)
{
    EXPECT_EQ(PlatJoyGetNumDevs(), 0);
    PlatTestSetJoystickSlots(2);
    PlatTestSetJoystick(0, true, 0x8000, 0, 0x5);
    PlatJoyInfo info;
    EXPECT_EQ(PlatJoyGetPosEx(0, &info), JOYERR_NOERROR);
    EXPECT_EQ(info.mX, 0x8000u);
    EXPECT_EQ(info.mButtons, 0x5u);
    info.mButtons = 7;
    EXPECT_EQ(PlatJoyGetPosEx(1, &info), JOYERR_UNPLUGGED);
    EXPECT_EQ(info.mX, 0x7FFFu);
    EXPECT_EQ(info.mY, 0x7FFFu);
    EXPECT_EQ(info.mButtons, 0u);
    EXPECT_EQ(PlatJoyGetPosEx(2, &info), JOYERR_PARMS);
    EXPECT_EQ(info.mX, 0x7FFFu);
}

TEST_F(Desktop, MonitorsByPointAndDevices)
{
    PlatMonitorInfo a, b;
    a.mRect = PlatRect{0, 0, 1920, 1080};
    a.mWork = PlatRect{0, 0, 1920, 1040};
    b.mRect = PlatRect{1920, 0, 3200, 1024};
    b.mWork = b.mRect;
    b.mPrimary = true;
    PlatTestSetMonitors({a, b});
    EXPECT_EQ(PlatGetMonitorCount(), 2);
    EXPECT_EQ(PlatPrimaryMonitor(), 1);
    EXPECT_EQ(PlatMonitorFromPoint(100, 100, false), 0);
    EXPECT_EQ(PlatMonitorFromPoint(2000, 100, false), 1);
    EXPECT_EQ(PlatMonitorFromPoint(5000, 100, false), -1);
    EXPECT_EQ(PlatMonitorFromPoint(5000, 100, true), 1);
    EXPECT_EQ(PlatMonitorFromPoint(-50, 2000, true), 0);
    std::string name;
    ASSERT_TRUE(PlatEnumDisplayDevice(1, &name));
    EXPECT_EQ(name, "\\\\.\\DISPLAY2");
    EXPECT_FALSE(PlatEnumDisplayDevice(2, &name));
    PlatRect work;
    ASSERT_TRUE(PlatGetWorkArea(&work));
    EXPECT_EQ(work.mRight, 3200);  // the primary monitor's
    PlatTestSetMonitors({});
    PlatMonitorInfo d;
    ASSERT_TRUE(PlatGetMonitorInfo(0, &d));
    EXPECT_EQ(d.mRect.mRight, 1920);
    EXPECT_EQ(d.mBitsPerPixel, 32);
    EXPECT_EQ(d.mName, "\\\\.\\DISPLAY1");
}

TEST_F(Desktop, DesktopMaximiseIsAskedAndTakenBackWhenSwallowed)
{
    PlatWnd h = Make(kFramed);
    PlatShowWindow(h, SW_SHOW);
    // The desktop reports its own maximise: the window hears the system command.
    PlatNoteShowState(h, true, false, true);
    EXPECT_FALSE(PlatIsZoomed(h));
    g_seen.clear();
    Pump();
    bool asked = false;
    for (const Msg& m : g_seen)
        if (m.mMsg == WM_SYSCOMMAND && m.mWParam == SC_MAXIMIZE) asked = true;
    EXPECT_TRUE(asked);
    EXPECT_TRUE(PlatIsZoomed(h));  // the default procedure carried it out
}

TEST_F(Desktop, CallLogKeepsAFlushedFileAndABoundedTail)
{
    const std::string path = mRoot + "/calls.log";
    // The file is named before the first line of a run is logged.
    PlatShutdown();
    ASSERT_EQ(setenv("KAVREN_CALL_LOG", path.c_str(), 1), 0);
    PlatInit("kavren-test");
    PlatLogCall("first line");
    {
        // Each line is in the file as soon as it is logged.
        std::ifstream now(path);
        std::string line;
        std::getline(now, line);
        EXPECT_EQ(line, "first line");
    }
    for (int i = 0; i < 25000; ++i) PlatLogCall("line " + std::to_string(i));
    std::vector<std::string> log = PlatGetCallLog();
    EXPECT_LE(log.size(), 20000u);
    EXPECT_EQ(log.back(), "line 24999");
    std::ifstream in(path);
    int lines = 0;
    for (std::string l; std::getline(in, l);) ++lines;
    EXPECT_EQ(lines, 25001);  // the file keeps everything
    unsetenv("KAVREN_CALL_LOG");
}
