// The fixture of the GUI tests: the gtk back end started for each test on the
// (virtual) display and shut down after it; a warning or critical of the
// toolkit meanwhile fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>

#include "gui/toolkit_log.h"
#include "platform/platform.h"
#include "support/wait_until.h"

// Pumps the main thread's messages until done() or the time runs out.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kEventWaitMs)
{
    // The pause is the platform's: on the main thread it serves the calls
    // that other threads hand to it.
    return WaitUntil([&] {
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
            PlatTranslateMessage(&m);
            PlatDispatchMessage(&m);
        }
        if (done()) return true;
        PlatSleep(5);
        return false;
    }, timeoutMs, 0);
}

inline std::string ShotPath(const char* name)
{
    const char* dir = std::getenv("KAVREN_GUI_SHOTS");
    std::string d = dir != nullptr ? dir : ".";
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return d + "/" + name;
}

// Screenshot of the whole display (for people to look at; the checks read
// pixels back through the toolkit).
inline void SaveScreenshot(const char* name)
{
    std::string cmd = "import -window root '" + ShotPath(name) + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
    }
}

class GtkBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("KAVREN_PLATFORM");
        // Simulated input reaches the toolkit only as core X events (without
        // XInput 2); the toolkit reads this once, at its first start in the
        // process, so every GUI test sets it whichever runs first.
        setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
        WatchToolkitLog();
        mToolkitLogMark = ToolkitLogCount();
        ASSERT_EQ(PlatInit("test_gui"), PlatBackend::Gtk) << "no display: run under xvfb-run";
    }
    void TearDown() override
    {
        PlatShutdown();
        // The toolkit warned of nothing while the test ran.
        for (const std::string& line : ToolkitProblemsSince(mToolkitLogMark)) ADD_FAILURE() << line;
    }

private:
    size_t mToolkitLogMark = 0;
};
