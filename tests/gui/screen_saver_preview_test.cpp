// A screen-saver build started with "/p" and an X11 window's id draws its
// preview inside that window and ends when the window goes.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/toolkit_log.h"
#include "single/single_file_writer.h"
#include "support/file_text.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A 16 x 12 preview of one colour (B 0x10, G 0x80, R 0xF0), padded rows.
Bytes PreviewBmp()
{
    constexpr int32_t kW = 16, kH = 12;
    Bytes b(54 + kW * 3 * kH, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<uint32_t>(b.size()));
    put(10, 54);
    put(14, 40);
    put(18, kW);
    put(22, kH);
    b[26] = 1;
    b[28] = 24;
    for (size_t i = 54; i + 2 < b.size(); i += 3) {
        b[i] = 0x10;
        b[i + 1] = 0x80;
        b[i + 2] = 0xF0;
    }
    return b;
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes out(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

// The pixel at (x, y) of an X window as 0xRRGGBB, or -1.
int64_t PixelOf(Display* dpy, Window w, int x, int y)
{
    XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return -1;
    const int64_t p = static_cast<int64_t>(XGetPixel(img, 0, 0) & 0xFFFFFF);
    XDestroyImage(img);
    return p;
}

TEST(ScreenSaverPreview, DrawsInsideTheGivenWindowUntilItGoes)
{
    const char* bin = std::getenv("KAVREN_TEST_BIN");
    ASSERT_NE(bin, nullptr);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const int screen = DefaultScreen(dpy);
    const Window parent = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 10, 10, 80, 60, 0,
                                              BlackPixel(dpy, screen), WhitePixel(dpy, screen));
    XMapWindow(dpy, parent);
    XSync(dpy, False);

    // The runtime of this build as a screen saver.
    const fs::path dir = MakeTempFolder("kvsaver_");
    ASSERT_FALSE(dir.empty());
    Bytes preview, single;
    std::string error;
    ASSERT_TRUE(ConvertPreviewBitmap(PreviewBmp(), &preview, &error)) << error;
    const Bytes pack = {'K', 'P', 'F', 0};
    ASSERT_TRUE(BuildSingleFile(ReadAll(std::string(bin) + "/kavren"), pack, preview, &single, &error)) << error;
    const std::string exe = (dir / "saver").string();
    {
        std::ofstream out(exe, std::ios::binary);
        out.write(reinterpret_cast<const char*>(single.data()), static_cast<std::streamsize>(single.size()));
    }
    fs::permissions(exe, fs::perms::owner_all);

    std::string id = std::to_string(parent);
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("/p"), id.data(), nullptr};
    pid_t pid = 0;
    // Its standard error is looked at once it has ended.
    const std::string errFile = (dir / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // The preview appears at the window's top left (the child covers it).
    const bool drawn = WaitUntil([&] { return PixelOf(dpy, parent, 5, 5) == 0xF08010; }, kEventWaitMs, 50);
    EXPECT_TRUE(drawn);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);  // runs until the window goes

    XDestroyWindow(dpy, parent);
    XSync(dpy, False);
    pid_t done = 0;
    WaitUntil([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; }, kEventWaitMs, 50);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the preview did not end with its window";
    } else {
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    XCloseDisplay(dpy);
    const std::string err = ReadFileText(errFile);
    std::fputs(err.c_str(), stderr);
    for (const std::string& line : ToolkitProblemLines(err)) ADD_FAILURE() << line;
    fs::remove_all(dir);
}

}  // namespace
