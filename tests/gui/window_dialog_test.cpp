// The gtk back end on a real (virtual) display: a window paints what was
// presented, and the error dialog and a message box opened from another
// thread appear and answer to their buttons; boxes show their icons, Escape
// presses a dialog's cancel button, and the desktop's editor that needs a
// terminal starts in one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/dialog.h"
#include "platform/user_dialogs.h"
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

// Opens a box or dialog on a thread of its own (as the game thread would),
// and once its window shows (titled title) lets drive() work it from a
// third thread while this one serves the toolkit. The dialog's answer, or
// INT32_MIN when it did not end; *driven gets drive()'s result.
int32_t DriveDialog(const std::string& title, const std::function<int32_t()>& open,
                    const std::function<bool()>& drive, bool* driven)
{
    std::atomic<bool> ended{false};
    std::atomic<int32_t> answer{INT32_MIN};
    std::thread opener([&] {
        answer = open();
        ended = true;
    });
    std::thread driver([&] {
        *driven = WaitUntil([&] { return PlatTestFindToplevel(title.c_str()); }, kEventWaitMs, 20) && drive();
    });
    PumpUntil([&] { return ended.load(); });
    driver.join();
    // Never leave the opener waiting.
    while (!ended.load()) {
        for (int32_t id : {IDOK, IDCANCEL, IDNO, 1034}) PlatTestPressDialogButton(id);
        PumpUntil([&] { return ended.load(); }, 1000);
    }
    opener.join();
    return ended.load() ? answer.load() : INT32_MIN;
}

// A box shows the icon of its kind (the desktop's theme has it), and none
// when it asks for none.
TEST_F(GuiTest, MessageBoxesShowTheIconTheyAskFor)
{
    struct Case {
        uint32_t mFlags;
        const char* mIcon;
    } cases[] = {
        {MB_ICONINFORMATION, "dialog-information"},
        {MB_ICONQUESTION | MB_YESNO, "dialog-question"},
        {MB_ICONWARNING | MB_OKCANCEL, "dialog-warning"},
        {MB_ICONERROR | MB_SYSTEMMODAL, "dialog-error"},
        {MB_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mFlags);
        std::string shown = "(none seen)";
        bool driven = false;
        const int32_t r = DriveDialog("kvgui icon", [&] { return PlatMessageBox(0, "kvgui icon", "Look.", c.mFlags); },
                                      [&] {
                                          WaitUntil([&] { return (shown = PlatTestDialogIcon()) == c.mIcon; });
                                          if (c.mFlags == MB_ICONINFORMATION) SaveScreenshot("message_box_icon.png");
                                          return PlatTestPressDialogButton((c.mFlags & 0xF) == MB_YESNO ? IDYES : IDOK);
                                      },
                                      &driven);
        EXPECT_TRUE(driven);
        EXPECT_NE(r, INT32_MIN);
        EXPECT_EQ(shown, c.mIcon);
    }
}

