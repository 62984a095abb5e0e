// The engine windows headless: shapes, the window commands, the window
// procedure's sizing, closing, dropped files and monitor tracking.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "include/layer_record.h"
#include "include/object_node.h"
#include "support/engine_run.h"
#include "platform/menus.h"
#include "windows/file_list.h"
#include "windows/window_proc.h"

namespace {

class Windows : public EngineRun {};

// A procedure around the engine's that counts what it is sent.
int32_t g_sizeMessages = 0;
int64_t CountingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_SIZE) ++g_sizeMessages;
    return EngineWndProc(hwnd, msg, wParam, lParam);
}

constexpr const char kIdle[] = "*SYSTEM_START\nloop\n    wait frames = 1\nendloop\n";

std::string Script(const std::string& body) { return "*SYSTEM_START\n" + body + "loop\n    wait frames = 1\nendloop\n"; }

PlatRect ClientOf(PlatWnd h)
{
    PlatRect rc;
    PlatGetClientRect(h, &rc);
    return rc;
}

}  // namespace

TEST(ShapeRegion, RectanglesOfTheNonBlackRuns)
{
    constexpr uint32_t B = 0xFF000000u, R = 0xFFFF0000u, T = 0x00000000u;  // opaque black, red, transparent black
    struct Case {
        const char* mName;
        int32_t mWidth, mHeight;
        std::vector<uint32_t> mPixels;
        bool mOk;
        std::vector<PlatRect> mRects;
    } cases[] = {
        {"all opaque black: nothing", 3, 2, {B, B, B, B, B, B}, true, {}},
        {"one row", 5, 1, {R, B, R, R, T}, true, {{0, 0, 1, 1}, {2, 0, 5, 1}}},
        {"transparent black counts", 2, 2, {T, B, B, R}, true, {{0, 0, 1, 1}, {1, 1, 2, 2}}},
    };
    for (const Case& c : cases) {
        ShapeBitmap bmp{c.mWidth, c.mHeight, const_cast<uint32_t*>(c.mPixels.data())};
        std::vector<PlatRect> rects{{9, 9, 9, 9}};
        EXPECT_EQ(BuildRegionFromLayer(&bmp, &rects), c.mOk) << c.mName;
        ASSERT_EQ(rects.size(), c.mRects.size()) << c.mName;
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i].mLeft, c.mRects[i].mLeft) << c.mName;
            EXPECT_EQ(rects[i].mTop, c.mRects[i].mTop) << c.mName;
            EXPECT_EQ(rects[i].mRight, c.mRects[i].mRight) << c.mName;
            EXPECT_EQ(rects[i].mBottom, c.mRects[i].mBottom) << c.mName;
        }
    }
    // One rectangle per row: 1999 rows succeed, 2000 rows need too many.
    for (int32_t rows : {1999, 2000}) {
        std::vector<uint32_t> px(static_cast<size_t>(rows) * 2);
        for (int32_t r = 0; r < rows; ++r) {
            px[r * 2] = R;
            px[r * 2 + 1] = B;
        }
        ShapeBitmap bmp{2, rows, px.data()};
        std::vector<PlatRect> rects;
        EXPECT_EQ(BuildRegionFromLayer(&bmp, &rects), rows == 1999) << rows;
        EXPECT_EQ(rects.size(), rows == 1999 ? 1999u : 0u);
    }
}

TEST_F(Windows, MainWindowIsCreatedClampedCentredWithItsRecordAndScreenLayer)
{
    PlatMonitorInfo m;
    m.mRect = PlatRect{0, 0, 1024, 768};
    m.mWork = PlatRect{0, 0, 1024, 728};
    m.mPrimary = true;
    PlatTestSetMonitors({m});
    ASSERT_TRUE(Start(kIdle, "width = 800\nheight = 900\nvisible = 1\n"));
    GameWindow* w = Window(0);
    ASSERT_NE(w->mHwnd, kNullWnd);
    EXPECT_EQ(PlatGetWindowUserData(w->mHwnd), reinterpret_cast<int64_t>(w));
    const PlatRect client = ClientOf(w->mHwnd);
    EXPECT_EQ(client.mRight, 800);
    EXPECT_EQ(client.mBottom, 728);  // the work area's height
    PlatRect outer;
    PlatGetWindowRect(w->mHwnd, &outer);
    EXPECT_EQ(outer.mLeft, 512 - 400);
    EXPECT_EQ(outer.mTop, 0);
    EXPECT_EQ(PlatGetWindowStyle(w->mHwnd) & ~WS_VISIBLE, 0x02CB0000u);
    EXPECT_TRUE(PlatTestAcceptsFiles(w->mHwnd));
    ASSERT_NE(w->mScreenLayer, nullptr);
    EXPECT_EQ(w->mScreenLayer->mWidth, 800);
    EXPECT_EQ(w->mScreenLayer->mHeight, 900);
    EXPECT_EQ(g_nDesktopWidth, 1024);
}

