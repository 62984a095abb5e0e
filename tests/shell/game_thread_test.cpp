// Game-thread mode run whole, headless: the windows the game thread makes are
// painted by the main thread, and the main thread's handling of the MPEG
// movie (a resize while it plays, its end) never waits for the game thread
// while the game thread waits for it.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "images/image_files.h"
#include "include/game_window.h"
#include "platform/headless.h"
#include "platform/movie.h"
#include "platform/test_controls.h"
#include "shell_fixture.h"
#include "support/frame_watch.h"
#include "support/wait_until.h"

namespace {

using GameThreadRun = ShellTest;

// Sub window 1 shows a white set and moves every frame (sends from the game
// thread to a window of the main thread, up to the very end); from the sixth
// frame on (the windows have drawn) the MPEG movie plays over the 800 x 600
// main window at (100, 50), 400 x 300.
constexpr const char kMovieAndSubWindow[] =
    "int n = 0\n"
    "*SYSTEM_START\n"
    "    layer name = \":W1/\", width = 64, height = 48, order = 2\n"
    "    layer name = \":W1/white\", image = \"white\", order = 1\n"
    "    window index = 1, title = \"sub\", width = 64, height = 48, close_mode = 3, layer_set = \":W1/\"\n"
    "    wait frames = 5\n"
    "    mpeg_play file = \"movie.mpg\", x = 100, y = 50, width = 400, height = 300, play = 1\n"
    "    loop\n"
    "        n = 1 - n\n"
    "        window index = 1, x = 40 + n\n"
    "        wait frames = 1\n"
    "    endloop\n";

bool SubWindowShowsWhite(PlatWnd sub)
{
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    if (!PlatGetWindowFrame(sub, px, &w, &h) || w < 64 || h < 48) return false;
    const uint8_t* p = &px[(static_cast<size_t>(24) * w + 32) * 4];
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

}  // namespace

TEST_F(GameThreadRun, SubWindowPaintsAndTheMovieSurvivesAResizeAndItsEnd)
{
    ASSERT_TRUE(WriteGame(kMovieAndSubWindow, std::string(kDefaultProject) + "game_thread = 1\n"));
    WriteFile("movie.mpg", {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01});
    WriteFile("white.bmp", WriteBmp(64, 48, std::vector<uint32_t>(64 * 48, 0xFFFFFFFFu)));
    struct Seen {
        bool mSubPainted = false, mPlaying = false, mMoved = false, mEnded = false, mFramesAfter = false;
        PlatMovieState mAfterResize;
    } seen;
    std::thread driver([&] {
        const auto movie = [] {
            PlatMovieState s;
            return PlatGetMovieState(&s) ? s : PlatMovieState();
        };
        WaitUntil([] { return FramesRun() > 2; });
        const std::string subClass = std::string(g_szInstanceKey) + "_sub_1";
        seen.mSubPainted = WaitUntil([&] { return SubWindowShowsWhite(PlatFindWindow(subClass.c_str())); });
        seen.mPlaying = WaitUntil([&] { return movie().mRunning; });
        // The desktop makes the client area 400 x 300 while the movie plays:
        // the main thread moves the movie's window with the picture (x 0.5).
        PlatTestDesktopResize(g_apWindows[0]->mHwnd, 400, 300);
        seen.mMoved = WaitUntil([&] { return movie().mWidth == 200; });
        seen.mAfterResize = movie();
        // Its end: the main thread releases the graph and hides its window.
        seen.mEnded = WaitUntil([&] { return !movie().mOpen; });
        const int64_t frames = FramesRun();
        seen.mFramesAfter = WaitUntil([&] { return FramesRun() > frames + 3; });
        RequestOutsideClose();
    });
    EXPECT_EQ(RunEntry(), 0);
    driver.join();
    EXPECT_EQ(g_nGameThreadState.load(), 9);
    EXPECT_TRUE(seen.mSubPainted);
    EXPECT_TRUE(seen.mPlaying);
    EXPECT_TRUE(seen.mMoved);
    EXPECT_EQ(seen.mAfterResize.mX, 50);
    EXPECT_EQ(seen.mAfterResize.mY, 25);
    EXPECT_EQ(seen.mAfterResize.mHeight, 150);
    EXPECT_TRUE(seen.mEnded);
    EXPECT_TRUE(seen.mFramesAfter);
}
