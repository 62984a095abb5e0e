// Choosing and starting the back end.
#include "platform/platform.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/common/desktop_internal.h"
#include "platform/common/internal.h"
#include "platform/common/movie_internal.h"
#include "platform/common/shell_ui_internal.h"
#include "platform/headless.h"
#include "platform/headless_system.h"

namespace {
std::mutex g_mxInit;
bool g_bInitDone = false;
PlatBackend g_eBackend = PlatBackend::Headless;
bool g_bToolkitStarted = false;
}  // namespace

bool PlatToolkitEverStarted() { return g_bToolkitStarted; }

PlatBackend PlatInit(const char* argv0)
{
    std::lock_guard<std::mutex> lk(g_mxInit);
    if (g_bInitDone) return g_eBackend;
    PlatSetStartPath(argv0);
    PlatSetMainThreadHere();
    const char* want = std::getenv("KAVREN_PLATFORM");
    bool headless = want != nullptr && std::strcmp(want, "headless") == 0;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') headless = true;
    if (!headless && g_platGtkOps.Init()) {
        g_pPlatOps = &g_platGtkOps;
        g_eBackend = PlatBackend::Gtk;
        g_bToolkitStarted = true;
    } else {
        g_platHeadlessOps.Init();
        g_pPlatOps = &g_platHeadlessOps;
        g_eBackend = PlatBackend::Headless;
    }
    g_bInitDone = true;
    return g_eBackend;
}

PlatBackend PlatGetBackend() { return g_pPlatOps == &g_platGtkOps ? PlatBackend::Gtk : PlatBackend::Headless; }

bool PlatIsHeadless() { return PlatGetBackend() == PlatBackend::Headless; }

void PlatShutdown()
{
    PlatCloseInstanceChannel();
    PlatResetMovies();
    PlatResetWindows();
    std::lock_guard<std::mutex> lk(g_mxInit);
    g_pPlatOps->Shutdown();
    g_pPlatOps = &g_platHeadlessOps;
    g_eBackend = PlatBackend::Headless;
    PlatResetHeadlessControls();
    PlatResetCallLog();
    PlatResetLibraries();
    PlatResetPathCache();
    PlatResetInput();
    PlatResetDrops();
    PlatResetMonitors();
    PlatResetShellUi();
    PlatResetObservation();
    PlatResetInputMethod();
    PlatResetSystemFacts();
    PlatResetResources();
    PlatUseVirtualClock(false, 0);
    g_bInitDone = false;
}
