#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "platform_fixture.h"

namespace {

using PlatformDialogs = PlatformTest;

TEST_F(PlatformDialogs, MessageBoxTakesScriptedAnswersAndLogs)
{
    const char* kError = "\x83\x47\x83\x89\x81\x5B";  // エラー
    EXPECT_EQ(PlatMessageBox(0, kError, "\x95\x5C", MB_OK | MB_SYSTEMMODAL), IDOK);
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=\"\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\", text=\"\xE8\xA1\xA8\", flags=0x1000)"));
    EXPECT_EQ(PlatMessageBox(0, nullptr, "q", MB_YESNO), IDYES);  // no answer queued: the first button
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=null, text=\"q\", flags=0x4)"));
    PlatPushDialogAnswer(IDNO);
    PlatPushDialogAnswer(IDCANCEL);
    EXPECT_EQ(PlatMessageBox(0, "", "a", MB_YESNO), IDNO);
    EXPECT_EQ(PlatMessageBox(0, "", "b", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(PlatMessageBox(0, "", "c", MB_OK), IDOK);
    EXPECT_EQ(PlatGetCallLog().size(), 5u);
    PlatClearCallLog();
    EXPECT_TRUE(PlatGetCallLog().empty());
}

TEST_F(PlatformDialogs, ErrorDialogPressesEditOnlyWhenEnabled)
{
    struct Case {
        PlatEditButton mMode;
        const char* mLogged;
        int mCalls;
    } cases[] = {
        {PlatEditButton::Enabled, "enabled", 2},
        {PlatEditButton::Disabled, "disabled", 0},
        {PlatEditButton::Absent, "absent", 0},
    };
    for (const Case& c : cases) {
        PlatClearCallLog();
        int calls = 0;
        PlatPushErrorDialogEdits(2);
        int32_t r = PlatErrorDialog(0, "KAVREN Debug Info.", "line1\r\nline2", c.mMode,
                                    [](void* ctx) { ++*static_cast<int*>(ctx); }, &calls);
        EXPECT_EQ(r, 1034);
        EXPECT_EQ(calls, c.mCalls) << c.mLogged;
        EXPECT_TRUE(PlatCallLogHas(std::string("ErrorDialog(caption=\"KAVREN Debug Info.\", text=\"line1\r\nline2\", edit=") +
                                   c.mLogged + ")"));
    }
    // From another thread as well.
    PlatThread* th = PlatCreateThread(
        [](void*) -> uint32_t { return static_cast<uint32_t>(PlatMessageBox(0, "t", "from a thread", MB_OK)); },
        nullptr);
    EXPECT_EQ(PlatJoinThread(th), static_cast<uint32_t>(IDOK));
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=\"t\", text=\"from a thread\""));
}

using PlatformProcesses = PlatformTest;

