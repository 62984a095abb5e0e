// The sample game built into a folder of the test's own, run in this process
// on the gtk back end (Run) or headless on the virtual clock (HeadlessPicture),
// with the helpers the sample's GUI tests share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "asm/game_builder.h"
#include "gui/gui_fixture.h"
#include "images/image_files.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/headless.h"
#include "shell/entry.h"

inline const std::filesystem::path kSample =
    std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "samples" / "game";

inline std::filesystem::path TempDir(const char* tag)
{
    std::string t = (std::filesystem::temp_directory_path() / (std::string("kvgui_") + tag + "_XXXXXX")).string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    return mkdtemp(buf.data());
}

inline bool WaitFor(const std::function<bool()>& done, int ms)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline int64_t Frames() { return g_llFrameCount; }

inline bool WaitFrames(int64_t n)
{
    const int64_t until = Frames() + n;
    return WaitFor([&] { return Frames() >= until; }, 20000);
}

class SampleGameFixture : public GtkBackendTest {
protected:
    void SetUp() override
    {
        GtkBackendTest::SetUp();
        static const std::filesystem::path runtime = TempDir("run");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        mGame = TempDir("game");
        mWatch = TempDir("watch");
        GameBuildOptions options;
        std::vector<AsmDiagnostic> diags;
        ASSERT_TRUE(BuildGameFolder(kSample.string(), mGame.string(), options, diags));
        setenv("KAVREN_GAME_DIR", mGame.c_str(), 1);
        ResetShellState();
    }
    void TearDown() override
    {
        ResetShellState();
        unsetenv("KAVREN_GAME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(mGame, ec);
        std::filesystem::remove_all(mWatch, ec);
        GtkBackendTest::TearDown();
    }
    // What a run needs beyond the game folder (each run of the test).
    virtual void BeforeRun() {}
    int32_t Run()
    {
        BeforeRun();
        char arg0[] = "kavren";
        char* argv[] = {arg0, nullptr};
        return KavrenMain(1, argv);
    }
    // A headless run of the sample: its main window's picture after 20
    // paints. runOk receives whether the run ended well.
    bool HeadlessPicture(RgbaImage* out, bool* runOk = nullptr)
    {
        PlatShutdown();
        setenv("KAVREN_PLATFORM", "headless", 1);
        setenv("KAVREN_FRAMES", mWatch.c_str(), 1);
        setenv("KAVREN_FRAMES_EVERY", "20", 1);
        PlatInit("kavren");
        PlatUseVirtualClock(true, 1000);
        std::thread closer([] {
            WaitFor([] { return Frames() >= 40; }, 60000);
            PlatPostMessage(g_apWindows[0]->mHwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // the box answers Yes
        });
        const int32_t rc = Run();
        closer.join();
        if (runOk != nullptr) *runOk = AfterHeadlessRun(rc);
        PlatShutdown();
        unsetenv("KAVREN_FRAMES");
        unsetenv("KAVREN_FRAMES_EVERY");
        unsetenv("KAVREN_PLATFORM");
        ResetShellState();
        if (PlatInit("test_gui") != PlatBackend::Gtk || rc != 0) return false;
        std::ifstream in(mWatch / "w0-000020.png", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        return ReadPictureFile(bytes, out, &error);
    }
    // Looks at the headless run before the back end goes (rc: its result).
    virtual bool AfterHeadlessRun(int32_t rc) { return rc == 0; }

    std::filesystem::path mGame, mWatch;
};
