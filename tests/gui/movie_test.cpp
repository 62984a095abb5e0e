// Movies on a real (virtual) display: an MPEG clip plays over the main
// window through GStreamer and goes at its end, the sample game's Theora
// clip shows in its layer, and its M key plays its MPEG clip.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_fixture.h"
#include "gui/no_sound_device.h"
#include "gui/pulse_server.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "media/mpeg.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/movie.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "shell/entry.h"
#include "shell/frame.h"
#include "support/frame_watch.h"
#include "windows/window_calls.h"

namespace {

struct Capture {
    std::vector<uint8_t> mPixels;
    int32_t mW = 0, mH = 0;
    uint32_t At(int32_t x, int32_t y) const
    {
        const uint8_t* p = &mPixels[(static_cast<size_t>(y) * mW + x) * 4];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    // Pixels of a rectangle that are not the colour.
    int32_t CountOther(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) const
    {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) n += At(x, y) != colour ? 1 : 0;
        return n;
    }
};

Capture Grab(PlatWnd hwnd)
{
    Capture c;
    PlatTestCaptureWindow(hwnd, c.mPixels, &c.mW, &c.mH);
    return c;
}

class GuiMovieTest : public GtkBackendTest {};

// The engine's main window of 320 x 240, shown with the title.
void ShowMainWindow(const char* title, const char* className, GameWindow** out)
{
    ASSERT_EQ(CreateGameWindows(), 0);
    GameWindow* main = g_apWindows[0];
    main->mGameWidth = 320;
    main->mGameHeight = 240;
    InitGameWindow(main, title);
    ASSERT_EQ(CreateEngineWindow(main, 1, SW_SHOWNORMAL, className, title), 1);
    PlatShowWindow(main->mHwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([title] { return PlatTestFindToplevel(title); }));
    *out = main;
}

// Runs the sample game of the build folder in this process, driven by drive()
// on a second thread, until it ends.
void RunSampleGame(const std::function<void()>& drive)
{
    setenv("KAVREN_GAME_DIR", KAVREN_SAMPLE_GAME_DIR, 1);
    ResetShellState();
    std::thread driver(drive);
    std::string argv0 = "kavren";
    char* argv[] = {argv0.data(), nullptr};
    KavrenMain(1, argv);
    driver.join();
    ResetShellState();
    unsetenv("KAVREN_GAME_DIR");
}

// The game's frame of the clip test: green, presented again whenever the
// window is to be painted (the window shows no layer set of the engine's,
// which the engine would paint black).
constexpr uint32_t kGreen = 0x00C040u;
std::vector<uint8_t> g_aGreenFrame;
PlatWndProc g_pfnMovieWindowProc = nullptr;

bool PresentGreen(PlatWnd hwnd)
{
    return PlatPresentImage(hwnd, g_aGreenFrame.data(), 320, 240, 320 * 4, 0, 0, 320, 240);
}

int64_t GreenPaintProc(PlatWnd hwnd, uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == WM_PAINT) {
        PresentGreen(hwnd);
        return 0;
    }
    return g_pfnMovieWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(GuiMovieTest, AnMpegClipPlaysOverTheMainWindowUntilItsEnd)
{
    GameWindow* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow("kvgui movie", "kvgui:movie", &main));
    g_aGreenFrame.assign(320 * 240 * 4, 0);
    for (size_t i = 0; i < g_aGreenFrame.size(); i += 4) {
        g_aGreenFrame[i] = 0x40;
        g_aGreenFrame[i + 1] = 0xC0;
        g_aGreenFrame[i + 2] = 0x00;
    }
    g_pfnMovieWindowProc = PlatSetWindowProc(main->mHwnd, GreenPaintProc);
    ASSERT_TRUE(PresentGreen(main->mHwnd));
    ASSERT_TRUE(PumpUntil([&] { return Grab(main->mHwnd).CountOther(0, 0, 320, 240, kGreen) == 0; }));