TEST_F(PlatformProcesses, SplitsCommandLinesByTheWindowsRules)
{
    struct Case {
        std::string mLine;
        std::vector<std::string> mWords;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  \"C:\\Program Files\\x.exe\" \"a b\"  c ", {"C:\\Program Files\\x.exe", "a b", "c"}},
        {"x a\\\\\\\"b", {"x", "a\\\"b"}},     // 3 backslashes and a quote: one backslash, a quote
        {"x \"a\\\\\" b", {"x", "a\\", "b"}},   // 2 backslashes and a quote: one backslash, quote ends
        {"x a\\\\b", {"x", "a\\\\b"}},          // backslashes before no quote are kept
        {"x \"a\"\"b\"", {"x", "a\"b"}},
        {"x \"\"", {"x", ""}},
        {"c:\\dir\\kavren.exe /kvcfg", {"c:\\dir\\kavren.exe", "/kvcfg"}},
        // A trail byte equal to "\" escapes nothing.
        {"x \x95\x5C\"q q\"", {"x", "\x95\x5Cq q"}},
        {"\"\x95\x5C\\p.exe\" \x95\x5C", {"\x95\x5C\\p.exe", "\x95\x5C"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlatSplitCommandLine(c.mLine.c_str()), c.mWords) << c.mLine;
}

TEST_F(PlatformProcesses, SpawnsAreLoggedAndStartedOnlyWhenAllowed)
{
    const std::string marker = mRoot + "/touched";
    EXPECT_TRUE(PlatSpawnProcess("/usr/bin/touch", {marker}));
    EXPECT_TRUE(PlatCallLogHas("Spawn(/usr/bin/touch " + marker + ")"));
    PlatSleep(100);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);  // only logged

    EXPECT_TRUE(PlatLaunchCommandLine("\"/bin/true\" one \"two three\""));
    EXPECT_TRUE(PlatCallLogHas("Spawn(/bin/true one \"two three\")"));
    EXPECT_FALSE(PlatLaunchCommandLine(""));
    // An unquoted program path with a blank in it (the relaunch passes the
    // executable path as it is).
    MakeDir("my games");
    WriteFile("my games/run me", "#!/bin/sh\n");
    PlatClearCallLog();
    EXPECT_TRUE(PlatLaunchCommandLine((EngineRoot() + "\\MY GAMES\\run me arg").c_str()));
    EXPECT_TRUE(PlatCallLogHas("Spawn(" + mRoot + "/my games/run me arg)")) << PlatGetCallLog().back();
    PlatClearCallLog();
    EXPECT_TRUE(PlatLaunchCommandLine((EngineRoot() + "\\my games\\run me").c_str()));
    EXPECT_TRUE(PlatCallLogHas("Spawn(" + mRoot + "/my games/run me)")) << PlatGetCallLog().back();

    PlatAllowRealProcesses(true);
    EXPECT_TRUE(PlatSpawnProcess("/bin/true", {}));
    EXPECT_FALSE(PlatSpawnProcess((EngineRoot() + "\\no-such-program").c_str(), {}));
    ASSERT_TRUE(PlatSpawnProcess("touch", {marker}));  // a bare name is looked up on PATH
    EXPECT_TRUE(WaitUntil([&] { return access(marker.c_str(), F_OK) == 0; }, kEventWaitMs, 10));
    PlatAllowRealProcesses(false);

    // A bare name is a program of PATH for a spawn, but a file of the current
    // folder for a command line or an open (as the settings program is started).
    WriteFile("settings-prog", "#!/bin/sh\n");
    ASSERT_TRUE(PlatSetCurrentDirectory(EngineRoot().c_str()));
    PlatClearCallLog();
    PlatSpawnProcess("settings-prog", {"/kvcfg"});
    EXPECT_TRUE(PlatCallLogHas("Spawn(settings-prog /kvcfg)"));
    ASSERT_EQ(chmod((mRoot + "/settings-prog").c_str(), 0755), 0);
    EXPECT_TRUE(PlatShellOpen("SETTINGS-PROG", "/kvcfg"));
    EXPECT_TRUE(PlatCallLogHas("Spawn(" + mRoot + "/settings-prog /kvcfg)"));
    EXPECT_TRUE(PlatLaunchCommandLine("settings-prog x"));
    EXPECT_TRUE(PlatCallLogHas("Spawn(" + mRoot + "/settings-prog x)"));

    WriteFile("doc.txt", "x");
    // The editor gets the script's real path, whatever form the engine wrote.
    PlatClearCallLog();
    EXPECT_TRUE(PlatShellOpen("settings-prog", (" /jl=12 c:" + EngineRoot() + "\\DOC.txt \\no\\such").c_str()));
    EXPECT_TRUE(PlatCallLogHas("Spawn(" + mRoot + "/settings-prog /jl=12 " + mRoot + "/doc.txt \\no\\such)"));
    PlatClearCallLog();
    EXPECT_TRUE(PlatShellOpen((EngineRoot() + "\\DOC.TXT").c_str(), nullptr));
    EXPECT_TRUE(PlatCallLogHas("Spawn(xdg-open " + mRoot + "/doc.txt)"));
    PlatSetAssociatedProgram("c:\\tools\\TeraPad.exe");
    EXPECT_EQ(PlatFindAssociatedProgram((EngineRoot() + "\\doc.txt").c_str()), "c:\\tools\\TeraPad.exe");
}

