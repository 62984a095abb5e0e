// Start-up end to end: small games assembled by the tools into the test's
// game folder and started headless, as main starts them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "asm/assembler.h"
#include "include/game_window.h"
#include "include/project_config.h"
#include "include/script_variable.h"
#include "objects/roots.h"
#include "pack/pack_writer.h"
#include "platform/headless_system.h"
#include "platform/input_method.h"
#include "shell/frame.h"
#include "shell/messages.h"
#include "shell/single_file.h"
#include "save/save_data.h"
#include "shell/startup.h"
#include "shell_fixture.h"
#include "support/frame_watch.h"
#include "windows/screen_modes.h"

namespace {

// Task "SYSTEM" must begin at its label, not at the first instruction.
constexpr const char kCountThenRelaunch[] =
    "int frames = 0\n"
    "*BEFORE\n"
    "    end_program\n"
    "*SYSTEM_START\n"
    "    loop 5\n"
    "        frames += 1\n"
    "        wait frames = 1\n"
    "    endloop\n"
    "    end_program relaunch = 1\n";

constexpr const char kEndAtOnce[] =
    "*SYSTEM_START\n"
    "    end_program\n";

}  // namespace

using Start = ShellTest;

TEST_F(Start, SystemTaskRunsFromItsLabelFrameByFrameAndEndsWithRelaunch)
{
    ASSERT_TRUE(WriteGame(kCountThenRelaunch));
    PlatUseVirtualClock(true, 1000);
    EXPECT_EQ(RunEntry(), 0);
    // Five frames counted, each a frame period on the virtual clock.
    EXPECT_EQ(GetVarInt(1000, 0), 5);
    EXPECT_GE(g_llFrameCount, 6);
    // The first frame starts late against the pacing reference and does not
    // wait; the four after it wait one period each; the sixth ends the game.
    EXPECT_EQ(PlatTimeGetTime() - 1000u, 67u);
    EXPECT_EQ(LogCount("ErrorDialog("), 0);
    // The relaunch asked by command 13 follows the shutdown.
    EXPECT_EQ(LogCount("Spawn("), 1);
    EXPECT_EQ(g_bWorkersStarted, 0);  // shutdown stopped the workers it had started
}

TEST_F(Start, GameWithoutTheStartLabelEndsAfterTheDialog)
{
    // The tools refuse such a game: its label file is made to miss the label.
    AsmProgram program;
    std::vector<AsmDiagnostic> diags;
    ASSERT_TRUE(AssembleScripts({{"main.kvs", kEndAtOnce}}, program, diags));
    for (KvLabel& label : program.mLabels) {
        if (label.mName == "SYSTEM_START") label.mName = "SYSTEM_STARX";
    }
    std::vector<PackWriterEntry> entries;
    for (const auto& [name, bytes] : BuildKvbinFiles(program)) {
        PackWriterEntry e;
        e.mName = "kvbin\\" + name;
        e.mData = bytes;
        entries.push_back(e);
    }
    ASSERT_TRUE(WritePackFile((mGameDir / "data.kpf").string(), entries));

    // Stopped by the error: status 1.
    EXPECT_EQ(RunEntry(), kExitStoppedByError);
    EXPECT_EQ(LogCount("ErrorDialog("), 1);
    EXPECT_TRUE(LogHas("[SYSTEM_START]"));
    EXPECT_EQ(g_llFrameCount, 0);  // no frame ran
    EXPECT_EQ(LogCount("Spawn("), 0);
}

