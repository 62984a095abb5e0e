// A popup menu that a script asks for on a right click, on the (virtual)
// display: it comes at the pointer, the keyboard chooses in it, and the
// toolkit has the click that asked for it (it complains on standard error
// when a popup has no such event).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gui/desktop_drive.h"
#include "gui/game_gui.h"
#include "include/engine_state.h"
#include "include/script_variable.h"
#include "platform/menus.h"
#include "platform/test_controls.h"
#include "support/file_text.h"

namespace {

// Standard error of the process goes into a file while one of these lives.
class StderrToFile {
public:
    explicit StderrToFile(const std::filesystem::path& file)
    {
        std::fflush(stderr);
        mSaved = dup(2);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        if (mSaved >= 0) {
            dup2(mSaved, 2);
            close(mSaved);
        }
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int mSaved = -1;
};

class PopupMenuGui : public GameGuiTest {
protected:
    void SetUp() override
    {
        GameGuiTest::SetUp();
        if (!XdoInstalled()) GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(BuildScriptGame("title = \"KAVREN サンプル\"\nwidth = 320\nheight = 240\nvisible = 1\nsound = 0\n",
                                    "int chosen = 0\n"
                                    "*SYSTEM_START\n"
                                    "    menu_item path = \"pop/\", caption = \"pop\", order = 1\n"
                                    "    menu_item path = \"pop/a\", caption = \"A\", order = 1, command_id = 301\n"
                                    "    menu_item path = \"pop/b\", caption = \"B\", order = 2, command_id = 302\n"
                                    "    loop\n"
                                    "        if sys_key_hold_2 == 1\n"
                                    "            menu_popup path = \"pop/\", show = 1\n"
                                    "        endif\n"
                                    "        if sys_menu_command != 0\n"
                                    "            chosen = sys_menu_command\n"
                                    "            sys_menu_command = 0\n"
                                    "        endif\n"
                                    "        wait frames = 1\n"
                                    "    endloop\n"));
    }
};

}  // namespace

TEST_F(PopupMenuGui, ARightClickOpensTheScriptsPopupForThatClick)
{
    const std::filesystem::path log = mWatch / "stderr.txt";
    bool shown = false, done = false;
    int64_t chosen = 0;
    int32_t rc = -1;
    {
        StderrToFile capture(log);
        rc = RunDriven([&] {
            if (!WaitMainWindowShown()) {
                g_bQuitRequested = 1;
                return;
            }
            WaitFrames(5);
            int32_t x = 160, y = 120;
            PlatClientToScreen(g_apWindows[0]->mHwnd, &x, &y);
            Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
            shown = WaitFor([] { return PlatTestMenuShown(); }, 10000);
            SaveScreenshot("popup_menu.png");
            Xdo("key Down Down Return");
            WaitFor([&] { return (chosen = GetVarInt(1000, 0)) != 0; }, 10000);
            done = CloseSampleWindow();
        });
    }
    const std::string err = ReadFileText(log);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(done);
    EXPECT_TRUE(shown);
    EXPECT_EQ(chosen, 302);
    EXPECT_EQ(err.find("no trigger event"), std::string::npos) << err;
}
