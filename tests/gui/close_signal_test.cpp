// The runtime as its own process on the (virtual) display: a termination or
// interrupt signal ends it promptly through the usual shutdown whatever it is
// doing: waiting in a box, a text dialog, a chooser, the error dialog or a
// popup menu; starting up, its start-up boxes included; running a script that
// never waits (which the close box of the main window ends too); waiting for a
// program it started (the close box too, and the program goes on). While a
// box or menu of ours is open the close box does nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "asm/game_builder.h"
#include "gui/toolkit_log.h"
#include "gui/x_screen.h"
#include "images/image_files.h"
#include "single/single_file_writer.h"
#include "support/file_text.h"
#include "support/runtime_process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace {

// Generous: a loaded machine under the sanitizers. The goal is a second.
constexpr int kGuiExitLimitMs = 20000;
// However loaded the machine, what a case waits for comes within a minute.
constexpr int kGuiEventLimitMs = kEventWaitMs;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p)
{
    const std::string s = ReadFileText(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string CaseName(const char* name)
{
    std::string n;
    for (const char* p = name; *p != '\0'; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// A temporary folder for one case: the game, the call log, the runtime folder.
class GuiProcessCase {
protected:
    void MakeRoot()
    {
        mRoot = MakeTempFolder("kvgui_close_");
        std::filesystem::create_directories(mRoot / "run");
    }
    void RemoveRoot()
    {
        std::error_code ec;
        if (!mRoot.empty()) std::filesystem::remove_all(mRoot, ec);
    }
    // Builds a game of one script into mRoot/game.
    bool BuildGame(const std::string& projectExtra, const std::string& script, bool clip = false)
    {
        const std::filesystem::path source = mRoot / "src";
        std::filesystem::create_directories(source);
        std::ofstream(source / "project.kvp") << "title = \"sigtest\"\nwidth = 320\nheight = 240\nvisible = 1\n"
                                                 "sound = 0\n" << projectExtra;
        std::ofstream(source / "main.kvs") << script;
        std::vector<AsmDiagnostic> diags;
        const bool ok = BuildGameFolder(source.string(), (mRoot / "game").string(), GameBuildOptions(), diags);
        if (clip) std::filesystem::copy_file(KAVREN_GUI_MPEG_CLIP, mRoot / "game" / "clip.mpg");
        for (const AsmDiagnostic& d : diags) std::fprintf(stderr, "%s\n", d.Format().c_str());
        return ok;
    }
    bool StartOn(RuntimeProcess* game, const std::string& binary, const std::filesystem::path& gameDir,
                 const std::vector<std::string>& args = {})
    {
        game->CaptureStderrTo(mRoot / "stderr.txt");
        return game->Start(binary,
                           {"KAVREN_GAME_DIR=" + gameDir.string(), "KAVREN_CALL_LOG=" + (mRoot / "calls.log").string(),
                            "XDG_RUNTIME_DIR=" + (mRoot / "run").string(), "SDL_AUDIODRIVER=dummy"},
                           {"KAVREN_PLATFORM", "KAVREN_FRAMES"}, false, args);
    }
    std::string CallLog() const { return ReadFileText(mRoot / "calls.log"); }
    // Signals (0: none, the close already asked for), waits for the end and
    // checks that the runtime ended by itself with the status; with
    // shutdownRan, that the shutdown order ran to its movie step.
    void ExpectUsualEnd(RuntimeProcess* game, int signo, const std::string& what, int exitCode = 0,
                        bool shutdownRan = true) const
    {
        const auto start = std::chrono::steady_clock::now();
        if (signo != 0) {
            ASSERT_TRUE(game->Signal(signo));
        }
        ASSERT_TRUE(game->WaitExit(kGuiExitLimitMs)) << what << ": still running " << kGuiExitLimitMs / 1000
                                                     << " s after the close";
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("[ figure ] %s: ended %lld ms after the close\n", what.c_str(), static_cast<long long>(ms.count()));
        // What it wrote on standard error, shown as if it had gone there,
        // holds no warning of the toolkit.
        const std::string err = ReadFileText(mRoot / "stderr.txt");
        std::fputs(err.c_str(), stderr);
        for (const std::string& line : ToolkitProblemLines(err)) ADD_FAILURE() << what << ": " << line;
        EXPECT_TRUE(game->ExitedNormally()) << what << ": ended by the signal itself, not by the runtime";
        EXPECT_EQ(game->ExitCode(), exitCode) << what;
        if (shutdownRan) {
            EXPECT_NE(CallLog().find("Mci.SendString(close kvmcimovie)"), std::string::npos) << what << CallLog();
        }
    }
    std::filesystem::path mRoot;
};

// ---------------------------------------------------------------------------
// While a modal waits for the user.

struct ModalCase {
    const char* mName;
    const char* mProjectExtra;
    const char* mDeclarations;
    const char* mModal;  // script lines that open it
    const char* mTitle;  // its window's title ("" a popup menu)
    int mSignal;
    bool mClip = false;  // the game folder holds the MPEG clip "clip.mpg"
    int mExitCode = 0;   // 1 when the modal is an error that stopped the game
};

const ModalCase kModalCases[] = {
    {"message box", "", "", "    message_box caption = \"sigbox\", text = \"waiting\", icon = 1\n", "sigbox", SIGTERM},
    {"yes/no box on the game thread", "game_thread = 1\n", "int r = 0\n",
     "    message_box caption = \"sigask\", text = \"?\", yes_no = 1, result_out = r\n", "sigask", SIGTERM},
    {"text input dialog", "", "string s = \"\"\n",
     "    message_box caption = \"sigin\", text = \"name\", input = 1, input_out = s\n", "sigin", SIGINT},
    {"edit dialog", "", "int r = 0\nstring t = \"text\"\n", "    system_service service = 10201, str1 = t, out = r\n",
     "\xE7\xB7\xA8\xE9\x9B\x86", SIGTERM},
    {"folder chooser", "", "string s = \"\"\nstring start = \"\"\nstring title = \"sigdir\"\n",
     "    system_service service = 21000, str1 = start, str2 = title, out = s\n", "sigdir", SIGTERM},
    {"error dialog", "", "", "    save_data file = \"a/b\"\n", "KAVREN Debug Info.", SIGTERM, false, 1},
    {"popup menu", "", "",
     "    menu_item path = \"pop/\", caption = \"pop\", order = 1\n"
     "    menu_item path = \"pop/a\", caption = \"A\", order = 1, command_id = 300\n"
     "    menu_popup path = \"pop/\", show = 1\n",
     "", SIGTERM},
    // Not modal, but a movie plays over the window meanwhile.
    {"playing MPEG movie", "", "",
     "    mpeg_play file = \"clip.mpg\", x = 0, y = 0, width = 320, height = 240, play = 1\n", "sigtest", SIGTERM,
     true},
};

void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.mName; }

class CloseWhileModal : public ::testing::TestWithParam<ModalCase>, protected GuiProcessCase {
protected:
    void SetUp() override { MakeRoot(); }
    void TearDown() override { RemoveRoot(); }
};

TEST_P(CloseWhileModal, EndsPromptlyThroughTheUsualShutdown)
{
    const ModalCase& c = GetParam();
    const std::string binary = RuntimeBinary();
    if (binary.empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    XScreen screen;
    ASSERT_TRUE(screen.Open()) << "no display: run under xvfb-run";
    // The main window is on the screen (after the first frame) before the
    // modal opens.
    ASSERT_TRUE(BuildGame(c.mProjectExtra,
                          std::string(c.mDeclarations) + "*SYSTEM_START\n    wait frames = 3\n" + c.mModal +
                              "    loop\n        wait frames = 1\n    endloop\n",
                          c.mClip));
    RuntimeProcess game;
    ASSERT_TRUE(StartOn(&game, binary, mRoot / "game"));
    ASSERT_TRUE(screen.WaitFor(c.mTitle, kGuiEventLimitMs)) << c.mName << " did not show";
    ASSERT_TRUE(game.Running());

    ExpectUsualEnd(&game, c.mSignal, c.mName, c.mExitCode);
}

INSTANTIATE_TEST_SUITE_P(Modals, CloseWhileModal, ::testing::ValuesIn(kModalCases),
                         [](const ::testing::TestParamInfo<ModalCase>& info) { return CaseName(info.param.mName); });

// ---------------------------------------------------------------------------
// During start-up.

enum class StartFolder {
    Game,        // a game that runs until closed
    NotAGame,    // an empty folder
    NoPngLibrary,  // a game, and a runtime folder without the PNG companion
    ScreenSaver, // a game, and a screen-saver build of the runtime
};

struct StartCase {
    const char* mName;
    StartFolder mFolder;
    std::vector<std::string> mArgs;
    bool mWaitForBox;  // signalled while a box is open, else as soon as the signal is caught
    int mSignal;
    int mExitCode;
};

const StartCase kStartCases[] = {
    {"before the toolkit starts", StartFolder::Game, {}, false, SIGTERM, 0},
    {"missing companion library box", StartFolder::NoPngLibrary, {}, true, SIGTERM, 0},
    {"licence box of info", StartFolder::Game, {"/info"}, true, SIGINT, 0},
    // What was found stays the outcome: the folder holds no game.
    {"box of a folder that is not a game", StartFolder::NotAGame, {}, true, SIGTERM, 1},
    {"screen saver version box", StartFolder::ScreenSaver, {"/c"}, true, SIGTERM, 0},
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.mName; }

class CloseDuringStartUp : public ::testing::TestWithParam<StartCase>, protected GuiProcessCase {
protected:
    void SetUp() override { MakeRoot(); }
    void TearDown() override { RemoveRoot(); }
    // The runtime beside the test programs, linked into a folder of its own
    // whose companion libraries lack the PNG one ("" when it cannot be made).
    std::string RuntimeWithoutPng(const std::string& binary)
    {
        const std::filesystem::path bin = std::filesystem::path(binary).parent_path();
        const std::filesystem::path dir = mRoot / "bin";
        std::filesystem::create_directories(dir);
        std::error_code ec;
        // The runtime finds its libraries beside the path it was started by:
        // a hard link (or a copy), not a symbolic link.
        std::filesystem::create_hard_link(binary, dir / "kavren", ec);
        if (ec && !std::filesystem::copy_file(binary, dir / "kavren", ec)) return std::string();
        for (const auto& e : std::filesystem::directory_iterator(bin)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() == ".so" && name != "libkvpng.so")
                std::filesystem::create_symlink(e.path(), dir / name, ec);
        }
        return (dir / "kavren").string();
    }
    // The runtime as a screen saver carrying a small preview.
    std::string ScreenSaverBuild(const std::string& binary)
    {
        const std::vector<uint8_t> bmp = WriteBmp(8, 6, std::vector<uint32_t>(8 * 6, 0x4080F0u));
        std::vector<uint8_t> preview, single;
        std::string error;
        if (!ConvertPreviewBitmap(bmp, &preview, &error) ||
            !BuildSingleFile(ReadBytes(binary), ReadBytes(mRoot / "game" / "data.kpf"), preview, &single, &error)) {
            std::fprintf(stderr, "no screen saver: %s\n", error.c_str());
            return std::string();
        }
        const std::filesystem::path exe = mRoot / "saver";
        std::ofstream(exe, std::ios::binary).write(reinterpret_cast<const char*>(single.data()),
                                                   static_cast<std::streamsize>(single.size()));
        std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
        return exe.string();
    }
};

TEST_P(CloseDuringStartUp, EndsAtTheNextStepThroughTheUsualRelease)
{
    const StartCase& c = GetParam();
    std::string binary = RuntimeBinary();
    if (binary.empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    XScreen screen;
    ASSERT_TRUE(screen.Open()) << "no display: run under xvfb-run";
    std::filesystem::path gameDir = mRoot / "game";
    if (c.mFolder == StartFolder::NotAGame) {
        std::filesystem::create_directories(gameDir);
    } else {
        ASSERT_TRUE(BuildGame("", "*SYSTEM_START\n    loop\n        wait frames = 1\n    endloop\n"));
    }
    if (c.mFolder == StartFolder::NoPngLibrary) binary = RuntimeWithoutPng(binary);
    if (c.mFolder == StartFolder::ScreenSaver) binary = ScreenSaverBuild(binary);
    ASSERT_FALSE(binary.empty());
    ASSERT_EQ(screen.FindDialog(), 0u) << "a box of someone else is on the screen";

    RuntimeProcess game;
    ASSERT_TRUE(StartOn(&game, binary, gameDir, c.mArgs));
    if (c.mWaitForBox) {
        ASSERT_TRUE(screen.WaitForDialog(kGuiEventLimitMs)) << c.mName << ": no box came";
    } else {
        ASSERT_TRUE(game.WaitUntilCatching(c.mSignal, kGuiEventLimitMs)) << c.mName;
    }
    // The screen saver's switches are handled before the engine starts.
    ExpectUsualEnd(&game, c.mSignal, std::string("start-up, ") + c.mName, c.mExitCode,
                   c.mFolder != StartFolder::ScreenSaver);
}

INSTANTIATE_TEST_SUITE_P(StartUp, CloseDuringStartUp, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return CaseName(info.param.mName); });

// ---------------------------------------------------------------------------
// A script that never waits: its frame never ends.

// How a case ends the game: a signal, or the main window's close box in a
// close mode.
struct CloseCase {
    const char* mName;
    bool mGameThread;
    int mSignal;     // 0: the close box of the main window instead
    int mCloseMode;  // of the main window (1 asks first; 0 leaves it to the scripts)
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.mName; }

std::string CloseCaseName(const ::testing::TestParamInfo<CloseCase>& info) { return CaseName(info.param.mName); }

// Ends the game as the case says and gives the signal whose usual end is then
// expected: a close box that asks is answered by SIGTERM, and so is one left
// to the scripts once they have written scriptsMark to their log.
void CloseAsTheCaseSays(XScreen& screen, const CloseCase& c, const std::filesystem::path& game,
                        const char* scriptsMark, int* signo)
{
    *signo = c.mSignal;
    if (c.mSignal != 0) return;
    const uint64_t main = screen.Find("sigtest");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(screen.AskToClose(main));
    if (c.mCloseMode == 1) {
        // The question reached the user although the frame did not end.
        ASSERT_TRUE(screen.WaitForDialog(kGuiEventLimitMs)) << "the close box was not served";
        *signo = SIGTERM;
    } else if (c.mCloseMode == 0) {
        const auto taken = [&] { return ReadFileText(game / "debuglog.txt").find(scriptsMark) != std::string::npos; };
        ASSERT_TRUE(WaitUntil(taken, kGuiEventLimitMs, 10)) << "the scripts did not get the close box";
        *signo = SIGTERM;
    }
}

const CloseCase kSpinCases[] = {
    {"signal, frames on the main thread", false, SIGTERM, 1},
    {"signal, frames on the game thread", true, SIGINT, 1},
    {"close box, frames on the main thread", false, 0, 2},
    {"close box, frames on the game thread", true, 0, 2},
    {"close box that asks, frames on the main thread", false, 0, 1},
    {"close box that asks, frames on the game thread", true, 0, 1},
};

class CloseWhileAScriptNeverWaits : public ::testing::TestWithParam<CloseCase>, protected GuiProcessCase {
protected:
    void SetUp() override { MakeRoot(); }
    void TearDown() override { RemoveRoot(); }
};

TEST_P(CloseWhileAScriptNeverWaits, EndsPromptlyThroughTheUsualShutdown)
{
    const CloseCase& c = GetParam();
    const std::string binary = RuntimeBinary();
    if (binary.empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    XScreen screen;
    ASSERT_TRUE(screen.Open()) << "no display: run under xvfb-run";
    // The main window is on the screen, then the script spins.
    ASSERT_TRUE(BuildGame(c.mGameThread ? "game_thread = 1\n" : "",
                          "int idle = 0\nint r = 0\nstring mark = \"spinning\"\n*SYSTEM_START\n"
                          "    window index = 0, close_mode = " + std::to_string(c.mCloseMode) + "\n"
                          "    wait frames = 3\n"
                          "    system_service service = 52, str1 = mark, out = r\n"
                          "    loop\n        idle += 1\n    endloop\n"));
    RuntimeProcess game;
    ASSERT_TRUE(StartOn(&game, binary, mRoot / "game"));
    ASSERT_TRUE(screen.WaitFor("sigtest", kGuiEventLimitMs)) << "the main window did not show";
    const auto spinning = [&] { return ReadFileText(mRoot / "game" / "debuglog.txt").find("spinning") != std::string::npos; };
    ASSERT_TRUE(WaitUntil(spinning, kGuiEventLimitMs, 10)) << "the script did not reach its loop";

    int signo = 0;
    CloseAsTheCaseSays(screen, c, mRoot / "game", "", &signo);
    if (HasFatalFailure()) return;
    ExpectUsualEnd(&game, signo, std::string("a script that never waits, ") + c.mName);
}

INSTANTIATE_TEST_SUITE_P(Spin, CloseWhileAScriptNeverWaits, ::testing::ValuesIn(kSpinCases), CloseCaseName);

// ---------------------------------------------------------------------------
// A script that waits for a program it started: the wait ends on the close
// request, and the program is left running.

const CloseCase kProgramWaitCases[] = {
    {"signal, frames on the main thread", false, SIGTERM, 1},
    {"signal, frames on the game thread", true, SIGINT, 1},
    {"close box, frames on the main thread", false, 0, 2},
    {"close box, frames on the game thread", true, 0, 2},
    {"close box that asks, frames on the main thread", false, 0, 1},
    {"close box for the scripts, frames on the main thread", false, 0, 0},
    {"close box for the scripts, frames on the game thread", true, 0, 0},
};

class CloseWhileWaitingForAProgram : public ::testing::TestWithParam<CloseCase>, protected GuiProcessCase {
protected:
    void SetUp() override { MakeRoot(); }
    void TearDown() override
    {
        if (mWaiter > 1) kill(mWaiter, SIGKILL);
        RemoveRoot();
    }
    pid_t mWaiter = -1;
};

TEST_P(CloseWhileWaitingForAProgram, EndsTheWaitAndLeavesTheProgramRunning)
{
    const CloseCase& c = GetParam();
    const std::string binary = RuntimeBinary();
    if (binary.empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    XScreen screen;
    ASSERT_TRUE(screen.Open()) << "no display: run under xvfb-run";
    ASSERT_TRUE(BuildGame(c.mGameThread ? "game_thread = 1\n" : "",
                          "int r = 0\nstring mark = \"past the wait\"\n*SYSTEM_START\n"
                          "    window index = 0, close_mode = " + std::to_string(c.mCloseMode) + "\n"
                          "    wait frames = 3\n"
                          "    file_op file = \"waiter.sh\", run_wait = 1\n"
                          "    system_service service = 52, str1 = mark, out = r\n"
                          "    loop\n        wait frames = 1\n    endloop\n"));
    // The program tells its process number once it runs, then runs far
    // longer than any test.
    const std::filesystem::path pidFile = mRoot / "waiter.pid";
    std::ofstream(mRoot / "game" / "waiter.sh") << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".tmp'\nmv '"
                                                << pidFile.string() << ".tmp' '" << pidFile.string()
                                                << "'\nexec sleep 60\n";
    std::filesystem::permissions(mRoot / "game" / "waiter.sh", std::filesystem::perms::owner_all);
    RuntimeProcess game;
    ASSERT_TRUE(StartOn(&game, binary, mRoot / "game"));
    ASSERT_TRUE(screen.WaitFor("sigtest", kGuiEventLimitMs)) << "the main window did not show";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(pidFile); }, kGuiEventLimitMs, 10))
        << "the program did not start";
    mWaiter = static_cast<pid_t>(std::stol(ReadFileText(pidFile)));
    ASSERT_GT(mWaiter, 1);

    // Left to the scripts (close mode 0), the close box ends the wait so
    // that they can take the request.
    int signo = 0;
    CloseAsTheCaseSays(screen, c, mRoot / "game", "past the wait", &signo);
    if (HasFatalFailure()) return;
    ExpectUsualEnd(&game, signo, std::string("waiting for a program, ") + c.mName);
    EXPECT_EQ(kill(mWaiter, 0), 0) << "the started program did not outlive the game";
}

INSTANTIATE_TEST_SUITE_P(ProgramWait, CloseWhileWaitingForAProgram, ::testing::ValuesIn(kProgramWaitCases),
                         CloseCaseName);

// ---------------------------------------------------------------------------
// The close box of the main window while a box or menu of ours holds the
// input: nothing happens (the owner is disabled meanwhile); once the user has
// done with it the game goes on, and no quit question came between.

struct CloseBoxCase {
    const char* mName;
    const char* mModal;    // script lines that open it
    const char* mTitle;    // its window's title ("" a popup menu)
    const char* mDismiss;  // how the user leaves it: "" its own close box, else xdotool's arguments
};

const CloseBoxCase kCloseBoxCases[] = {
    {"message box", "    message_box caption = \"sigbox\", text = \"waiting\", icon = 1\n", "sigbox", ""},
    {"popup menu",
     "    menu_item path = \"pop/\", caption = \"pop\", order = 1\n"
     "    menu_item path = \"pop/a\", caption = \"A\", order = 1, command_id = 300\n"
     "    menu_popup path = \"pop/\", show = 1\n",
     "", "key Escape"},
};

void PrintTo(const CloseBoxCase& c, std::ostream* os) { *os << c.mName; }

class CloseBoxWhileModal : public ::testing::TestWithParam<CloseBoxCase>, protected GuiProcessCase {
protected:
    void SetUp() override { MakeRoot(); }
    void TearDown() override { RemoveRoot(); }
};

TEST_P(CloseBoxWhileModal, DoesNothingAndTheGameGoesOn)
{
    const CloseBoxCase& c = GetParam();
    const std::string binary = RuntimeBinary();
    if (binary.empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    if (c.mDismiss[0] != '\0' && std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    XScreen screen;
    ASSERT_TRUE(screen.Open()) << "no display: run under xvfb-run";
    // After the modal the game shows a box of its own: it went on.
    ASSERT_TRUE(BuildGame("", std::string("*SYSTEM_START\n    wait frames = 3\n") + c.mModal +
                                  "    wait frames = 10\n"
                                  "    message_box caption = \"goes on\", text = \"next\"\n"
                                  "    loop\n        wait frames = 1\n    endloop\n"));
    RuntimeProcess game;
    ASSERT_TRUE(StartOn(&game, binary, mRoot / "game"));
    ASSERT_TRUE(screen.WaitFor(c.mTitle, kGuiEventLimitMs)) << c.mName << " did not show";
    const uint64_t main = screen.Find("sigtest");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(screen.AskToClose(main));
    // The user leaves the modal; the close request, sent before, has been
    // taken by then.
    if (c.mDismiss[0] == '\0') ASSERT_TRUE(screen.AskToClose(screen.Find(c.mTitle)));
    else ASSERT_EQ(std::system((std::string("xdotool ") + c.mDismiss + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(screen.WaitFor("goes on", kGuiEventLimitMs)) << c.mName << ": the game did not go on";
    EXPECT_TRUE(game.Running()) << c.mName;
    ExpectUsualEnd(&game, SIGTERM, std::string("close box while modal, ") + c.mName);
}

INSTANTIATE_TEST_SUITE_P(Modals, CloseBoxWhileModal, ::testing::ValuesIn(kCloseBoxCases),
                         [](const ::testing::TestParamInfo<CloseBoxCase>& info) { return CaseName(info.param.mName); });

}  // namespace