// The edit button's editors: each known editor gets the script and the line
// in its own form; one that runs in a terminal starts in the terminal found on
// PATH, and with none it is not started at all. VISUAL picks the editor.
TEST_F(PlatformProcesses, EditorsOpenAtTheLineInTheirOwnFormAndNeedTheirTerminal)
{
    std::string savedPath, savedVisual;
    PlatGetEnv("PATH", savedPath);
    const bool hadVisual = PlatGetEnv("VISUAL", savedVisual);
    unsetenv("VISUAL");
    MakeDir("bin");
    MakeDir("term");
    WriteFile("sys.txt", "x\n");
    const std::string file = mRoot + "/sys.txt", engineFile = EngineRoot() + "\\sys.txt";
    struct Case {
        const char* mName;
        std::string mArgs;  // what the editor is handed
        bool mConsole;      // runs in a terminal
    } cases[] = {
        {"vi", "+12 " + file, true},
        {"vim", "+12 " + file, true},
        {"nvim", "+12 " + file, true},
        {"nano", "+12 " + file, true},
        {"hx", file + ":12", true},
        {"gvim", "+12 " + file, false},
        {"emacs", "+12 " + file, false},
        {"gedit", "+12 " + file, false},
        {"geany", "+12 " + file, false},
        {"kate", "-l 12 " + file, false},
        {"mousepad", "-l 12 " + file, false},
        {"code", "--goto " + file + ":12", false},
        {"codium", "--goto " + file + ":12", false},
        {"subl", file + ":12", false},
        {"notepadqq", file, false},  // not known: the file alone
    };
    for (const Case& c : cases) {
        WriteFile(std::string("bin/") + c.mName, "#!/bin/sh\n");
        ASSERT_EQ(chmod((mRoot + "/bin/" + c.mName).c_str(), 0755), 0);
    }
    WriteFile("term/xterm", "#!/bin/sh\n");
    ASSERT_EQ(chmod((mRoot + "/term/xterm").c_str(), 0755), 0);
    for (const bool terminal : {false, true}) {
        setenv("PATH", (mRoot + "/bin" + (terminal ? ":" + mRoot + "/term" : std::string())).c_str(), 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mName) + (terminal ? " with a terminal" : " without a terminal"));
            const std::string program = mRoot + "/bin/" + c.mName;
            PlatClearCallLog();
            // By its path, and by its bare name (looked up on PATH).
            for (const std::string& given : {PlatToEnginePath(program.c_str()), std::string(c.mName)}) {
                const PlatEditorStart r = PlatStartEditor(given.c_str(), nullptr, engineFile.c_str(), 12);
                if (c.mConsole && !terminal) {
                    EXPECT_EQ(r, PlatEditorStart::NoTerminal);
                } else {
                    EXPECT_EQ(r, PlatEditorStart::Started);
                }
            }
            bool spawned = false;
            for (const std::string& line : PlatGetCallLog()) spawned = spawned || line.rfind("Spawn(", 0) == 0;
            if (c.mConsole && !terminal) {
                EXPECT_FALSE(spawned);
                EXPECT_TRUE(PlatCallLogHas("NoTerminal(" + program + ")"));
            } else if (c.mConsole) {
                EXPECT_TRUE(PlatCallLogHas("Spawn(xterm -e " + program + " " + c.mArgs + ")"));
            } else {
                EXPECT_TRUE(PlatCallLogHas("Spawn(" + program + " " + c.mArgs + ")"));
            }
        }
    }
    // Parameters made by the engine are passed as they are, in the terminal too.
    setenv("PATH", (mRoot + "/bin").c_str(), 1);
    PlatClearCallLog();
    EXPECT_EQ(PlatStartEditor("gedit", (" /j12 " + engineFile).c_str(), engineFile.c_str(), 12),
              PlatEditorStart::Started);
    EXPECT_TRUE(PlatCallLogHas("Spawn(gedit /j12 " + file + ")"));
    EXPECT_EQ(PlatStartEditor("vim", (" " + engineFile).c_str(), engineFile.c_str(), 12), PlatEditorStart::NoTerminal);
    EXPECT_EQ(PlatStartEditor("no-such-editor", nullptr, engineFile.c_str(), 12), PlatEditorStart::NotStarted);

    // VISUAL names the editor before the file's association, and its further
    // words come first; a VISUAL that names no program is passed over.
    PlatSetAssociatedProgram((EngineRoot() + "\\bin\\kate").c_str());
    setenv("VISUAL", "code --wait", 1);
    const std::string chosen = PlatFindEditorProgram(engineFile.c_str());
    EXPECT_EQ(chosen, PlatToEnginePath((mRoot + "/bin/code").c_str()));
    PlatClearCallLog();
    EXPECT_EQ(PlatStartEditor(chosen.c_str(), nullptr, engineFile.c_str(), 7), PlatEditorStart::Started);
    EXPECT_TRUE(PlatCallLogHas("Spawn(" + mRoot + "/bin/code --wait --goto " + file + ":7)"));
    setenv("VISUAL", (mRoot + "/bin/no-such-editor").c_str(), 1);
    EXPECT_EQ(PlatFindEditorProgram(engineFile.c_str()), EngineRoot() + "\\bin\\kate");
    unsetenv("VISUAL");
    EXPECT_EQ(PlatFindEditorProgram(engineFile.c_str()), EngineRoot() + "\\bin\\kate");
    PlatSetAssociatedProgram("");

    setenv("PATH", savedPath.c_str(), 1);
    if (hadVisual) setenv("VISUAL", savedVisual.c_str(), 1);
}

