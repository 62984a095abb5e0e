// A game started headless as start-up starts it, then driven pass by pass:
// the input snapshot, one frame and the window messages, as the main loop
// runs them. Variables are read by id (1000 and on, in declaration order).
#pragma once

#include <string>

#include "include/game_window.h"
#include "include/script_variable.h"
#include "platform/desktop.h"
#include "platform/test_controls.h"
#include "shell/entry.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/shell_fixture.h"
#include "shell/startup.h"
#include "windows/screen_modes.h"
#include "windows/window_calls.h"

class EngineRun : public ShellTest {
protected:
    static constexpr const char kProject640[] = "width = 640\nheight = 480\nvisible = 1\n";

    void SetUp() override
    {
        // The devices start afresh: no key, cursor count or joystick of an earlier test.
        PlatShutdown();
        PlatInit("kavren");
        ShellTest::SetUp();
    }

    // Builds the game and starts it; false when start-up failed.
    bool Start(const std::string& script, const std::string& project = kProject640)
    {
        if (!WriteGame(script, project)) return false;
        InitPaths();
        PlatSetCurrentDirectory(g_szGameDir);
        if (PlatTakeNamedLock(g_szInstanceKey, &g_ahLockMutex[1]) != PlatNamedLockResult::Taken) return false;
        g_csEngine = PlatCreateLock();
        mStarted = true;
        return StartEngine() == 0;
    }
    void TearDown() override
    {
        if (mStarted) {
            ShutdownEngine();
            PlatCloseInstanceChannel();
            PlatDeleteLock(g_csEngine);
            g_csEngine = nullptr;
        }
        PlatTestSetMonitors({});
        ShellTest::TearDown();
    }
    // Serves every waiting message; false once WM_QUIT came (its code kept).
    bool Pump()
    {
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
            if (m.mMessage == WM_QUIT) {
                mQuit = true;
                mExitCode = static_cast<int32_t>(m.mWParam);
                return false;
            }
            PlatTranslateMessage(&m);
            PlatDispatchMessage(&m);
        }
        return true;
    }
    // Main-loop passes: the input snapshot, a frame, the messages.
    void Passes(int32_t n)
    {
        for (int32_t i = 0; i < n && !mQuit; ++i) {
            SnapshotInput();
            if (RunFrame() != 0) RequestQuit();
            Pump();
        }
    }
    static int64_t Var(int32_t n, int64_t element = 0) { return GetVarInt(1000 + n, element); }
    static GameWindow* Window(int32_t i) { return g_apWindows[i]; }
    static PlatWnd Hwnd(int32_t i) { return g_apWindows[i] != nullptr ? g_apWindows[i]->mHwnd : kNullWnd; }

    bool mStarted = false;
    bool mQuit = false;
    int32_t mExitCode = -1;
};
