#include "shell/startup.h"

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/sjis.h"
#include "platform/platform.h"
#include "shell/entry.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "shell/single_file.h"
#include "windows/window_calls.h"

PlatLibrary* g_hZlbDll = nullptr;
PlatLibrary* g_hPngDll = nullptr;
PlatLibrary* g_hSnpDll = nullptr;
PlatLibrary* g_hTouchDll = nullptr;

void CopyCommandLineArgs()
{
    const std::vector<std::string>& args = GetProcessCommandLine();
    g_nArgCount = 0;
    for (std::string& a : g_apszArgs) a.clear();
    if (!args.empty()) g_apszArgs[0] = args[0];
    for (size_t i = 1; i < args.size() && i <= 8; ++i) {
        g_apszArgs[i] = args[i];
        g_nArgCount = static_cast<int32_t>(i);
    }
}

int32_t StartShellAndMainWindow()
{
    CopyCommandLineArgs();
    LoadEngineConfig();
    LoadSaveFolderConfig();

    // The folder lock: one running copy per game folder. Another copy that
    // holds it is brought forward and this start ends.
    if (g_bSingleFile == 0) {
        if (PlatTakeNamedLock(g_szFolderKey, &g_ahLockMutex[2]) != PlatNamedLockResult::Taken) {
            g_ahLockMutex[2] = nullptr;
            ActivateRunningInstance(g_szInstanceKey);
            ReleaseLockMutexes();
            return -1;
        }
        PlatReleaseNamedLock(g_ahLockMutex[1]);
        g_ahLockMutex[1] = nullptr;
    }

    if (CreateGameWindows() != 0) return -1;
    GameWindow* main = g_apWindows[0];
    main->mGameWidth = kDefaultGameWidth;
    main->mGameHeight = kDefaultGameHeight;
    main->mVisible = 1;
    InitGameWindow(main, kDefaultTitle);
    g_anWindowSlot[0] = 1;
    if (CreateEngineWindow(main, g_hInstance, g_nCmdShow, g_szInstanceKey, kDefaultTitle) == 0) {
        ShowMessageBox(kCaptionError, kWindowCreateFailed);
        return -1;
    }

    BeginTimerResolution();
    g_dwFrameTime = 0;
    PlatListenInstanceChannel(g_szInstanceKey, main->mHwnd);
    StartGameThread();
    return 0;
}