TEST_F(PlatformProcesses, ExecutablePathKeepsTheLinkItWasStartedBy)
{
    MakeDir("game");
    std::string link = mRoot + "/game/kavren";
    ASSERT_EQ(symlink("/bin/true", link.c_str()), 0);
    PlatShutdown();
    ASSERT_EQ(chdir((mRoot + "/game").c_str()), 0);
    PlatInit("./sub/../kavren");
    EXPECT_EQ(PlatGetModuleFileName(), PlatToEnginePath(link.c_str()));
    EXPECT_FALSE(PlatGetRuntimeDir().empty());
    EXPECT_NE(PlatGetRuntimeDir(), mRoot + "/game");  // the real executable's folder

    setenv("KAVREN_GAME_DIR", (mRoot + "/other/").c_str(), 1);
    EXPECT_EQ(PlatGetModuleFileName(), PlatToEnginePath((mRoot + "/other/kavren").c_str()));
    unsetenv("KAVREN_GAME_DIR");

    PlatShutdown();
    PlatInit("true");  // no "/": found on PATH
    std::string onPath = PlatResolvePath(PlatGetModuleFileName().c_str());
    EXPECT_EQ(onPath.substr(onPath.size() - 5), "/true");
    EXPECT_EQ(access(onPath.c_str(), X_OK), 0);

    PlatShutdown();
    PlatInit("kv-not-a-program");  // not on PATH: taken in the current folder
    EXPECT_EQ(PlatGetModuleFileName(), PlatToEnginePath((mRoot + "/game/kv-not-a-program").c_str()));
}

TEST_F(PlatformProcesses, SpecialFoldersFollowTheXdgSettings)
{
    std::string saved[4];
    const char* vars[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"};
    bool had[4];
    for (int i = 0; i < 4; ++i) had[i] = PlatGetEnv(vars[i], saved[i]);
    setenv("HOME", mRoot.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TMPDIR");
    EXPECT_EQ(PlatGetSpecialFolder(PlatFolder::AppData), EngineRoot() + "\\.local\\share");
    EXPECT_EQ(PlatGetSpecialFolder(PlatFolder::Documents), EngineRoot() + "\\Documents");
    EXPECT_EQ(PlatGetSpecialFolder(PlatFolder::Temp), "\\tmp");
    MakeDir(".config");
    WriteFile(".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/\xE6\x96\x87\xE6\x9B\xB8\"\n");
    EXPECT_EQ(PlatGetSpecialFolder(PlatFolder::Documents), EngineRoot() + "\\" + PlatUtf8ToSjis("\xE6\x96\x87\xE6\x9B\xB8"));
    setenv("XDG_DATA_HOME", "/data/home/", 1);
    EXPECT_EQ(PlatGetSpecialFolder(PlatFolder::AppData), "\\data\\home");
    for (int i = 0; i < 4; ++i) {
        if (had[i]) setenv(vars[i], saved[i].c_str(), 1);
        else unsetenv(vars[i]);
    }
}

using PlatformInstance = PlatformTest;

TEST_F(PlatformInstance, SecondStartBringsTheListeningWindowForward)
{
    PlatWindowDesc d;
    d.mClassName = "kvtest:main";
    d.mStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    PlatWnd hwnd = PlatCreateWindow(d);
    PlatShowWindow(hwnd, SW_MINIMIZE);
    ASSERT_TRUE(PlatIsIconic(hwnd));
    const std::string key = "c::games:test" + std::to_string(getpid()) + ":kavren";
    ASSERT_TRUE(PlatListenInstanceChannel(key.c_str(), hwnd));

    struct Shared {
        std::string mKey;
        std::atomic<bool> mDone{false};
        bool mAnswered = false;
    } sh;
    sh.mKey = key;
    PlatThread* th = PlatCreateThread(
        [](void* p) -> uint32_t {
            Shared* s = static_cast<Shared*>(p);
            s->mAnswered = PlatActivateInstance(s->mKey.c_str());
            s->mDone = true;
            return 0;
        },
        &sh);
    PlatMsg m;
    WaitUntil([&] {
        while (PlatPeekMessage(&m, true)) PlatDispatchMessage(&m);  // the request is served by this pump
        return sh.mDone.load();
    }, kEventWaitMs, 1);
    PlatJoinThread(th);
    EXPECT_TRUE(sh.mAnswered);
    EXPECT_FALSE(PlatIsIconic(hwnd));
    EXPECT_EQ(PlatGetForegroundWindow(), hwnd);

    EXPECT_FALSE(PlatActivateInstance((key + "-other").c_str()));
    PlatCloseInstanceChannel();
    EXPECT_FALSE(PlatActivateInstance(key.c_str()));
}

using PlatformLibraries = PlatformTest;

std::string FindSystemZlib()
{
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1",
                          "/usr/lib/aarch64-linux-gnu/libz.so.1", "/usr/lib64/libz.so.1", "/usr/lib/libz.so.1"})
        if (access(p, R_OK) == 0) return p;
    return std::string();
}

