// Input headless: key transitions over frames, the mouse keys and their
// margins, the wheel, joysticks, the cursor in game pixels, the inactive
// window, the cursor auto-hide, command 49 and the writable key variables.
#include "include/task_record.h"
#include "objects/roots.h"
#include "vm/task_runner.h"
#include "platform/input.h"
#include "support/engine_run.h"
#include "windows/cursor.h"
#include "windows/play_clocks.h"

namespace {

class Input : public EngineRun {
protected:
    // Puts the cursor at a client point of the main window.
    void CursorAtClient(int32_t x, int32_t y)
    {
        PlatClientToScreen(Hwnd(0), &x, &y);
        PlatSetCursorPos(x, y);
    }
};

constexpr const char kIdle[] = "*SYSTEM_START\nloop\n    wait frames = 1\nendloop\n";

}  // namespace

TEST_F(Input, KeyHoldCountsAndPressCountsOverFrames)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(2);  // the first frame shows the window, which becomes active
    ASSERT_EQ(g_nActiveWindow, 0);
    std::vector<int64_t> held, never;
    PlatTestSetKey('A', true);
    for (int i = 0; i < 3; ++i) {
        Passes(1);
        held.push_back(g_anKeyHold[int{'A'}]);
    }
    PlatTestSetKey('A', false);
    for (int i = 0; i < 2; ++i) {
        Passes(1);
        held.push_back(g_anKeyHold[int{'A'}]);
    }
    EXPECT_EQ(held, (std::vector<int64_t>{1, 2, 3, -1, -2}));
    EXPECT_EQ(g_anKeyPressCount[int{'A'}], 1);
    // A key never pressed counts down from the first frame on; any key (0) was held too.
    EXPECT_EQ(g_anKeyHold[int{'B'}], -7);
    EXPECT_EQ(g_anKeyHold[0], -2);
    EXPECT_EQ(g_anKeyPressCount[0], 1);
    // A press and release within one pass is seen once.
    PlatTestSetKey('C', true);
    PlatTestSetKey('C', false);
    Passes(1);
    EXPECT_EQ(g_anKeyHold[int{'C'}], 1);
    Passes(1);
    EXPECT_EQ(g_anKeyHold[int{'C'}], -1);
}

TEST_F(Input, TheFrameTakesOverEachPassWholeAndKeepsPressesOfPassesItMissed)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(2);
    CursorAtClient(30, 40);
    SnapshotInput();
    // Nothing reaches the frame's state before the frame takes the pass over.
    EXPECT_NE(Window(0)->mMouseX, 30);
    ProcessInput();
    EXPECT_EQ(Window(0)->mMouseX, 30);
    EXPECT_EQ(Window(0)->mMouseY, 40);
    // Two passes before one frame (the game thread's frames are slower than
    // the main loop): a press the first saw and the second no longer sees
    // still counts, and the cursor is the second's.
    PlatTestSetKey('D', true);
    PlatTestSetKey('D', false);
    SnapshotInput();
    CursorAtClient(50, 60);
    SnapshotInput();
    if (RunFrame() != 0) RequestQuit();
    EXPECT_EQ(g_anKeyHold[int{'D'}], 1);
    EXPECT_EQ(Window(0)->mMouseX, 50);
    EXPECT_EQ(Window(0)->mMouseY, 60);
    Passes(1);
    EXPECT_EQ(g_anKeyHold[int{'D'}], -1);
}

TEST_F(Input, ClickBeyondTheMarginsIsIgnoredWhileAHeldButtonStays)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(1);
    PlatSetCursorPos(-5000, -5000);
    PlatTestSetKey(VK_LBUTTON, true);
    Passes(2);
    EXPECT_EQ(Window(0)->mFarOutside, 1);
    EXPECT_LE(g_anKeyHold[1], 0);
    PlatTestSetKey(VK_LBUTTON, false);
    Passes(1);
    // Pressed inside and dragged out: held.
    CursorAtClient(10, 10);
    PlatTestSetKey(VK_LBUTTON, true);
    Passes(1);
    EXPECT_EQ(g_anKeyHold[1], 1);
    EXPECT_EQ(Window(0)->mMouseX, 10);
    PlatSetCursorPos(-5000, -5000);
    Passes(2);
    EXPECT_EQ(g_anKeyHold[1], 3);
    PlatTestSetKey(VK_LBUTTON, false);
    Passes(1);
    EXPECT_EQ(g_anKeyHold[1], -1);
}

