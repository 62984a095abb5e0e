// The gtk back end on a real (virtual) display: a window paints what was
// presented, and the error dialog and a message box opened from another
// thread appear and answer to their buttons.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <fstream>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "gui/gui_fixture.h"

namespace {

bool CenterIs(PlatWnd hwnd, uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    if (!PlatTestCaptureWindow(hwnd, px, &w, &h) || w <= 0 || h <= 0) return false;
    const uint8_t* p = &px[(static_cast<size_t>(h / 2) * w + w / 2) * 4];
    return p[0] == b && p[1] == g && p[2] == r;
}

class GuiTest : public GtkBackendTest {};

TEST_F(GuiTest, WindowPaintsThePresentedImage)
{
    PlatWindowDesc d;
    d.mClassName = "kvgui:main";
    d.mTitle = "kvgui window";
    d.mStyle = WS_OVERLAPPEDWINDOW;
    d.mX = 40;
    d.mY = 40;
    d.mClientWidth = 320;
    d.mClientHeight = 200;
    PlatWnd hwnd = PlatCreateWindow(d);
    ASSERT_NE(hwnd, kNullWnd);
    PlatShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([] { return PlatTestFindToplevel("kvgui window"); }));

    // An orange frame (B, G, R, x), presented at half size and stretched.
    std::vector<uint8_t> img(160 * 100 * 4);
    for (size_t i = 0; i < img.size(); i += 4) {
        img[i] = 0x20;
        img[i + 1] = 0x80;
        img[i + 2] = 0xF0;
    }
    ASSERT_TRUE(PlatPresentImage(hwnd, img.data(), 160, 100, 160 * 4, 0, 0, 320, 200));
    EXPECT_TRUE(PumpUntil([&] { return CenterIs(hwnd, 0x20, 0x80, 0xF0); }));
    SaveScreenshot("window.png");

    int32_t w = 0, h = 0;
    ASSERT_TRUE(PlatGetClientSize(hwnd, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    // The close box asks the window procedure (WM_CLOSE), whose default destroys.
    PlatDestroyWindow(hwnd);
    EXPECT_TRUE(PumpUntil([] { return !PlatTestFindToplevel("kvgui window"); }));
}

// Messages seen by the input test's window (its procedure runs on the main thread).
struct SeenMsg {
    uint32_t mMsg;
    uint64_t mWParam;
    int64_t mLParam;
};
std::vector<SeenMsg> g_aSeen;

int64_t RecordingProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    g_aSeen.push_back({msg, wParam, lParam});
    return PlatDefWindowProc(hwnd, msg, wParam, lParam);
}

bool Saw(uint32_t msg, uint64_t wParam, int64_t lParam, bool checkLParam)
{
    for (const SeenMsg& s : g_aSeen)
        if (s.mMsg == msg && s.mWParam == wParam && (!checkLParam || s.mLParam == lParam)) return true;
    return false;
}

TEST_F(GuiTest, InputBecomesMessagesAndTheCloseBoxAsksTheProcedure)
{
    g_aSeen.clear();
    PlatWindowDesc d;
    d.mClassName = "kvgui:input";
    d.mTitle = "kvgui input";
    d.mStyle = WS_OVERLAPPEDWINDOW;
    d.mX = 400;
    d.mY = 40;
    d.mClientWidth = 200;
    d.mClientHeight = 100;
    d.mProc = RecordingProc;
    PlatWnd hwnd = PlatCreateWindow(d);
    ASSERT_NE(hwnd, kNullWnd);
    PlatShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([] { return PlatTestFindToplevel("kvgui input"); }));
    // Shown means active: the window and the application hear of it.
    EXPECT_TRUE(PumpUntil([&] { return Saw(WM_ACTIVATE, 1, 0, false) && Saw(WM_ACTIVATEAPP, 1, 0, false); }));
    EXPECT_EQ(PlatGetForegroundWindow(), hwnd);

    ASSERT_TRUE(PlatTestClick(hwnd, 10, 20, 1));
    const int64_t at = 10 | (20 << 16);
    EXPECT_TRUE(PumpUntil([&] { return Saw(WM_LBUTTONDOWN, 1, at, true) && Saw(WM_LBUTTONUP, 0, at, true); }));
    ASSERT_TRUE(PlatTestClick(hwnd, 30, 40, 3));
    EXPECT_TRUE(PumpUntil([&] { return Saw(WM_RBUTTONDOWN, 2, 30 | (40 << 16), true); }));

    struct Key {
        const char* mName;
        uint64_t mVk;
        int mChar;  // the character TranslateMessage gives, or -1
    } keys[] = {{"a", 'A', 'a'}, {"Return", 0x0D, 0x0D}, {"Left", 0x25, -1}, {"F5", 0x74, -1}, {"7", '7', '7'}};
    for (const Key& k : keys) {
        ASSERT_TRUE(PlatTestKey(hwnd, k.mName)) << k.mName;
        EXPECT_TRUE(PumpUntil([&] { return Saw(WM_KEYDOWN, k.mVk, 0, false) && Saw(WM_KEYUP, k.mVk, 0, false); }))
            << k.mName;
        if (k.mChar >= 0) {
            EXPECT_TRUE(PumpUntil([&] { return Saw(WM_CHAR, static_cast<uint64_t>(k.mChar), 0, false); }))
                << k.mName;
        }
    }