TEST_F(PlatformLibraries, LoadsOnlyFromTheLibraryFolderAndBindsOrdinals)
{
    std::string zlib = FindSystemZlib();
    if (zlib.empty()) GTEST_SKIP() << "no libz.so.1";
    MakeDir("libs");
    MakeDir("cwd");
    ASSERT_EQ(symlink(zlib.c_str(), (mRoot + "/libs/libfakez.so").c_str()), 0);
    ASSERT_EQ(symlink(zlib.c_str(), (mRoot + "/cwd/libcwdz.so").c_str()), 0);
    static const char* const kOrdinals[] = {"zlibVersion", "no_such_symbol", nullptr};
    PlatRegisterLibraryMap({"FAKEZ.DLL", "libfakez.so", kOrdinals});
    PlatRegisterLibraryMap({"CWDZ.DLL", "libcwdz.so", kOrdinals});
    PlatSetLibraryDir((mRoot + "/libs").c_str());

    PlatLibrary* lib = PlatLoadLibrary("fakez.dll");  // names compare ignoring case
    ASSERT_NE(lib, nullptr);
    auto version = reinterpret_cast<const char* (*)()>(PlatGetProcByOrdinal(lib, 1));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '1');
    EXPECT_EQ(PlatGetProcByName(lib, "zlibVersion"), reinterpret_cast<void*>(version));
    EXPECT_EQ(PlatGetProcByOrdinal(lib, 2), nullptr);  // the symbol is missing
    EXPECT_EQ(PlatGetProcByOrdinal(lib, 0), nullptr);
    EXPECT_EQ(PlatGetProcByOrdinal(lib, 3), nullptr);
    EXPECT_EQ(PlatGetProcByName(lib, "no_such_symbol"), nullptr);
    PlatFreeLibrary(lib);

    // Never the current folder, never an unknown name.
    ASSERT_EQ(chdir((mRoot + "/cwd").c_str()), 0);
    PlatSetCurrentDirectory((EngineRoot() + "\\cwd").c_str());
    EXPECT_EQ(PlatLoadLibrary("CWDZ.DLL"), nullptr);
    EXPECT_EQ(PlatLoadLibrary("UNKNOWN.DLL"), nullptr);
    EXPECT_EQ(PlatLoadLibrary(nullptr), nullptr);
    EXPECT_EQ(PlatLoadLibrary("KVZLB.DLL"), nullptr);  // built in, but not in this folder
    EXPECT_EQ(PlatGetProcByOrdinal(nullptr, 1), nullptr);
    // The reason says why without the name asked for, which the caller's
    // line starts with.
    const struct {
        const char* mName;
        const char* mSays;
    } failures[] = {
        {"UNKNOWN.DLL", "no such companion library"},
        {"c:\\elsewhere\\fakez.dll", "only libraries of the runtime's folder are loaded"},
        {"KVZLB.DLL", "/libs/libkvzlb.so not found (companion libraries are looked for only in the runtime's folder"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(PlatLoadLibrary(f.mName), nullptr);
        const std::string why = PlatLibraryLoadFailure();
        EXPECT_NE(why.find(f.mSays), std::string::npos) << why;
        EXPECT_EQ(why.find(f.mName), std::string::npos) << why;
    }
    PlatFreeLibrary(nullptr);

    // The built-in entry binds the companion's entries by ordinal.
    ASSERT_EQ(symlink(zlib.c_str(), (mRoot + "/libs/libkvzlb.so").c_str()), 0);
    PlatLibrary* zlb = PlatLoadLibrary("kvzlb.dll");
    ASSERT_NE(zlb, nullptr);
    EXPECT_EQ(PlatGetProcByOrdinal(zlb, 1), PlatGetProcByName(zlb, "KVZlb_Uncompress"));
    PlatFreeLibrary(zlb);
}

}  // namespace
