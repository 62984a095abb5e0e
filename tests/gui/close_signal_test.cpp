// The runtime as its own process on the (virtual) display: while a box, a
// text dialog, a chooser, the error dialog or a popup menu waits for the
// user, a termination or interrupt signal ends it promptly through the usual
// shutdown; the close box of the main window does nothing meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "asm/game_builder.h"
#include "gui/x_screen.h"
#include "support/runtime_process.h"
#include "support/temp_folder.h"

namespace {

struct ModalCase {
    const char* mName;
    const char* mProjectExtra;
    const char* mDeclarations;
    const char* mModal;  // script lines that open it
    const char* mTitle;  // its window's title ("" a popup menu)
    int mSignal;
    bool mClip = false;  // the game folder holds the MPEG clip "clip.mpg"
};

const ModalCase kCases[] = {
    {"message box", "", "", "    message_box caption = \"sigbox\", text = \"waiting\", icon = 1\n", "sigbox", SIGTERM},
    {"yes/no box on the game thread", "game_thread = 1\n", "int r = 0\n",
     "    message_box caption = \"sigask\", text = \"?\", yes_no = 1, result_out = r\n", "sigask", SIGTERM},
    {"text input dialog", "", "string s = \"\"\n",
     "    message_box caption = \"sigin\", text = \"name\", input = 1, input_out = s\n", "sigin", SIGINT},
    {"edit dialog", "", "int r = 0\nstring t = \"text\"\n", "    system_service service = 10201, str1 = t, out = r\n",
     "\xE7\xB7\xA8\xE9\x9B\x86", SIGTERM},
    {"folder chooser", "", "string s = \"\"\nstring start = \"\"\nstring title = \"sigdir\"\n",
     "    system_service service = 21000, str1 = start, str2 = title, out = s\n", "sigdir", SIGTERM},
    {"error dialog", "", "", "    save_data file = \"a/b\"\n", "KAVREN Debug Info.", SIGTERM},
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

// A case's name as a test name: letters and digits, "_" for the rest.
std::string CaseName(const char* name)
{
    std::string n;
    for (const char* p = name; *p != '\0'; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

class CloseWhileModal : public ::testing::TestWithParam<ModalCase> {
protected:
    void SetUp() override
    {
        mRoot = MakeTempFolder("kvgui_close_");
        std::filesystem::create_directories(mRoot / "run");
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }
    bool Build(const ModalCase& c)
    {
        const std::filesystem::path source = mRoot / "src";
        std::filesystem::create_directories(source);
        std::ofstream(source / "project.kvp") << "title = \"sigtest\"\nwidth = 320\nheight = 240\nvisible = 1\n"
                                                 "sound = 0\n" << c.mProjectExtra;
        // The main window is on the screen (after the first frame) before
        // the modal opens.
        std::ofstream(source / "main.kvs") << c.mDeclarations << "*SYSTEM_START\n    wait frames = 3\n" << c.mModal
                                           << "    loop\n        wait frames = 1\n    endloop\n";
        std::vector<AsmDiagnostic> diags;
        const bool ok = BuildGameFolder(source.string(), (mRoot / "game").string(), GameBuildOptions(), diags);
        if (c.mClip) std::filesystem::copy_file(KAVREN_GUI_MPEG_CLIP, mRoot / "game" / "clip.mpg");
        for (const AsmDiagnostic& d : diags) std::fprintf(stderr, "%s\n", d.Format().c_str());
        return ok;
    }
    std::string CallLog() const
    {
        std::ifstream in(mRoot / "calls.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path mRoot;
};

TEST_P(CloseWhileModal, EndsPromptlyThroughTheUsualShutdown)
{
    const ModalCase& c = GetParam();
    const std::string binary = RuntimeBinary();
    if (binary.empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    XScreen screen;
    ASSERT_TRUE(screen.Open()) << "no display: run under xvfb-run";
    ASSERT_TRUE(Build(c));
    RuntimeProcess game;
    ASSERT_TRUE(game.Start(binary,
                           {"KAVREN_GAME_DIR=" + (mRoot / "game").string(), "KAVREN_CALL_LOG=" + (mRoot / "calls.log").string(),
                            "XDG_RUNTIME_DIR=" + (mRoot / "run").string(), "SDL_AUDIODRIVER=dummy"},
                           {"KAVREN_PLATFORM", "KAVREN_FRAMES"}));
    // However loaded the machine, the modal comes within a minute.
    ASSERT_TRUE(screen.WaitFor(c.mTitle, 60000)) << c.mName << " did not show";
    ASSERT_TRUE(game.Running());

    const int64_t ms = game.SignalAndTimeExit(c.mSignal, 5000);
    // The goal is a second; the bound leaves room for a loaded machine.
    ASSERT_GE(ms, 0) << c.mName << ": still running 5 s after the close";
    std::printf("[ figure ] %s: ended %lld ms after the close\n", c.mName, static_cast<long long>(ms));
    EXPECT_TRUE(game.ExitedNormally()) << "ended by the signal itself, not by the runtime";
    EXPECT_EQ(game.ExitCode(), 0);
    // The shutdown order ran to its movie step.
    EXPECT_NE(CallLog().find("Mci.SendString(close kvmcimovie)"), std::string::npos) << CallLog();
}

INSTANTIATE_TEST_SUITE_P(Modals, CloseWhileModal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModalCase>& info) { return CaseName(info.param.mName); });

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

class CloseBoxWhileModal : public ::testing::TestWithParam<CloseBoxCase> {
protected:
    void SetUp() override { mRoot = MakeTempFolder("kvgui_closebox_"); }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }
    std::filesystem::path mRoot;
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
    const std::filesystem::path source = mRoot / "src";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(mRoot / "run");
    std::ofstream(source / "project.kvp") << "title = \"sigtest\"\nwidth = 320\nheight = 240\nvisible = 1\nsound = 0\n";
    // After the modal the game shows a box of its own: it went on.
    std::ofstream(source / "main.kvs") << "*SYSTEM_START\n    wait frames = 3\n" << c.mModal
                                       << "    wait frames = 10\n"
                                          "    message_box caption = \"goes on\", text = \"next\"\n"
                                          "    loop\n        wait frames = 1\n    endloop\n";
    std::vector<AsmDiagnostic> diags;
    ASSERT_TRUE(BuildGameFolder(source.string(), (mRoot / "game").string(), GameBuildOptions(), diags));
    RuntimeProcess game;
    ASSERT_TRUE(game.Start(binary,
                           {"KAVREN_GAME_DIR=" + (mRoot / "game").string(), "XDG_RUNTIME_DIR=" + (mRoot / "run").string(),
                            "SDL_AUDIODRIVER=dummy"},
                           {"KAVREN_PLATFORM", "KAVREN_FRAMES", "KAVREN_CALL_LOG"}));
    ASSERT_TRUE(screen.WaitFor(c.mTitle, 60000)) << c.mName << " did not show";
    const uint64_t main = screen.Find("sigtest");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(screen.AskToClose(main));
    // The user leaves the modal; the close request, sent before, has been
    // taken by then.
    if (c.mDismiss[0] == '\0') ASSERT_TRUE(screen.AskToClose(screen.Find(c.mTitle)));
    else ASSERT_EQ(std::system((std::string("xdotool ") + c.mDismiss + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(screen.WaitFor("goes on", 60000)) << c.mName << ": the game did not go on";
    EXPECT_TRUE(game.Running()) << c.mName;
    const int64_t ms = game.SignalAndTimeExit(SIGTERM, 5000);
    ASSERT_GE(ms, 0) << c.mName << ": still running 5 s after the signal";
    EXPECT_EQ(game.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modals, CloseBoxWhileModal, ::testing::ValuesIn(kCloseBoxCases),
                         [](const ::testing::TestParamInfo<CloseBoxCase>& info) { return CaseName(info.param.mName); });

}  // namespace