// Without packed project files the game is in development mode: the script
// compiler must compile it at start. Without the compiler the library notices
// end the start, with a failure status. (A present compiler is run by the
// compiler-link tests, which alone use the link's shared blocks.)
TEST_F(Start, GameWithoutPackedProjectFiles)
{
    struct Case {
        const char* mName;
        bool mLooseKvbin;
        bool mCompilerPresent;
        const char* mExpectedLog;
    } cases[] = {
        {"no project files at all", false, false, "ErrorDialog(caption=\"License Information\""},
        {"loose kvbin files", true, false, "ErrorDialog(caption=\"License Information\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ResetShellState();
        PlatClearCallLog();
        std::error_code ec;
        std::filesystem::remove(mGameDir / "data.kpf", ec);
        std::filesystem::remove_all(mGameDir / "kvbin", ec);
        std::filesystem::remove_all(mGameDir / "system", ec);
        if (c.mLooseKvbin) { ASSERT_TRUE(WriteGame(kEndAtOnce, kDefaultProject, true)); }
        if (c.mCompilerPresent) {
            std::filesystem::create_directories(mGameDir / "system" / "KVCom");
            std::ofstream(mGameDir / "system" / "KVCom" / "KVCom.exe") << "compiler";
        }
        EXPECT_EQ(RunEntry(), 1);
        EXPECT_TRUE(LogHas(c.mExpectedLog));
        // What is wrong comes first, in a box of its own.
        const std::vector<std::string> log = PlatGetCallLog();
        const auto box = std::find_if(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("MessageBox(caption=\"kavren\", text=\"" , 0) == 0;
        });
        const auto notices = std::find_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind(c.mExpectedLog, 0) == 0;
        });
        EXPECT_LT(box, notices);
        EXPECT_EQ(g_llFrameCount, 0);
        EXPECT_EQ(g_apWindows[0], nullptr);  // stopped before any window record
    }
}

TEST_F(Start, SpecialFirstArgumentsEndTheStart)
{
    // The engine-settings program is started from the game folder.
    const std::filesystem::path program = mGameDir / "エンジン設定.exe";
    std::ofstream(program) << "#!/bin/sh\n";
    chmod(program.c_str(), 0755);

    EXPECT_EQ(RunEntry({"kavren", "/KVCFG"}), 0);
    bool started = false;
    for (const std::string& line : PlatGetCallLog()) {
        if (line.rfind("Spawn(", 0) == 0 && line.find("エンジン設定.exe") != std::string::npos &&
            line.find("/kvcfg") != std::string::npos) {
            started = true;
        }
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(g_apWindows[0], nullptr);

    ResetShellState();
    PlatClearCallLog();
    EXPECT_EQ(RunEntry({"kavren", "/info"}), 0);
    EXPECT_TRUE(LogHas("ErrorDialog(caption=\"License Information\""));
    EXPECT_EQ(g_apWindows[0], nullptr);
}

namespace {
// Counts the companion-library boxes in the call log.
struct CompanionBoxes {
    int png = 0, snp = 0, zlb = 0;
};
CompanionBoxes CountCompanionBoxes()
{
    CompanionBoxes n;
    for (const std::string& line : PlatGetCallLog()) {
        if (line.rfind("MessageBox(", 0) != 0) continue;
        if (line.find("KVPNG.DLL エラーです。") != std::string::npos) ++n.png;
        if (line.find("KVSNP.DLL エラーです。") != std::string::npos) ++n.snp;
        if (line.find("KVZLB") != std::string::npos) ++n.zlb;
    }
    return n;
}
// Points a companion library's name at a file that does not exist.
void HideCompanion(const char* windowsName)
{
    static const char* const kNoOrdinals[] = {nullptr};
    PlatRegisterLibraryMap({windowsName, "libkv-missing.so", kNoOrdinals});
}
// Brings the built-in library table back (the platform's reset restores it).
void RestoreCompanions()
{
    PlatShutdown();
    PlatInit("kavren");
}
}  // namespace

TEST_F(Start, CompanionLibrariesLoadWithoutBoxes)
{
    ASSERT_TRUE(WriteGame(kEndAtOnce));
    EXPECT_EQ(RunEntry(), 0);
    const CompanionBoxes n = CountCompanionBoxes();
    EXPECT_EQ(n.png, 0);
    EXPECT_EQ(n.snp, 0);
    EXPECT_EQ(n.zlb, 0);
    EXPECT_GE(g_llFrameCount, 1);
}

TEST_F(Start, MissingPngLibraryIsShownAndTheGameRuns)
{
    ASSERT_TRUE(WriteGame(kEndAtOnce));
    HideCompanion("KVPNG.DLL");
    EXPECT_EQ(RunEntry(), 0);
    const CompanionBoxes n = CountCompanionBoxes();
    RestoreCompanions();
    EXPECT_EQ(n.png, 1);
    EXPECT_EQ(n.snp, 0);
    EXPECT_GE(g_llFrameCount, 1);  // the game ran
}

TEST_F(Start, MissingSnappyLibraryEndsTheStartAfterItsBox)
{
    ASSERT_TRUE(WriteGame(kEndAtOnce));
    HideCompanion("KVSNP.DLL");
    EXPECT_EQ(RunEntry(), kExitStoppedByError);
    const CompanionBoxes n = CountCompanionBoxes();
    RestoreCompanions();
    EXPECT_EQ(n.snp, 1);
    EXPECT_EQ(g_llFrameCount, 0);  // no frame ran
}

TEST_F(Start, TerminationSignalClosesTheWindowTheSystemsWay)
{
    // Sent once frames run: the main loop closes the main window with it.
    std::thread sender([] {
        if (WaitUntil([] { return FramesRun() >= 3; }))
            kill(getpid(), SIGTERM);
        else
            RequestOutsideClose();
    });
    EXPECT_EQ(RunEntry(), 0);
    sender.join();
    EXPECT_GT(g_llFrameCount, 1);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    ASSERT_NE(g_apWindows[0], nullptr);
    EXPECT_EQ(g_apWindows[0]->mHwnd, kNullWnd);  // closed and destroyed
}

// StartEngine driven on its own, with the process entry's steps before it
// done here, so each frame can be looked at.
class StartSteps : public ShellTest {
protected:
    void Begin()
    {
        InitPaths();
        PlatSetCurrentDirectory(g_szGameDir);
        ASSERT_EQ(PlatTakeNamedLock(g_szInstanceKey, &g_ahLockMutex[1]), PlatNamedLockResult::Taken);
        g_csEngine = PlatCreateLock();
        mStarted = StartEngine();
    }
    void TearDown() override
    {
        ShutdownEngine();
        PlatCloseInstanceChannel();
        PlatDeleteLock(g_csEngine);
        g_csEngine = nullptr;
        ShellTest::TearDown();
    }
    bool MainWindowShown() const
    {
        return g_apWindows[0] != nullptr && g_apWindows[0]->mHwnd != kNullWnd &&
               PlatIsWindowVisible(g_apWindows[0]->mHwnd);
    }
    int32_t mStarted = -2;
};

TEST_F(StartSteps, MainWindowIsShownOnlyAfterTheFirstFramesComposition)
{
    struct Case {
        const char* mScript;
        const char* mProject;
        bool mShown;
    } cases[] = {
        {kRunUntilClosed, kDefaultProject, true},
        {kRunUntilClosed, "width = 800\nheight = 600\nvisible = 0\n", false},
        // The quit raised inside the first frame comes before its composition.
        {kEndAtOnce, kDefaultProject, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mScript) + c.mProject);
        TearDown();
        SetUp();
        ASSERT_TRUE(WriteGame(c.mScript, c.mProject));
        Begin();
        ASSERT_EQ(mStarted, 0);
        EXPECT_EQ(g_bWorkersStarted, 1);
        ASSERT_NE(g_apWindows[0], nullptr);
        EXPECT_FALSE(MainWindowShown());
        RunFrame();
        EXPECT_EQ(MainWindowShown(), c.mShown);
    }
}