// Escape presses the cancel button of every box and dialog that has one
// (OK alone answers OK); a box without one (Yes and No) stays until a button
// is pressed. Tab in the edit dialog's text moves on and types nothing.
TEST_F(GuiTest, EscapePressesCancelAndTabMovesOn)
{
    // "編集"
    const std::string kEdit = "\xE7\xB7\xA8\xE9\x9B\x86";
    std::string edited;
    struct Case {
        const char* mName;
        std::string mTitle;
        std::function<int32_t()> mOpen;
        int32_t mAnswer;
    } cases[] = {
        {"OK", "kvgui esc", [] { return PlatMessageBox(0, "kvgui esc", "x", MB_OK); }, IDOK},
        {"OK and Cancel", "kvgui esc", [] { return PlatMessageBox(0, "kvgui esc", "x", MB_OKCANCEL); }, IDCANCEL},
        {"Yes, No and Cancel", "kvgui esc", [] { return PlatMessageBox(0, "kvgui esc", "x", MB_YESNOCANCEL); }, IDCANCEL},
        {"edit dialog", kEdit, [&] { return PlatEditTextDialog(kNullWnd, "abc", 256, &edited); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        bool driven = false;
        const int32_t r = DriveDialog(c.mTitle, c.mOpen, [] { return PlatTestDialogKey("Escape"); }, &driven);
        EXPECT_TRUE(driven);
        EXPECT_EQ(r, c.mAnswer);
    }
    // Yes and No: Escape is no answer.
    bool stayed = false, pressed = false;
    const int32_t yesNo = DriveDialog("kvgui esc", [] { return PlatMessageBox(0, "kvgui esc", "x", MB_YESNO); },
                                      [&] {
                                          if (!PlatTestDialogKey("Escape")) return false;
                                          PlatSleep(300);
                                          stayed = PlatTestFindToplevel("kvgui esc");
                                          return PlatTestPressDialogButton(IDNO);
                                      },
                                      &pressed);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(yesNo, IDNO);
    // Tab leaves the text as it was; OK takes it.
    edited.clear();
    bool driven = false;
    const int32_t ok = DriveDialog(kEdit, [&] { return PlatEditTextDialog(kNullWnd, "abc", 256, &edited); },
                                   [] {
                                       if (!PlatTestDialogKey("Tab")) return false;
                                       PlatSleep(200);
                                       return PlatTestPressDialogButton(IDOK);
                                   },
                                   &driven);
    EXPECT_TRUE(driven);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(edited, "abc");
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

// The editor of the error dialog's edit button, as the desktop names it for
// the script's type: one whose desktop entry asks for a terminal (as vim's
// does) starts in the desktop's terminal, which is handed the editor and the
// file, and does not start at all when no terminal is found; one that asks
// for none starts itself.
TEST_F(GuiTest, AnEditorThatNeedsATerminalStartsInOne)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (data == nullptr || config == nullptr) GTEST_SKIP() << "run through ctest";
    const std::string apps = std::string(data) + "/applications", bin = std::string(data) + "/bin";
    ASSERT_EQ(std::system(("mkdir -p '" + apps + "' '" + bin + "' '" + config + "'").c_str()), 0);
    // Each program writes its arguments, one a line, into a file of its own.
    const std::string termLog = std::string(data) + "/terminal.args", editLog = std::string(data) + "/editor.args";
    const std::string editor = bin + "/kvtest-vi", term = std::string(data) + "/term";
    ASSERT_EQ(std::system(("mkdir -p '" + term + "'").c_str()), 0);
    std::ofstream(term + "/x-terminal-emulator") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << termLog << "'\n";
    std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << editLog << "'\n";
    ASSERT_EQ(chmod((term + "/x-terminal-emulator").c_str(), 0755), 0);
    ASSERT_EQ(chmod(editor.c_str(), 0755), 0);
    std::ofstream(std::string(config) + "/mimeapps.list") << "[Default Applications]\ntext/plain=kvtest-vi.desktop\n";
    const std::string script = std::string(data) + "/sys.txt";
    std::ofstream(script) << "plain text\n";
    std::string path;
    PlatGetEnv("PATH", path);
    auto read = [](const std::string& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    struct Case {
        const char* mTerminal;
        bool mTerminalFound;      // the terminal program on PATH
        std::string mSpawn;       // what the process starter is handed ("": nothing starts)
        std::string mTermArgs;    // what the terminal got ("": it did not run)
        std::string mEditArgs;    // what the editor got itself
    } cases[] = {
        {"true", true, "Spawn(x-terminal-emulator -e " + editor + " " + script + ")", "-e\n" + editor + "\n" + script + "\n", ""},
        {"true", false, "", "", ""},
        {"false", true, "Spawn(" + editor + " " + script + ")", "", script + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mTerminal) + (c.mTerminalFound ? "" : ", no terminal"));
        std::remove(termLog.c_str());
        std::remove(editLog.c_str());
        std::ofstream(apps + "/kvtest-vi.desktop")
            << "[Desktop Entry]\nType=Application\nName=kvtest vi\nExec=kvtest-vi %F\nTerminal=" << c.mTerminal
            << "\nMimeType=text/plain;\n";
        setenv("PATH", (bin + ":" + path).c_str(), 1);
        const std::string program = PlatFindAssociatedProgram(PlatToEnginePath(script.c_str()).c_str());
        ASSERT_EQ(program, PlatToEnginePath(editor.c_str()));
        // The start looks for the terminal on PATH (the desktop's own may lie
        // on the usual one: only the folders of this test are searched).
        setenv("PATH", (bin + (c.mTerminalFound ? ":" + term : std::string())).c_str(), 1);
        PlatClearCallLog();
        PlatProcess* p = PlatShellExecute(program.c_str(), (" " + PlatToEnginePath(script.c_str())).c_str());
        if (c.mSpawn.empty()) {
            EXPECT_EQ(p, nullptr);
            for (const std::string& line : PlatGetCallLog()) EXPECT_NE(line.rfind("Spawn(", 0), 0u) << line;
            PlatCloseProcess(p);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(PlatWaitProcess(p, kEventWaitMs));
            PlatCloseProcess(p);
            EXPECT_TRUE(PlatCallLogHas(c.mSpawn)) << (PlatGetCallLog().empty() ? "" : PlatGetCallLog().back());
        }
        EXPECT_EQ(read(termLog), c.mTermArgs);
        EXPECT_EQ(read(editLog), c.mEditArgs);
    }
    setenv("PATH", path.c_str(), 1);
}

}  // namespace
