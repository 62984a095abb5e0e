// A game run in this process on the real (virtual) display, on the main
// thread, while a second thread drives it as a user would; and the same game
// run headless for a reference picture.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "support/frame_watch.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

inline std::filesystem::path GuiTempDir(const char* tag)
{
    return MakeTempFolder(std::string("kvgui_") + tag + "_");
}

inline bool WaitFor(const std::function<bool()>& done, int ms = kEventWaitMs)
{
    return WaitUntil(done, ms);
}

// Waits until the game has run n more frames.
inline bool WaitFrames(int64_t n)
{
    const int64_t until = FramesRun() + n;
    return WaitFor([&] { return FramesRun() >= until; });
}

// Waits until the game's main window shows. The window record is looked at
// only once a frame has run: it was made before.
inline bool WaitMainWindowShown()
{
    return WaitFor([] { return FramesRun() > 0 && PlatIsWindowVisible(g_apWindows[0]->mHwnd); });
}

// Closes the sample's window by its close box and answers Yes in the box that
// asks, which ends the run (false when no box came).
inline bool CloseSampleWindow()
{
    PlatTestCloseToplevel("KAVREN サンプル");
    return WaitFor([] { return PlatTestPressDialogButton(IDYES); });
}

class GameGuiTest : public GtkBackendTest {
protected:
    void SetUp() override
    {
        GtkBackendTest::SetUp();
        static const std::filesystem::path runtime = GuiTempDir("run");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        mGame = GuiTempDir("game");
        mWatch = GuiTempDir("watch");
        ResetShellState();
    }
    void TearDown() override
    {
        ResetShellState();
        unsetenv("KAVREN_GAME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(mGame, ec);
        std::filesystem::remove_all(mWatch, ec);
        if (!mOwnSource.empty()) std::filesystem::remove_all(mOwnSource, ec);
        GtkBackendTest::TearDown();
    }
    // A source folder of the test's own (made on first use), removed after it.
    const std::filesystem::path& SourceDir()
    {
        if (mOwnSource.empty()) mOwnSource = GuiTempDir("src");
        return mOwnSource;
    }
    // A game of one script file with these project settings, built into the
    // game folder that the runs start.
    bool BuildScriptGame(const std::string& project, const std::string& script)
    {
        std::ofstream(SourceDir() / "project.kvp") << project;
        std::ofstream(SourceDir() / "main.kvs") << script;
        return BuildGame(SourceDir());
    }
    // Assembles a source folder into the game folder that the runs start.
    bool BuildGame(const std::filesystem::path& source)
    {
        GameBuildOptions options;
        std::vector<AsmDiagnostic> diags;
        if (!BuildGameFolder(source.string(), mGame.string(), options, diags)) {
            for (const AsmDiagnostic& d : diags) ADD_FAILURE() << d.Format();
            return false;
        }
        setenv("KAVREN_GAME_DIR", mGame.c_str(), 1);
        return true;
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
    // Runs the game on this thread while drive() acts as the user on a
    // second one (and ends the run). The run's result.
    int32_t RunDriven(const std::function<void()>& drive)
    {
        std::thread driver(drive);
        const int32_t rc = Run();
        driver.join();
        return rc;
    }
    // A headless run of the game for that many frames, every n-th paint of
    // its main window kept (HeadlessPaint); the gtk back end is started again.
    // runOk receives what AfterHeadlessRun says of the run.
    bool RunHeadless(int64_t every, int64_t frames, bool* runOk = nullptr)
    {
        PlatShutdown();
        setenv("KAVREN_PLATFORM", "headless", 1);
        setenv("KAVREN_FRAMES", mWatch.c_str(), 1);
        setenv("KAVREN_FRAMES_EVERY", std::to_string(every).c_str(), 1);
        PlatInit("kavren");
        PlatUseVirtualClock(true, 1000);
        std::thread closer([frames] {
            WaitFor([frames] { return FramesRun() >= frames; }, 120000);
            PlatPostMessage(g_apWindows[0]->mHwnd, WM_SYSCOMMAND, SC_CLOSE, 0);   // the box answers Yes
        });
        const int32_t rc = Run();
        closer.join();
        if (runOk != nullptr) *runOk = AfterHeadlessRun(rc);
        PlatShutdown();
        unsetenv("KAVREN_FRAMES");
        unsetenv("KAVREN_FRAMES_EVERY");
        unsetenv("KAVREN_PLATFORM");
        ResetShellState();
        return PlatInit("test_gui") == PlatBackend::Gtk && rc == 0;
    }
    // Looks at the headless run before the back end goes (rc: its result).
    virtual bool AfterHeadlessRun(int32_t rc) { return rc == 0; }
    // The headless run's main window after paint n.
    bool HeadlessPaint(int64_t n, RgbaImage* out) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "w0-%06lld.png", static_cast<long long>(n));
        std::ifstream in(mWatch / name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        return !bytes.empty() && ReadPictureFile(bytes, out, &error);
    }
    // The headless run's main window after its last paint (a frame that
    // changes nothing paints nothing, so a still picture is the last paint).
    bool LastHeadlessPaint(RgbaImage* out) const
    {
        int64_t last = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(mWatch, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("w0-", 0) == 0) last = std::max<int64_t>(last, std::atoll(name.c_str() + 3));
        }
        return last > 0 && HeadlessPaint(last, out);
    }
    std::filesystem::path mGame, mWatch, mOwnSource;
};