    char16_t path[kMpegWidePathUnits] = {};
    ASSERT_GT(PlatSjisToUtf16(PlatToEnginePath(KAVREN_GUI_MPEG_CLIP).c_str(), path, kMpegWidePathUnits), 0);
    ASSERT_EQ(DShowOpenAndPlay(main->mHwnd, path, 80, 60, 160, 120, 256), 0);
    g_bMpegPlaying = 1;
    EXPECT_FALSE(FrameDrawAllowed());
    // The clip's picture (colour bars) fills its rectangle; the game's frame
    // stays around it.
    ASSERT_TRUE(PumpUntil(
        [&] {
            const Capture c = Grab(main->mHwnd);
            return c.CountOther(90, 70, 230, 170, kGreen) > 140 * 100 / 2;
        }));
    const Capture during = Grab(main->mHwnd);
    EXPECT_EQ(during.CountOther(0, 0, 320, 50, kGreen), 0);
    EXPECT_EQ(during.CountOther(0, 190, 320, 240, kGreen), 0);
    EXPECT_EQ(during.CountOther(0, 0, 70, 240, kGreen), 0);
    EXPECT_EQ(during.CountOther(250, 0, 320, 240, kGreen), 0);
    // The sink shows its picture only in the clip's rectangle, never in a
    // window of its own (which would cover other windows on the screen).
    EXPECT_FALSE(PlatTestFindToplevel("Gtk+ Cairo renderer"));
    // At its end the graph goes, the game draws again and its frame shows
    // where the clip was.
    ASSERT_TRUE(PumpUntil([] { return g_bMpegPlaying == 0; }));
    EXPECT_EQ(g_pMpegGraph, nullptr);
    EXPECT_TRUE(FrameDrawAllowed());
    ASSERT_TRUE(PresentGreen(main->mHwnd));
    EXPECT_TRUE(PumpUntil([&] { return Grab(main->mHwnd).CountOther(0, 0, 320, 240, kGreen) == 0; }));
    main->mCloseMode = 3;
    PlatDestroyWindow(main->mHwnd);
}

// With nowhere to send sound the clip's sound goes to a discarding sink
// without GStreamer's automatic sink probing ALSA and OpenAL, which would
// print their complaints on standard error; the clip still plays to its end.
TEST_F(GuiMovieTest, AnMpegClipWithNowhereToSendSoundPrintsNothing)
{
    const NoSoundServer none;
    ASSERT_FALSE(none.Root().empty());
    GameWindow* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow("kvgui quiet movie", "kvgui:quiet", &main));
    char16_t path[kMpegWidePathUnits] = {};
    ASSERT_GT(PlatSjisToUtf16(PlatToEnginePath(KAVREN_GUI_MPEG_CLIP).c_str(), path, kMpegWidePathUnits), 0);
    int32_t opened = -1;
    bool ended = false;
    const std::string printed = StandardErrorOf(none.Root(), [&] {
        opened = DShowOpenAndPlay(main->mHwnd, path, 80, 60, 160, 120, 256);
        if (opened != 0) return;
        g_bMpegPlaying = 1;
        ended = PumpUntil([] { return g_bMpegPlaying == 0; }, 20000);
    });
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(printed, "");
    main->mCloseMode = 3;
    PlatDestroyWindow(main->mHwnd);
}