TEST_F(Input, WheelAndMovementLastOneFrame)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(1);
    CursorAtClient(5, 5);
    struct Case {
        uint32_t mMsg;
        uint64_t mWParam;
        int32_t mKey;
    } cases[] = {{WM_MOUSEWHEEL, 120ull << 16, 5}, {WM_MOUSEWHEEL, 0xFF88ull << 16, 6}, {WM_MOUSEMOVE, 0, 7}};
    for (const Case& c : cases) {
        PlatPostMessage(Hwnd(0), c.mMsg, c.mWParam, 0);
        Pump();
        Passes(1);
        EXPECT_EQ(g_anKeyHold[c.mKey], 1) << c.mKey;
        Passes(1);
        EXPECT_EQ(g_anKeyHold[c.mKey], -1) << c.mKey;
    }
    EXPECT_EQ(g_anKeyPressCount[5], 1);
    EXPECT_EQ(g_anKeyPressCount[6], 1);
}

TEST_F(Input, JoystickAxesAndButtons)
{
    PlatTestSetJoystickSlots(2);
    PlatTestSetJoystick(0, true, 0x8000, 0x7FFF, 1u << 2);
    ASSERT_TRUE(Start("*SYSTEM_START\ninput_settings joystick = 1\nloop\n    wait frames = 1\nendloop\n"));
    EXPECT_EQ(g_bJoysticksPresent, 1);
    EXPECT_EQ(g_nJoystickCount, 2);
    Passes(2);
    const int32_t j0 = 384;
    EXPECT_GT(g_anKeyHold[j0 + 3], 0);   // 0x8000 reads as right
    EXPECT_LT(g_anKeyHold[j0 + 2], 0);   // not left
    EXPECT_LT(g_anKeyHold[j0 + 0], 0);   // 0x7FFF is centred: neither up
    EXPECT_LT(g_anKeyHold[j0 + 1], 0);   // nor down
    EXPECT_GT(g_anKeyHold[j0 + 4 + 2], 0);
    EXPECT_LT(g_anKeyHold[j0 + 4 + 1], 0);
    // The second slot holds nothing: centred, no buttons.
    for (int32_t k = 0; k < 36; ++k) EXPECT_LT(g_anKeyHold[384 + 36 + k], 0) << k;
}

TEST_F(Input, CursorInGamePixels)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(1);
    struct Case {
        int32_t mOffX, mDisplayW, mDisplayH, mClientX;
        int32_t mGameX;
        int8_t mOutside, mFar;
    } cases[] = {
        {0, 640, 480, 100, 100, 0, 0},       // unscaled
        {0, 1280, 960, 201, 100, 0, 0},      // scaled by two (toward zero)
        {240, 1440, 1080, 960, 320, 0, 0},   // centred at 240 and scaled
        {240, 1440, 1080, 200, -17, 1, 0},   // in the left bar: outside, within the margin (106)
        {240, 1440, 1080, 0, -106, 1, 0},
        {240, 1440, 1080, -300, -240, 1, 1}, // beyond the margin
        {0, 0, 0, 123, 123, 0, 0},           // a zero display side: no scaling
    };
    for (const Case& c : cases) {
        g_nDisplayOffsetX = c.mOffX;
        g_nDisplayOffsetY = 0;
        g_nDisplayWidth = c.mDisplayW;
        g_nDisplayHeight = c.mDisplayH;
        CursorAtClient(c.mClientX, 0);
        SnapshotInput();
        ProcessInput();  // the frame takes the pass's snapshot over
        EXPECT_EQ(Window(0)->mMouseX, c.mGameX) << c.mClientX << " " << c.mDisplayW;
        EXPECT_EQ(Window(0)->mOutside, c.mOutside) << c.mClientX;
        EXPECT_EQ(Window(0)->mFarOutside, c.mFar) << c.mClientX;
    }
    // A window that does not exist has the cursor far outside.
    EXPECT_EQ(Window(2)->mFarOutside, 1);
    EXPECT_EQ(Window(2)->mMouseX, 0);
}

TEST_F(Input, NoActiveWindowReleasesEveryKey)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(1);
    PlatTestSetKey('A', true);
    PlatSendMessage(Hwnd(0), WM_RBUTTONDOWN, 2, 0);
    Passes(1);
    EXPECT_EQ(g_anKeyHold[int{'A'}], 1);
    PlatSendMessage(Hwnd(0), WM_ACTIVATE, 0, 0);  // the window loses the activation
    Passes(1);
    EXPECT_EQ(g_nActiveWindow, -1);
    EXPECT_EQ(g_anKeyHold[int{'A'}], -1);
    EXPECT_EQ(g_abKeyDown[int{'A'}].load(), 0);
    uint8_t state[256];
    PlatGetKeyboardState(state);
    EXPECT_EQ(state[int{'A'}], 0);  // the system's keyboard state is cleared too
}