TEST_F(StartSteps, GameSizeAndDisplaySize)
{
    struct Case {
        int32_t mWidth, mHeight;
        int32_t mGameWidth, mGameHeight;
        int32_t mDisplayWidth, mDisplayHeight;
    } cases[] = {
        {640, 480, 640, 480, 640, 480},
        // Width and height 0: the desktop's size.
        {0, 0, kFallbackDesktopWidth, kFallbackDesktopHeight, kFallbackDesktopWidth, kFallbackDesktopHeight},
        // Larger than the desktop: shown at half the desktop.
        {2000, 600, 2000, 600, kFallbackDesktopWidth / 2, kFallbackDesktopHeight / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
        TearDown();
        SetUp();
        ASSERT_TRUE(WriteGame(kRunUntilClosed, "width = " + std::to_string(c.mWidth) + "\nheight = " +
                                                   std::to_string(c.mHeight) + "\nvisible = 1\n"));
        Begin();
        ASSERT_EQ(mStarted, 0);
        EXPECT_EQ(g_apWindows[0]->mGameWidth, c.mGameWidth);
        EXPECT_EQ(g_apWindows[0]->mGameHeight, c.mGameHeight);
        EXPECT_EQ(g_nClientWidth, c.mGameWidth);
        EXPECT_EQ(g_nDisplayWidth, c.mDisplayWidth);
        EXPECT_EQ(g_nDisplayHeight, c.mDisplayHeight);
        EXPECT_NE(g_pScaledFrame, nullptr);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(PlatGetClientSize(g_apWindows[0]->mHwnd, &w, &h));
        // The window's client area is kept within the work area.
        EXPECT_EQ(w, std::min(c.mGameWidth, kFallbackDesktopWidth));
        EXPECT_EQ(h, std::min(c.mGameHeight, kFallbackDesktopHeight));
    }
}

TEST_F(StartSteps, MissingBinMarkerEndsTheStartWithItsBox)
{
    struct Case {
        bool mPresent;
        size_t mBytes;
        bool mStarts;
    } cases[] = {{true, 4, true}, {false, 0, false}, {true, 5, false}, {true, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mPresent) + " " + std::to_string(c.mBytes));
        TearDown();
        SetUp();
        if (c.mPresent) PlatSetResource("KV_BIN", 148, std::vector<uint8_t>(c.mBytes, 0));
        else PlatRemoveResource("KV_BIN", 148);
        Begin();
        PlatResetResources();
        EXPECT_EQ(mStarted, c.mStarts ? 0 : -1);
        EXPECT_EQ(LogHas("MessageBox(caption=null, text=\"IDR miss.\""), !c.mStarts);
        // The box comes before the main window exists.
        EXPECT_EQ(g_apWindows[0] != nullptr && g_apWindows[0]->mHwnd != kNullWnd, c.mStarts);
    }
}

