// The sample game with the test E-mote runtime on a real (virtual) display:
// the GPU band of the main window (the texture background, the Add ring and
// the puppet; the turning, ruled and fading sprites move from frame to frame
// and are left out) shows the very colours of a headless run with the runtime.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "asm/game_builder.h"
#include "gui/gui_fixture.h"
#include "images/image_files.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "media/media_calls.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/headless.h"
#include "platform/gpu_controls.h"
#include "platform/library.h"
#include "platform/test_controls.h"
#include "shell/entry.h"

namespace {

const std::filesystem::path kSample = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "samples" / "game";

std::filesystem::path TempDir(const char* tag)
{
    std::string t = (std::filesystem::temp_directory_path() / (std::string("kvgpugui_") + tag + "_XXXXXX")).string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    return mkdtemp(buf.data());
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The band's pixels that do not move: rows 332 to 467, without the columns
// of the three moving sprites (and a margin for the turning one's corners).
bool StaticBandPixel(int32_t x, int32_t y)
{
    if (y < 332 || y >= 468 || x < 16 || x >= 624) return false;
    if (y >= 330 && y < 470 && x >= 20 && x < 416) return false;
    return true;
}

class GpuSampleGui : public GtkBackendTest {
protected:
    void SetUp() override
    {
        GtkBackendTest::SetUp();
        static const std::filesystem::path xdgRuntime = TempDir("run");
        setenv("XDG_RUNTIME_DIR", xdgRuntime.c_str(), 1);
        mGame = TempDir("game");
        mWatch = TempDir("watch");
        mRuntime = TempDir("libs");
        GameBuildOptions options;
        std::vector<AsmDiagnostic> diags;
        ASSERT_TRUE(BuildGameFolder(kSample.string(), mGame.string(), options, diags));
        setenv("KAVREN_GAME_DIR", mGame.c_str(), 1);
        // The companions and the test E-mote runtime in one folder.
        const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path();
        for (const std::filesystem::path& dir : {bin, bin / ".." / "emote_runtime"})
            for (const auto& e : std::filesystem::directory_iterator(dir))
                if (e.path().extension() == ".so")
                    std::filesystem::create_symlink(std::filesystem::canonical(e.path()), mRuntime / e.path().filename());
        ResetShellState();
    }
    void TearDown() override
    {
        ResetShellState();
        unsetenv("KAVREN_GAME_DIR");
        std::error_code ec;
        for (const std::filesystem::path& p : {mGame, mWatch, mRuntime}) std::filesystem::remove_all(p, ec);
        GtkBackendTest::TearDown();
    }
    int32_t Run()
    {
        PlatSetLibraryDir(mRuntime.c_str());
        char arg0[] = "kavren";
        char* argv[] = {arg0, nullptr};
        return KavrenMain(1, argv);
    }
    // A headless run with the runtime: the main window's picture after 20 paints.
    bool HeadlessPicture(RgbaImage* out)
    {
        PlatShutdown();
        setenv("KAVREN_PLATFORM", "headless", 1);
        setenv("KAVREN_FRAMES", mWatch.c_str(), 1);
        setenv("KAVREN_FRAMES_EVERY", "20", 1);
        PlatInit("kavren");
        PlatUseVirtualClock(true, 1000);
        std::thread closer([] {
            WaitFor([] { return g_llFrameCount >= 40; }, 60000);
            PlatPostMessage(g_apWindows[0]->mHwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // the box answers Yes
        });
        const int32_t rc = Run();
        closer.join();
        const bool gpu = rc == 0 && PlatGpuGetCounters().mDevicesMade == 1;
        PlatShutdown();
        unsetenv("KAVREN_FRAMES");
        unsetenv("KAVREN_FRAMES_EVERY");
        unsetenv("KAVREN_PLATFORM");
        ResetShellState();
        if (PlatInit("test_gui") != PlatBackend::Gtk || !gpu) return false;
        std::ifstream in(mWatch / "w0-000020.png", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        return ReadPictureFile(bytes, out, &error);
    }
    std::filesystem::path mGame, mWatch, mRuntime;
};

}  // namespace

TEST_F(GpuSampleGui, TheGpuBandShowsTheHeadlessRunsColours)
{
    PlatGpuResetControls();
    RgbaImage reference;
    ASSERT_TRUE(HeadlessPicture(&reference));
    ASSERT_EQ(reference.mWidth, 640);
    // The puppet: a marker in its colour about (590.5, 399.5).
    EXPECT_NE(reference.mPixels[400 * 640 + 590] & 0xFFFFFF, reference.mPixels[400 * 640 + 570] & 0xFFFFFF);

    std::vector<uint8_t> shot;
    int32_t w = 0, h = 0;
    bool gpu = false;
    std::thread driver([&] {
        if (!WaitFor([] { return g_apWindows[0] != nullptr && PlatIsWindowVisible(g_apWindows[0]->mHwnd); }, 20000))
            return;
        const int64_t until = g_llFrameCount + 20;
        WaitFor([&] { return g_llFrameCount >= until; }, 20000);
        gpu = g_bEmoteEnabled != 0 && g_bGpuDrawing != 0;
        PlatTestCaptureWindow(g_apWindows[0]->mHwnd, shot, &w, &h);
        PlatTestCloseToplevel("KAVREN サンプル");
        WaitFor([] { return PlatTestPressDialogButton(IDYES); }, 10000);
    });
    EXPECT_EQ(Run(), 0);
    driver.join();
    EXPECT_TRUE(gpu);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    int64_t compared = 0, differ = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            if (!StaticBandPixel(x, y)) continue;
            const uint32_t p = reference.mPixels[y * 640 + x];
            const uint8_t* q = &shot[(static_cast<size_t>(y) * 640 + x) * 4];
            ++compared;
            if (q[0] != (p & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != ((p >> 16) & 0xFF)) ++differ;
        }
    EXPECT_GT(compared, 20000);
    EXPECT_EQ(differ, 0);
}