TEST_F(Input, InactiveWindowPausesScriptsAndClocksUnlessRunningInBackground)
{
    PlatUseVirtualClock(true, 100000);
    ASSERT_TRUE(Start("int n = 0\n*SYSTEM_START\nloop\n    n += 1\n    wait frames = 1\nendloop\n"));
    Passes(1);
    // In the background: nothing pauses.
    g_bRunInBackground = 1;
    PlatSendMessage(Hwnd(0), WM_ACTIVATE, 0, 0);
    Passes(1);
    EXPECT_EQ(g_bEnginePaused, 0);
    // Not in the background: the inactive window pauses the scripts until the
    // activation comes back (the pause gate serves it) and the paused time is
    // left out of the play clocks.
    g_bRunInBackground = 0;
    const uint32_t base = g_adwPlayClockBase[0];
    PlatPostMessage(Hwnd(0), WM_ACTIVATE, 1, 0);
    ProcessInput();
    EXPECT_EQ(g_bEnginePaused, 1);
    const int64_t before = Var(0);
    ++g_taskPassCount;
    RunTaskTree(g_pTaskRoot);  // waits in the pause gate, which serves the activation
    EXPECT_EQ(g_bEnginePaused, 0);
    EXPECT_EQ(Window(0)->mActive, 1);
    EXPECT_EQ(Var(0), before + 1);
    EXPECT_GT(g_adwPlayClockBase[0], base);  // the paused time does not count
    g_bRunInBackground = 1;
}

TEST_F(Input, CursorHidesAfterItsIdleTimeAndComesBackWithTheMouse)
{
    PlatUseVirtualClock(true, 50000);
    // A second window, away from the cursor.
    ASSERT_TRUE(Start("*SYSTEM_START\nwindow index = 1, title = \"sub\", width = 64, height = 64, x = 1500, y = 900\n"
                      "loop\n    wait frames = 1\nendloop\n"));
    Passes(1);
    // The hidden cursor is hidden over every engine window: the mouse moving
    // over the main window brings it back whichever window is active, or none.
    struct Phase {
        const char* mName;
        int32_t mActive;  // -1: none
    };
    const Phase phases[] = {{"main window active", 0}, {"no window active", -1}, {"other window active", 1}};
    for (const Phase& p : phases) {
        for (int32_t i : {0, 1}) PlatSendMessage(Hwnd(i), WM_ACTIVATE, p.mActive == i ? 1 : 0, 0);
        CursorAtClient(20, 20);
        const uint32_t start = PlatTimeGetTime();
        int32_t hiddenAt = -1;
        for (int i = 0; i < 1000 && hiddenAt < 0; ++i) {
            Passes(1);
            if (PlatTestCursorCount() < 0) hiddenAt = static_cast<int32_t>(PlatTimeGetTime() - start);
        }
        EXPECT_EQ(g_nActiveWindow, p.mActive) << p.mName;
        EXPECT_GE(hiddenAt, 2500) << p.mName;
        EXPECT_LE(hiddenAt, 2600) << p.mName;
        EXPECT_EQ(g_bCursorShown, 0) << p.mName;
        PlatPostMessage(Hwnd(0), WM_MOUSEMOVE, 0, 0);
        Passes(2);
        EXPECT_EQ(PlatTestCursorCount(), 0) << p.mName;
        EXPECT_EQ(g_bCursorShown, 1) << p.mName;
    }
}

TEST_F(Input, TheCursorCountStaysBalancedWhenAShowAndAHideMeet)
{
    PlatUseVirtualClock(true, 50000);
    ASSERT_TRUE(Start(kIdle));
    Passes(1);
    CursorAtClient(20, 20);
    // The idle time runs out in the very frame that a move comes in: the
    // hide and the show cancel out.
    PlatPostMessage(Hwnd(0), WM_MOUSEMOVE, 0, 0);
    Pump();
    Window(0)->mIdleTimerOn = 1;
    Window(0)->mLastActivity = PlatTimeGetTime() - 10000;
    Passes(1);
    EXPECT_EQ(PlatTestCursorCount(), 0);
    EXPECT_EQ(g_bCursorShown, 1);
    // So the next rest still hides the cursor, once.
    for (int i = 0; i < 1000 && PlatTestCursorCount() == 0; ++i) Passes(1);
    EXPECT_EQ(PlatTestCursorCount(), -1);
    EXPECT_EQ(g_bCursorShown, 0);
}

