// Termination and interrupt signals turned into close requests that the
// engine's main loop takes.
#include <signal.h>

#include <atomic>

#include "platform/process.h"

namespace {

std::atomic<int> g_nCloseSignals{0};

extern "C" void PlatCloseSignalHandler(int)
{
    g_nCloseSignals.store(1);
}

void SetHandler(int signo, void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signo, &sa, nullptr);
}

}  // namespace

void PlatInstallCloseSignals()
{
    g_nCloseSignals.store(0);
    SetHandler(SIGTERM, PlatCloseSignalHandler);
    SetHandler(SIGINT, PlatCloseSignalHandler);
}

void PlatRemoveCloseSignals()
{
    SetHandler(SIGTERM, SIG_DFL);
    SetHandler(SIGINT, SIG_DFL);
    g_nCloseSignals.store(0);
}

bool PlatTakeCloseSignal() { return g_nCloseSignals.exchange(0) != 0; }