    // The close box: WM_CLOSE to the procedure, whose default destroys the window.
    ASSERT_TRUE(PlatTestCloseToplevel("kvgui input"));
    EXPECT_TRUE(PumpUntil([&] { return !PlatIsWindow(hwnd); }));
    EXPECT_TRUE(Saw(WM_CLOSE, 0, 0, true));
    EXPECT_TRUE(Saw(WM_DESTROY, 0, 0, true));
}

struct DialogRun {
    std::atomic<bool> mDone{false};
    std::atomic<int32_t> mResult{0};
    std::atomic<int32_t> mEdits{0};
};

TEST_F(GuiTest, ErrorDialogFromAnotherThreadShowsAndCloses)
{
    DialogRun run;
    // "エラー\n[対象ファイル]" in CP932 with CR LF line breaks.
    static const char kText[] = "\x83\x47\x83\x89\x81\x5B\r\n[\x91\xCE\x8F\xDB\x83\x74\x83\x40\x83\x43\x83\x8B]\r\nsys.txt";
    PlatThread* reporter = PlatCreateThread(
        [](void* p) -> uint32_t {
            DialogRun* r = static_cast<DialogRun*>(p);
            r->mResult = PlatErrorDialog(0, "KAVREN Debug Info.", kText, PlatEditButton::Enabled,
                                         [](void* c) { static_cast<DialogRun*>(c)->mEdits++; }, r);
            r->mDone = true;
            return 0;
        },
        &run);
    PlatThread* driver = PlatCreateThread(
        [](void* p) -> uint32_t {
            DialogRun* r = static_cast<DialogRun*>(p);
            if (!WaitUntil([] { return PlatTestFindToplevel("KAVREN Debug Info."); }, kEventWaitMs, 20)) return 1;
            PlatSleep(300);  // let it draw before the picture
            SaveScreenshot("error_dialog.png");
            if (!PlatTestPressDialogButton(1033)) return 2;
            if (!WaitUntil([r] { return r->mEdits.load() == 1; }) || r->mDone.load()) return 3;  // edit leaves it open
            if (!PlatTestFindToplevel("KAVREN Debug Info.")) return 4;
            // Its caption cannot close it.
            if (!PlatTestCloseToplevel("KAVREN Debug Info.")) return 6;
            PlatSleep(200);
            if (r->mDone.load() || !PlatTestFindToplevel("KAVREN Debug Info.")) return 7;
            if (!PlatTestPressDialogButton(1034)) return 5;
            return 0;
        },
        &run);
    EXPECT_TRUE(PumpUntil([&] { return run.mDone.load(); }));
    uint32_t driverResult = PlatJoinThread(driver);
    EXPECT_EQ(driverResult, 0u);
    if (!run.mDone.load()) {
        PlatTestPressDialogButton(1034);  // do not leave the reporter hanging
        PumpUntil([&] { return run.mDone.load(); });
    }
    PlatJoinThread(reporter);
    EXPECT_EQ(run.mResult.load(), 1034);
    EXPECT_EQ(run.mEdits.load(), 1);
    EXPECT_TRUE(PumpUntil([] { return !PlatTestFindToplevel("KAVREN Debug Info."); }));
}

// The box's call and the driver's first search reach the main thread at
// about the same time; the search is served from within the box's loop
// whichever came first and however the two wake-ups fell.
TEST_F(GuiTest, MessageBoxFromAnotherThreadAnswers)
{
    DialogRun run;
    PlatThread* asker = PlatCreateThread(
        [](void* p) -> uint32_t {
            DialogRun* r = static_cast<DialogRun*>(p);
            r->mResult = PlatMessageBox(0, "kvgui question", "Go on?", MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL);
            r->mDone = true;
            return 0;
        },
        &run);
    PlatThread* driver = PlatCreateThread(
        [](void*) -> uint32_t {
            if (!WaitUntil([] { return PlatTestFindToplevel("kvgui question"); }, kEventWaitMs, 20)) return 1;
            PlatSleep(300);  // drawn for the picture
            SaveScreenshot("message_box.png");
            return PlatTestPressDialogButton(IDNO) ? 0 : 2;
        },
        nullptr);
    EXPECT_TRUE(PumpUntil([&] { return run.mDone.load(); }));
    EXPECT_EQ(PlatJoinThread(driver), 0u);
    if (!run.mDone.load()) {
        PlatTestPressDialogButton(IDNO);
        PumpUntil([&] { return run.mDone.load(); });
    }
    PlatJoinThread(asker);
    EXPECT_EQ(run.mResult.load(), IDNO);
}

TEST_F(GuiTest, FindsTheProgramAssociatedWithAFileType)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (data == nullptr || config == nullptr) GTEST_SKIP() << "run through ctest";
    std::string apps = std::string(data) + "/applications";
    std::string cmd = "mkdir -p '" + apps + "' '" + config + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ofstream(apps + "/kvtest-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=kvtest viewer\nExec=/bin/cat %f\nMimeType=text/plain;\n";
    std::ofstream(std::string(config) + "/mimeapps.list") << "[Default Applications]\ntext/plain=kvtest-viewer.desktop\n";
    std::string doc = std::string(data) + "/notes.txt";
    std::ofstream(doc) << "plain text\n";
    EXPECT_EQ(PlatFindAssociatedProgram(PlatToEnginePath(doc.c_str()).c_str()), "\\bin\\cat");
    EXPECT_EQ(PlatFindAssociatedProgram(PlatToEnginePath((std::string(data) + "/missing.txt").c_str()).c_str()), "");
}

}  // namespace