TEST_F(Input, ScriptsShowingAndHidingTheCursorKeepItsCountBalanced)
{
    struct Case {
        const char* mName;
        const char* mScript;
    };
    // Each ends with the cursor shown: the engine's count is back at 0.
    const Case cases[] = {
        {"hidden, the mouse switched off and on",
         "cursor mode = 0\nwait frames = 2\ninput_settings mouse = 0\nwait frames = 2\ninput_settings mouse = 1\n"},
        {"a show and a hide in one frame while hidden",
         "cursor mode = 0\nwait frames = 2\ncursor mode = 2\ncursor mode = 0\nwait frames = 2\ncursor mode = 2\n"},
        {"a hide and a show in one frame while shown", "cursor mode = 0\ncursor mode = 2\n"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ASSERT_TRUE(Start(std::string("*SYSTEM_START\nwait frames = 2\n") + c.mScript +
                          "loop\n    wait frames = 1\nendloop\n"))
            << c.mName;
        Passes(12);
        EXPECT_EQ(g_bCursorShown, 1) << c.mName;
        EXPECT_EQ(PlatTestCursorCount(), 0) << c.mName;
    }
}

TEST_F(Input, InputSettingsCommand)
{
    ASSERT_TRUE(Start("*SYSTEM_START\nwait frames = 2\ninput_settings keyboard = 0, mouse = 0\nwait frames = 3\n"
                      "input_settings keyboard = 1, mouse = 1\nloop\n    wait frames = 1\nendloop\n"));
    Passes(1);
    CursorAtClient(5, 5);
    PlatTestSetKey('K', true);
    Passes(2);
    EXPECT_EQ(g_bKeyboardInput, 0);
    EXPECT_EQ(g_bMouseInput, 0);
    const int64_t frozen = g_anKeyHold[int{'K'}];
    Passes(2);
    EXPECT_EQ(g_anKeyHold[int{'K'}], frozen);  // no transitions while switched off
    EXPECT_EQ(PlatTestCursorCount(), -1); // switching the mouse off hid the cursor
    Passes(2);
    EXPECT_EQ(g_bKeyboardInput, 1);
    EXPECT_GT(g_anKeyHold[int{'K'}], frozen);
    EXPECT_EQ(PlatTestCursorCount(), 0);
}

TEST_F(Input, ScriptsWriteHoldCountersAndPressCounts)
{
    ASSERT_TRUE(Start("int up = 0\nint down = 0\n*SYSTEM_START\nwait frames = 2\n"
                      "sys_key_hold_65 = 5\nup = sys_key_hold_65\nsys_key_hold_66 = 4\ndown = sys_key_hold_66\n"
                      "sys_key_hold_index[67] = -3\nsys_key_press_68 = 9\nsys_joy_press_0[1] = 4\n"
                      "sys_last_key = 77\nsys_maximize_request = 0x102\n"
                      "loop\n    wait frames = 1\nendloop\n"));
    Passes(1);
    PlatTestSetKey('B', true);
    Passes(3);
    EXPECT_EQ(Var(0), 0);        // 5 into a key that is up
    EXPECT_EQ(Var(1), 4);        // a held key keeps a positive value
    EXPECT_LE(g_anKeyHold[int{'C'}], -3);
    EXPECT_EQ(g_anKeyPressCount[int{'D'}], 9);
    EXPECT_EQ(g_anKeyPressCount[384 + 36 + 0], 4);
    EXPECT_EQ(g_nLastKeyDown, 77);
    EXPECT_EQ(g_nMaximizeRequest, 2);  // the low byte
    EXPECT_EQ(g_bQuitRequested.load(), 0);
}

TEST_F(Input, CornerEscapeReadsTheRealCursor)
{
    ASSERT_TRUE(Start(kIdle));
    PlatSetCursorPos(1915, 3);
    int32_t x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(ReadScreenCursor(&x, &y, &w, &h));
    EXPECT_EQ(x, 1915);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // Without a desktop size no corner can be told.
    const int32_t saved = g_nDesktopWidth;
    g_nDesktopWidth = 0;
    EXPECT_FALSE(ReadScreenCursor(&x, &y, &w, &h));
    g_nDesktopWidth = saved;
}