TEST_F(StartSteps, ScreenSaverBuildTakesTheDesktopAndNoInputMethod)
{
    g_bScreenSaver = 1;
    Begin();
    ASSERT_EQ(mStarted, 0);
    EXPECT_EQ(g_apWindows[0]->mGameWidth, g_nDesktopWidth);
    EXPECT_EQ(g_apWindows[0]->mGameHeight, g_nDesktopHeight);
    EXPECT_TRUE(PlatImmContextRemoved(g_apWindows[0]->mHwnd));
}

TEST_F(StartSteps, PlainStartKeepsTheInputMethodAndTheStartTime)
{
    Begin();
    ASSERT_EQ(mStarted, 0);
    EXPECT_FALSE(PlatImmContextRemoved(g_apWindows[0]->mHwnd));
    EXPECT_GE(g_stStartTime.wYear, 2024);
    EXPECT_EQ(ReadSysVarInt(0, 8), g_stStartTime.wYear);
    EXPECT_EQ(g_nOsVersion, 255);  // the desktop names no Windows build
    EXPECT_EQ(g_nDirectXVersion, 9);
}

TEST_F(StartSteps, EmoteIsWantedOnARecentSystemOrWithD3dx9InTheGameFolder)
{
    InitPaths();
    struct Case {
        uint8_t mOs;
        bool mDll;
        bool mWanted;
    } cases[] = {{255, false, true}, {65, false, true}, {50, false, false}, {50, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mOs) + (c.mDll ? " with the DLL" : ""));
        std::error_code ec;
        std::filesystem::remove(mGameDir / "d3dx9_43.dll", ec);
        if (c.mDll) std::ofstream(mGameDir / "d3dx9_43.dll") << "dll";
        g_nOsVersion = c.mOs;
        EXPECT_EQ(EmoteWanted(), c.mWanted);
    }
}

// The game thread runs its first frames while a fullscreen start waits: a
// memory slot saved then is still there when the game ends.
TEST_F(Start, AMemorySlotSavedWhileAFullscreenStartWaitsIsKept)
{
    ASSERT_TRUE(WriteGame("int a = 4\n"
                          "*SYSTEM_START\n"
                          "    save_data dno = 1, var = a\n"
                          "    save_data slot = 0\n"
                          "    end_program\n",
                          std::string(kDefaultProject) + "game_thread = 1\n"));
    g_bStartFullscreen = 1;
    EXPECT_EQ(RunEntry(), 0);
    g_bStartFullscreen = 0;
    EXPECT_GE(g_llFrameCount, 1);
    EXPECT_NE(g_apMemSlot[0], nullptr);
    EXPECT_GT(g_anMemSlotSize[0], 0);
    EXPECT_EQ(LogCount("ErrorDialog("), 0);
    ReleaseMemorySlots();
}