TEST_F(Windows, ScreenLayerRefusesImpossibleSides)
{
    ASSERT_TRUE(Start(kIdle));
    for (auto [w, h] : {std::pair{8193, 10}, std::pair{10, 8193}, std::pair{-1, 10}, std::pair{10, -5}}) {
        PlatClearCallLog();
        g_bQuitRequested = 0;
        EXPECT_EQ(CreateWindowScreenLayer(1, w, h), 1) << w << "x" << h;
        EXPECT_EQ(Window(1)->mScreenLayer, nullptr);
        EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=\"\", text=\"ＣＧサイズが大きすぎます。X=" + std::to_string(w)));
        EXPECT_EQ(g_bQuitRequested.load(), 1);
    }
    EXPECT_EQ(CreateWindowScreenLayer(1, 0, 0), 0);
    ASSERT_NE(Window(1)->mScreenLayer, nullptr);
    EXPECT_EQ(Window(1)->mScreenLayer->mOpacity, 256);
}

TEST_F(Windows, FirstWindowCommandOfASubWindow)
{
    // Without a title: the message, and no window.
    ASSERT_TRUE(Start(Script("window index = 2, visible = 1\n")));
    Passes(2);
    EXPECT_EQ(g_anWindowSlot[2], -1);
    EXPECT_EQ(Hwnd(2), kNullWnd);
    EXPECT_TRUE(PlatCallLogHas("ErrorDialog("));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(Windows, SubWindowDefaultsAndChanges)
{
    ASSERT_TRUE(Start(Script("window index = 2, title = \"sub\"\n"
                             "window index = 3, title = \"\", width = 200, height = 100, x = 30, y = 40, "
                             "close_mode = 3, z_order = 3, alpha = 99\n")));
    Passes(2);
    ASSERT_EQ(g_anWindowSlot[2], 1);
    GameWindow* w = Window(2);
    EXPECT_EQ(ClientOf(w->mHwnd).mRight, 128);
    EXPECT_EQ(ClientOf(w->mHwnd).mBottom, 128);
    PlatRect outer;
    PlatGetWindowRect(w->mHwnd, &outer);
    EXPECT_EQ(outer.mLeft, 0);
    EXPECT_EQ(outer.mTop, 0);
    EXPECT_TRUE(PlatIsWindowVisible(w->mHwnd));
    EXPECT_EQ(w->mVisible, 1);
    EXPECT_EQ(w->mCloseMode, 1);
    EXPECT_EQ(w->mAllowMaximize, 0);
    EXPECT_STREQ(w->mTitle, "sub");
    GameWindow* v = Window(3);
    EXPECT_STREQ(v->mTitle, " ");  // an empty title is one space
    EXPECT_EQ(PlatGetWindowText(v->mHwnd), " ");
    EXPECT_EQ(ClientOf(v->mHwnd).mRight, 200);
    PlatGetWindowRect(v->mHwnd, &outer);
    EXPECT_EQ(outer.mLeft, 30);
    EXPECT_EQ(outer.mTop, 40);
    EXPECT_EQ(v->mCloseMode, 3);  // stored for a sub window
    EXPECT_EQ(v->mAlpha, 99);
    // Directly behind the main window.
    const std::vector<PlatWnd> z = PlatGetZOrder();
    const auto at = [&](PlatWnd h) { return std::find(z.begin(), z.end(), h) - z.begin(); };
    EXPECT_EQ(at(v->mHwnd), at(Hwnd(0)) + 1);
    EXPECT_EQ(g_bQuitRequested.load(), 0);
}

TEST_F(Windows, MainWindowRefusesCloseModeThreeAndZOrderThree)
{
    for (const char* body : {"window index = 0, close_mode = 3\n", "window index = 0, z_order = 3\n"}) {
        SCOPED_TRACE(body);
        TearDown();
        SetUp();
        mQuit = false;
        ASSERT_TRUE(Start(Script(body)));
        Passes(1);
        EXPECT_NE(Window(0)->mCloseMode, 3);  // the ending run closes it in mode 2
        EXPECT_TRUE(PlatCallLogHas("ErrorDialog("));
        EXPECT_EQ(g_bQuitRequested.load(), 1);
    }
}

TEST_F(Windows, AspectWidthIsTheMonitorsAtMostAndPositionsAreClamped)
{
    // A 16:9 game on a 1920 x 1080 monitor: aspect width 10000 gives the
    // largest client whose frame still fits on the monitor (the frame of a
    // resizable window takes 16 x 39 here): 1041 high, so 1850 wide.
    ASSERT_TRUE(Start(Script("window index = 0, aspect_width = 10000\n"
                             "window index = 0, x = 0x7FFFFFFFFF, y = -0x7FFFFFFFFF\n"),
                      "width = 640\nheight = 360\nvisible = 1\nresizable = 1\n"));
    Passes(2);
    int32_t ex = 0, ey = 0;
    GetFrameExtra(Hwnd(0), &ex, &ey);
    ASSERT_EQ(ey, 39);
    const PlatRect client = ClientOf(Hwnd(0));
    EXPECT_EQ(client.mRight, 1850);
    EXPECT_EQ(client.mBottom, 1080 - ey);
    EXPECT_EQ(g_nDisplayWidth, 1850);
    // 64-bit positions reach the platform clamped, not wrapped.
    EXPECT_EQ(Window(0)->mPosX, INT32_MAX);
    EXPECT_EQ(Window(0)->mPosY, INT32_MIN);
    PlatRect outer;
    PlatGetWindowRect(Hwnd(0), &outer);
    EXPECT_EQ(outer.mTop, INT32_MIN);
}

TEST_F(Windows, AspectStepsOfAZeroSizedGameDoNothing)
{
    ASSERT_TRUE(Start(Script("window index = 1, title = \"t\", width = 0, height = 0\n"
                             "window index = 1, aspect_width = 100, aspect_height = 100\n")));
    Passes(2);
    EXPECT_EQ(g_anWindowSlot[1], 1);
    EXPECT_EQ(ClientOf(Hwnd(1)).mRight, 0);
    EXPECT_EQ(g_bQuitRequested.load(), 0);
}

TEST_F(Windows, AspectStepsOfHugeNegativeSidesStayInRange)
{
    // The aspect products of the most negative sides stay within 64 bits
    // (UBSan stops the test otherwise); the engine goes on.
    ASSERT_TRUE(Start(Script("window index = 1, title = \"t\", width = 640, height = 360\n"
                             "window index = 1, aspect_width = -0x7FFFFFFFFFFFFFFF\n"
                             "window index = 1, aspect_height = -0x7FFFFFFFFFFFFFFF\n")));
    Passes(2);
    EXPECT_EQ(g_anWindowSlot[1], 1);
    EXPECT_GE(ClientOf(Hwnd(1)).mRight, 0);
    EXPECT_EQ(g_bQuitRequested.load(), 0);
}

TEST_F(Windows, WindowInfoTakesTheFirstSelectorOfItsOrder)
{
    ASSERT_TRUE(Start("int a = -1\nint b = -1\nint c = -1\nint d = -1\nint e = -1\nstring s = \"x\"\nstring t = \"x\"\n" +
                      Script("window_info index = 0, out = a, q_alpha = 1, q_visible = 1\n"
                             "window_info index = 0, out = b, q_monitor = 1, q_maximized = 1, q_game_width = 1\n"
                             "window_info index = 0, out = c, q_monitor = 1, q_maximized = 1\n"
                             "window_info index = 0, out = d, q_title = 1\n"
                             "window_info index = 0, out = e, q_client_height = 1, q_minimized = 1\n"
                             "window_info index = 3, out = s, q_title = 1\n"
                             "window_info index = 0, out = t, q_title = 1\n"),
                      "title = \"kv\"\nwidth = 640\nheight = 480\nvisible = 1\n"));
    Passes(2);
    EXPECT_EQ(Var(0), 256);  // alpha before visible
    EXPECT_EQ(Var(1), 640);  // game width before maximised and monitor
    EXPECT_EQ(Var(2), 0);    // maximised (0) before monitor
    EXPECT_EQ(Var(3), -1);   // a title goes into a string only
    EXPECT_EQ(Var(4), 480);  // client height before minimised
    EXPECT_STREQ(GetVarString(1005, 0), "");    // no window 3
    EXPECT_STREQ(GetVarString(1006, 0), "kv");
    EXPECT_EQ(g_bQuitRequested.load(), 0);
}

TEST_F(Windows, WindowInfoExistsIntoAStringIsRefused)
{
    ASSERT_TRUE(Start("string s = \"x\"\n" + Script("window_info index = 0, out = s, q_exists = 1\n")));
    Passes(2);
    EXPECT_TRUE(PlatCallLogHas("ErrorDialog("));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(Windows, SizingKeepsTheGameAspectOnEveryEdge)
{
    ASSERT_TRUE(Start(kIdle));
    int32_t ex = 0, ey = 0;
    GetFrameExtra(Hwnd(0), &ex, &ey);
    struct Case {
        uint64_t mEdge;
        int32_t mClientW, mClientH;
        PlatRect mExpect;  // relative to the rectangle at (100, 100)
    } cases[] = {
        // A wide drag (800 x 500): dW = 667 - 800 = -133, dH = 600 - 500 = 100.
        {WMSZ_LEFT, 800, 500, {0, 0, 800, 600}},
        {WMSZ_RIGHT, 800, 500, {0, 0, 800, 600}},
        {WMSZ_TOP, 800, 500, {0, 0, 667, 500}},
        {WMSZ_BOTTOM, 800, 500, {0, 0, 667, 500}},
        {WMSZ_TOPLEFT, 800, 500, {0, -100, 800, 500}},
        {WMSZ_TOPRIGHT, 800, 500, {0, -100, 800, 500}},
        {WMSZ_BOTTOMLEFT, 800, 500, {0, 0, 800, 600}},
        {WMSZ_BOTTOMRIGHT, 800, 500, {0, 0, 800, 600}},
        // A tall drag (600 x 600): dW = 800 - 600 = 200, dH = 450 - 600 = -150.
        {WMSZ_LEFT, 600, 600, {0, 0, 600, 450}},
        {WMSZ_TOP, 600, 600, {0, 0, 800, 600}},
        {WMSZ_TOPLEFT, 600, 600, {-200, 0, 600, 600}},
        {WMSZ_TOPRIGHT, 600, 600, {0, 0, 800, 600}},
        {WMSZ_BOTTOMLEFT, 600, 600, {-200, 0, 600, 600}},
        {WMSZ_BOTTOMRIGHT, 600, 600, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        PlatRect rc{100, 100, 100 + c.mClientW + ex, 100 + c.mClientH + ey};
        PlatSendMessage(Hwnd(0), WM_SIZING, c.mEdge, reinterpret_cast<int64_t>(&rc));
        EXPECT_EQ(rc.mLeft, 100 + c.mExpect.mLeft) << c.mEdge << " " << c.mClientW;
        EXPECT_EQ(rc.mTop, 100 + c.mExpect.mTop) << c.mEdge << " " << c.mClientW;
        EXPECT_EQ(rc.mRight, 100 + c.mExpect.mRight + ex) << c.mEdge << " " << c.mClientW;
        EXPECT_EQ(rc.mBottom, 100 + c.mExpect.mBottom + ey) << c.mEdge << " " << c.mClientW;
    }
}

TEST_F(Windows, ResizeBeyondTheMonitorKeepsTheAspectAndTheNestedSizeEnds)
{
    ASSERT_TRUE(Start(kIdle, "width = 640\nheight = 480\nvisible = 1\nresizable = 1\n"));
    PlatSetWindowProc(Hwnd(0), CountingProc);
    g_sizeMessages = 0;
    ASSERT_TRUE(PlatTestDesktopResize(Hwnd(0), 2000, 1200));
    Pump();
    // Cut to the monitor less the frame (1080 - 39 high), then to the 4:3
    // aspect: the whole window stays on a 1920 x 1080 monitor.
    const PlatRect client = ClientOf(Hwnd(0));
    EXPECT_EQ(client.mRight, 1388);
    EXPECT_EQ(client.mBottom, 1041);
    EXPECT_EQ(g_nClientWidth, 1388);
    EXPECT_EQ(g_nDisplayWidth, 1388);
    EXPECT_EQ(g_nDisplayHeight, 1041);
    EXPECT_EQ(g_sizeMessages, 2);  // the desktop's and one nested
    // The scaled frame holds the display size.
    EXPECT_GE(g_nScaledFrameBytes, uint64_t(1388) * 4 * 1041 + 1388 * 4 + 4);
    // A sub window snaps back to its game size.
    PlatSetWindowProc(Hwnd(0), EngineWndProc);
}

TEST_F(Windows, SubWindowKeepsItsSizeAfterAnyResize)
{
    ASSERT_TRUE(Start(Script("window index = 1, title = \"s\", width = 300, height = 200\n")));
    Passes(2);
    ASSERT_TRUE(PlatTestDesktopResize(Hwnd(1), 500, 500));
    Pump();
    EXPECT_EQ(ClientOf(Hwnd(1)).mRight, 300);
    EXPECT_EQ(ClientOf(Hwnd(1)).mBottom, 200);
    EXPECT_EQ(g_nClientWidth, 640);  // the main window's sizes are untouched
}

TEST_F(Windows, CloseBoxByCloseMode)
{
    // Mode 1 asks: No goes on, Yes ends the loop with 0.
    ASSERT_TRUE(Start(kIdle, "title = \"Game\"\nwidth = 640\nheight = 480\nvisible = 1\n"));
    Passes(1);
    PlatPushDialogAnswer(IDNO);
    PlatPostMessage(Hwnd(0), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=\"Game\", text=\"終了します。よろしいですか？\", flags=0x44)"));
    EXPECT_TRUE(PlatIsWindow(Hwnd(0)));
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    EXPECT_EQ(g_bSuspendFrames.load(), 0);
    Passes(2);
    PlatPushDialogAnswer(IDYES);
    PlatPostMessage(Hwnd(0), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_TRUE(mQuit);
    EXPECT_EQ(mExitCode, 0);
    EXPECT_EQ(g_anWindowSlot[0], -1);
}

TEST_F(Windows, CloseModesZeroTwoAndThree)
{
    ASSERT_TRUE(Start("int req = 0\n" + Script("window index = 0, close_mode = 0\n"
                                               "window index = 1, title = \"a\", close_mode = 3\n"
                                               "loop\n    req = sys_close_request\n    wait frames = 1\nendloop\n")));
    Passes(2);
    // 0: the script decides.
    PlatPostMessage(Hwnd(0), WM_SYSCOMMAND, SC_CLOSE, 0);
    Passes(2);
    EXPECT_EQ(Var(0), 1);
    EXPECT_TRUE(PlatIsWindow(Hwnd(0)));
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
    // 3: the sub window closes, the engine goes on.
    const PlatWnd sub = Hwnd(1);
    PlatPostMessage(sub, WM_SYSCOMMAND, SC_CLOSE, 0);
    Passes(2);
    EXPECT_FALSE(PlatIsWindow(sub));
    EXPECT_EQ(g_anWindowSlot[1], -1);
    EXPECT_FALSE(mQuit);
    // 2: closes at once and ends.
    Window(0)->mCloseMode = 2;
    PlatPostMessage(Hwnd(0), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_TRUE(mQuit);
    EXPECT_FALSE(PlatCallLogHas("MessageBox("));
}

TEST_F(Windows, SubWindowClosedOutsideModeThreeEndsTheEngine)
{
    ASSERT_TRUE(Start(Script("window index = 1, title = \"a\"\n")));
    Passes(2);
    PlatPushDialogAnswer(IDYES);
    PlatPostMessage(Hwnd(1), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_TRUE(mQuit);
    EXPECT_TRUE(PlatIsWindow(Hwnd(0)));
}

TEST_F(Windows, DroppedFilesReplaceTheFileList)
{
    ASSERT_TRUE(Start(kIdle));
    std::filesystem::create_directories(mGameDir / "folder");
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) std::ofstream(mGameDir / f) << "x";
    const std::string dir = EngineGameDir();
    ASSERT_TRUE(PlatTestDropFiles(Hwnd(0), {dir + "a.txt", dir + "b.txt", dir + "c.txt", dir + "folder"}));
    Pump();
    ASSERT_EQ(g_nFileListCount, 4);
    EXPECT_EQ(std::string(g_apszFileList[0]), dir + "a.txt");
    EXPECT_EQ(std::string(g_apszFileList[3]), dir + "folder\\");
    // A second drop replaces the list; a long name is cut at a character,
    // keeping room for a folder's "\".
    std::string longName = "c:\\";
    while (longName.size() < 519) longName += "\x83\x41";
    ASSERT_TRUE(PlatTestDropFiles(Hwnd(0), {longName}));
    Pump();
    ASSERT_EQ(g_nFileListCount, 1);
    EXPECT_EQ(std::strlen(g_apszFileList[0]), 519u);
    EXPECT_EQ(std::string(g_apszFileList[0]), longName.substr(0, 519));
}

TEST_F(Windows, MoveAcrossTwoMonitorsTracksTheMonitor)
{
    PlatMonitorInfo a, b;
    a.mRect = PlatRect{0, 0, 1920, 1080};
    a.mWork = a.mRect;
    a.mPrimary = true;
    b.mRect = PlatRect{1920, -100, 3200, 924};
    b.mWork = b.mRect;
    PlatTestSetMonitors({a, b});
    ASSERT_TRUE(Start(kIdle));
    EXPECT_EQ(g_nMonitorIndex, 0);
    MoveWindowTo(Hwnd(0), 2200, 100);
    EXPECT_EQ(g_nMonitorIndex, 1);
    EXPECT_EQ(g_nDesktopWidth, 1280);
    EXPECT_EQ(g_nDesktopHeight, 1024);
    EXPECT_EQ(g_rcMonitor[0], 1920);
    EXPECT_EQ(g_rcMonitor[1], -100);
    std::string device;
    EXPECT_EQ(FindMonitorOfWindow(Window(0), &device), 1);
    EXPECT_EQ(device, "\\\\.\\DISPLAY2");
    MoveWindowTo(Hwnd(0), 10, 10);
    EXPECT_EQ(g_nMonitorIndex, 0);
    EXPECT_EQ(g_nDesktopWidth, 1920);
}

TEST_F(Windows, SystemMenuItemAndCaptionDoubleClickReachTheScripts)
{
    ASSERT_TRUE(Start("int cmd = 0\nint dbl = 0\n" +
                      Script("loop\n    cmd = sys_menu_command\n    dbl = sys_caption_double_click\n"
                             "    wait frames = 1\nendloop\n")));
    Passes(1);
    PlatPostMessage(Hwnd(0), WM_SYSCOMMAND, 30001, 0);
    g_bReportCaptionDoubleClick = 1;
    PlatPostMessage(Hwnd(0), WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Passes(2);
    EXPECT_EQ(Var(0), 30001);
    EXPECT_EQ(Var(1), 1);
    EXPECT_FALSE(PlatIsZoomed(Hwnd(0)));  // the engine took the double-click
    // The item heads the main window's system menu, before a separator.
    const std::vector<PlatMenuItem> items = PlatGetSystemMenuItems(Hwnd(0));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].mId, 30001u);
    EXPECT_EQ(items[0].mText, kResetSizeItem);
    EXPECT_TRUE(items[1].mSeparator);
    // Without the option the double click is the system's: it maximises.
    g_bReportCaptionDoubleClick = 0;
    PlatPostMessage(Hwnd(0), WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Passes(2);
    EXPECT_TRUE(PlatIsZoomed(Hwnd(0)));
    EXPECT_EQ(g_bMaximized, 1);
}

TEST_F(Windows, DragMapStartsACaptionDragFromItsNonBlackPixels)
{
    ASSERT_TRUE(Start(kIdle));
    Passes(1);
    // The main window's own set stands in for the drag-map layer: its pixel
    // under the cursor decides.
    ObjectNode* set = Window(0)->mShownSet;
    ASSERT_NE(set, nullptr);
    LayerRecord* r = static_cast<LayerRecord*>(set->mPayload);
    r->mPixels[10 * r->mWidth + 20] = 0xFF102030u;
    g_pDragMapNode = set;
    g_pDragMapLayer = r;
    g_bDragMapSet = 1;
    struct Case {
        int32_t mX, mY;
        bool mDrag;
    } cases[] = {{20, 10, true}, {21, 10, false}, {-1, 10, false}, {640, 10, false}};
    for (const Case& c : cases) {
        Window(0)->mMouseX = c.mX;
        Window(0)->mMouseY = c.mY;
        PlatSendMessage(Hwnd(0), WM_LBUTTONDOWN, 1, 0x00050007);
        EXPECT_EQ(g_nDragRequestWindow.load(), c.mDrag ? 1 : 0) << c.mX;
        if (c.mDrag) {
            EXPECT_EQ(g_lDragRequestPoint.load(), 0x00050007);
        }
        g_nDragRequestWindow = 0;
    }
    // Freed with its node, the drag map is forgotten.
    ForgetDragMapNode(set);
    EXPECT_EQ(g_bDragMapSet, 0);
    EXPECT_EQ(g_pDragMapNode, nullptr);
}