// The sample game run in this process: its Theora clip, played on the T key
// (after the two allocation boxes, answered from another thread), shows in
// the layer at (480, 152), clear of the text box, and moves on from frame to
// frame.
TEST_F(GuiMovieTest, TheSampleGamesTheoraLayerIsOnScreen)
{
    // The layer's place in the sample's 640 x 480 window.
    constexpr int32_t kLeft = 480, kTop = 152, kRight = kLeft + 160, kBottom = kTop + 120;
    std::atomic<int> boxes{0};
    Capture first, later;
    RunSampleGame([&] {
        // Each stage has its own limit from when the one before it ended.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        auto pressBoxes = [&] {
            if (PlatTestPressDialogButton(IDOK)) ++boxes;
        };
        // The clip plays on its key once the window is up.
        bool keyed = false;
        while (!keyed && std::chrono::steady_clock::now() < end) {
            keyed = g_apWindows[0] != nullptr && PlatIsWindowVisible(g_apWindows[0]->mHwnd) &&
                    PlatTestKey(g_apWindows[0]->mHwnd, "t");
            if (!keyed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while (boxes < 2 && std::chrono::steady_clock::now() < end) {
            pressBoxes();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The layer shows the clip: not the black of its image.
        auto layerShows = [&](Capture& c) {
            const PlatWnd hwnd = g_apWindows[0] != nullptr ? g_apWindows[0]->mHwnd : kNullWnd;
            c = Capture();
            return hwnd != kNullWnd && PlatTestCaptureWindow(hwnd, c.mPixels, &c.mW, &c.mH) && c.mW >= kRight &&
                   c.mH >= kBottom && c.CountOther(kLeft, kTop + 24, kRight, kBottom, 0x000000u) > 160 * 90 / 2;
        };
        while (!layerShows(first) && std::chrono::steady_clock::now() < end) {
            pressBoxes();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Wait for the stripe to tell another frame. On a machine so slow
        // that the clip ended before the first look, T plays it again.
        auto stripeMoved = [&] {
            for (int32_t x = kLeft; x < kRight; ++x)
                if (first.At(x, kTop + 4) != later.At(x, kTop + 4)) return true;
            return false;
        };
        bool replayed = false;
        while (std::chrono::steady_clock::now() < end) {
            pressBoxes();
            if (layerShows(later) && stripeMoved()) break;
            if (!replayed && g_apWindows[0] != nullptr &&
                std::chrono::steady_clock::now() > end - std::chrono::seconds(40)) {
                replayed = PlatTestKey(g_apWindows[0]->mHwnd, "t");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        RequestOutsideClose();
    });
    EXPECT_GE(boxes.load(), 2);
    ASSERT_GE(first.mW, kRight);
    ASSERT_GE(later.mW, kRight);
    EXPECT_GT(first.CountOther(kLeft, kTop + 24, kRight, kBottom, 0x000000u), 160 * 96 / 2);
    // The stripe at the top of the clip tells another frame a moment later.
    bool moved = false;
    for (int32_t x = kLeft; x < kRight && !moved; ++x) moved = first.At(x, kTop + 4) != later.At(x, kTop + 4);
    EXPECT_TRUE(moved);
}


// The sample game's M key: its MPEG clip plays over the middle of the window
// (game 160, 120, 320 x 240) while the game stops drawing, and at the clip's
// end the graph goes and the game's picture is back in that rectangle.
TEST_F(GuiMovieTest, TheSampleGamesMpegClipPlaysOnItsKey)
{
    constexpr int32_t kLeft = 160, kTop = 120, kRight = kLeft + 320, kBottom = kTop + 240;
    struct Seen {
        Capture mBefore, mDuring, mLater, mAfter;
        bool mLaterValid = false, mStarted = false, mEnded = false, mGraphGone = false;
        bool mDrawBlocked = false;
    } seen;
    RunSampleGame([&] {
        // Each stage has its own limit from when the one before it ended.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        auto late = [&] { return std::chrono::steady_clock::now() > end; };
        auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
        // The window record is looked at once a frame has run (it was made before).
        auto hwnd = [] { return FramesRun() > 0 ? g_apWindows[0]->mHwnd : kNullWnd; };
        auto grab = [&](Capture& c) {
            c = Capture();
            return hwnd() != kNullWnd && PlatTestCaptureWindow(hwnd(), c.mPixels, &c.mW, &c.mH) && c.mW >= kRight &&
                   c.mH >= kBottom;
        };
        // The game shows (its Theora clip waits for its key).
        while ((hwnd() == kNullWnd || !PlatIsWindowVisible(hwnd())) && !late()) pause();
        end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        const int64_t shown = FramesRun() + 10;
        while (FramesRun() < shown && !late()) pause();
        grab(seen.mBefore);
        // The frame thread's state, read between two frames.
        auto playing = [] { return ReadOnEngine([] { return int64_t(g_bMpegPlaying); }, 0) != 0; };
        // M (once more after a long while, should the desktop lose a press:
        // a second play would restart the clip).
        for (int tries = 0; !playing() && tries < 2 && !late(); ++tries) {
            PlatTestKey(hwnd(), "m");
            for (int i = 0; i < 200 && !playing(); ++i) pause();
        }
        seen.mStarted = playing();
        seen.mDrawBlocked = ReadOnEngine([] { return int64_t(FrameDrawAllowed() ? 1 : 0); }, 1) == 0;
        // The clip's colour bars cover most of its rectangle.
        auto differs = [&](const Capture& a, const Capture& b) {
            int32_t n = 0;
            for (int32_t y = kTop; y < kBottom; ++y)
                for (int32_t x = kLeft; x < kRight; ++x) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
            return n;
        };
        while (seen.mStarted && !late()) {
            if (grab(seen.mDuring) && seen.mBefore.mW >= kRight && differs(seen.mBefore, seen.mDuring) > 320 * 240 / 2)
                break;
            pause();
        }
        // A moment later the game has drawn nothing anywhere (looked at only
        // while the clip still plays before and after the look).
        for (int i = 0; i < 4; ++i) pause();
        seen.mLaterValid = playing() && grab(seen.mLater) && playing();
        if (!seen.mLaterValid) seen.mLater = Capture();
        while (playing() && !late()) pause();
        seen.mEnded = !playing();
        seen.mGraphGone = ReadOnEngine([] { return int64_t(g_pMpegGraph == nullptr ? 1 : 0); }, 0) == 1;
        // The game draws again: its picture replaces the clip's last one.
        while (!late()) {
            if (grab(seen.mAfter) && differs(seen.mDuring, seen.mAfter) > 320 * 240 / 2) break;
            pause();
        }
        RequestOutsideClose();
    });
    EXPECT_TRUE(seen.mStarted);
    EXPECT_TRUE(seen.mDrawBlocked);
    ASSERT_GE(seen.mBefore.mW, kRight);
    ASSERT_GE(seen.mDuring.mW, kRight);
    ASSERT_GE(seen.mAfter.mW, kRight);
    int32_t covered = 0, gone = 0, outside = 0;
    for (int32_t y = kTop; y < kBottom; ++y) {
        for (int32_t x = kLeft; x < kRight; ++x) {
            covered += seen.mBefore.At(x, y) != seen.mDuring.At(x, y) ? 1 : 0;
            gone += seen.mDuring.At(x, y) != seen.mAfter.At(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(covered, 320 * 240 / 2);
    EXPECT_GT(gone, 320 * 240 / 2);
    // While the clip plays the game draws nothing: the window outside the
    // clip keeps its picture.
    if (!seen.mLaterValid) std::printf("the clip ended before the second look (a slow machine)\n");
    ASSERT_EQ(seen.mLater.mW, seen.mLaterValid ? seen.mDuring.mW : 0);
    ASSERT_EQ(seen.mLater.mH, seen.mLaterValid ? seen.mDuring.mH : 0);
    for (int32_t y = 0; y < seen.mLater.mH; ++y)
        for (int32_t x = 0; x < seen.mDuring.mW; ++x)
            if (x < kLeft || x >= kRight || y < kTop || y >= kBottom)
                outside += seen.mDuring.At(x, y) != seen.mLater.At(x, y) ? 1 : 0;
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(seen.mEnded);
    EXPECT_TRUE(seen.mGraphGone);
}

int32_t ThreadCount()
{
    int32_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// The desktop's sound server went away (its socket stays, as when it is
// restarted): a clip with a sound track plays on a sink that discards its
// sound, and once it is closed the threads of the sinks that failed to open
// are gone with it: the process holds no more threads after each clip than
// after the first.
TEST_F(GuiMovieTest, AClipPlayedWhileTheSoundServerIsDownLeavesNoThreadsBehind)
{
    OwnPulseServer server;
    if (!server.Available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
    if (!server.Start()) GTEST_SKIP() << "no PulseAudio server could be started here";
    server.Kill();
    GameWindow* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowMainWindow("kvgui movie threads", "kvgui:threads", &main));
    char16_t path[kMpegWidePathUnits] = {};
    const std::string clip = std::string(KAVREN_SAMPLE_GAME_DIR) + "/movies/clip.mpg";
    ASSERT_GT(PlatSjisToUtf16(PlatToEnginePath(clip.c_str()).c_str(), path, kMpegWidePathUnits), 0);
    // Each clip plays to its end (four seconds); the threads of the first
    // play that stay are the ones GStreamer keeps for good.
    int32_t afterFirst = 0;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DShowOpenAndPlay(main->mHwnd, path, 0, 0, 160, 120, 256), 0);
        g_bMpegPlaying = 1;
        ASSERT_TRUE(PumpUntil([] { return g_bMpegPlaying == 0; }, 20000));
        if (round == 0) {
            afterFirst = ThreadCount();
            continue;
        }
        EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= afterFirst; })) << ThreadCount() << " > " << afterFirst;
    }
    main->mCloseMode = 3;
    PlatDestroyWindow(main->mHwnd);
}

// The sample's MPEG clip is an MPEG-1 program stream with a sound track, so
// its M key shows movie sound: packets of the first MPEG audio stream (0xC0)
// stand between those of its video stream (0xE0).
TEST(SampleMpegClip, CarriesASoundTrack)
{
    std::ifstream in(std::string(KAVREN_SAMPLE_GAME_DIR) + "/movies/clip.mpg", std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(d.size(), 5u);
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(d[1], 0x00);
    EXPECT_EQ(d[2], 0x01);
    EXPECT_EQ(d[3], 0xBA);
    EXPECT_EQ(d[4] >> 4, 0x2);  // MPEG-1
    int audio = 0, video = 0;
    for (size_t i = 0; i + 3 < d.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        audio += d[i + 3] == 0xC0 ? 1 : 0;
        video += d[i + 3] == 0xE0 ? 1 : 0;
    }
    EXPECT_GT(audio, 10);
    EXPECT_GT(video, 10);
}

}  // namespace
