// Termination and interrupt signals turned into close requests that the
// engine's main loop takes. The handler only records the request and writes
// one byte into a pipe: the main loop polls the record, and the toolkit's
// loops (the modal ones included) watch the pipe, so a request reaches the
// main thread wherever it waits.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/process.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");

std::atomic<int> g_nCloseSignals{0};
// Sticky: from the first close request until the next install.
std::atomic<int> g_nClosing{0};
// The pipe: made once, read end non-blocking, both ends closed on exec.
std::atomic<int> g_fdWakeRead{-1};
std::atomic<int> g_fdWakeWrite{-1};
void (*g_pfnModalCloseHook)() = nullptr;

void WriteWakeByte()
{
    const int fd = g_fdWakeWrite.load();
    if (fd < 0) return;
    const char byte = 1;
    // A full pipe already wakes the reader: the byte may be dropped.
    ssize_t r = write(fd, &byte, 1);
    (void)r;
}

// Async-signal-safe: lock-free stores and one write().
void NoteCloseRequest()
{
    g_nCloseSignals.store(1);
    g_nClosing.store(1);
    WriteWakeByte();
}

extern "C" void PlatCloseSignalHandler(int)
{
    const int savedErrno = errno;
    NoteCloseRequest();
    errno = savedErrno;
}

void SetHandler(int signo, void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signo, &sa, nullptr);
}

void MakeWakePipe()
{
    if (g_fdWakeRead.load() >= 0) return;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    g_fdWakeWrite.store(fds[1]);
    g_fdWakeRead.store(fds[0]);
}

}  // namespace

void PlatInstallCloseSignals()
{
    MakeWakePipe();
    PlatDrainCloseSignalFd();
    g_nCloseSignals.store(0);
    g_nClosing.store(0);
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

bool PlatClosingFromOutside() { return g_nClosing.load() != 0; }

void PlatNoteOutsideClose() { NoteCloseRequest(); }

int PlatCloseSignalFd()
{
    MakeWakePipe();
    return g_fdWakeRead.load();
}

void PlatDrainCloseSignalFd()
{
    const int fd = g_fdWakeRead.load();
    if (fd < 0) return;
    char buf[64];
    while (read(fd, buf, sizeof(buf)) > 0) {
    }
}

void PlatSetModalCloseHook(void (*hook)()) { g_pfnModalCloseHook = hook; }

void PlatRunModalCloseHook()
{
    if (g_pfnModalCloseHook != nullptr) g_pfnModalCloseHook();
}
