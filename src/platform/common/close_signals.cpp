// Termination and interrupt signals turned into close requests that the
// engine takes. The handler only records the request and writes one byte into
// a pipe: the engine polls the record (start-up between its steps, the main
// loop, the task runner between instructions), and the toolkit's loops (the
// modal ones included) watch the pipe, so a request reaches the main thread
// wherever it waits. The engine's own shutdown is the road out; a second
// signal, or a shutdown still not done some seconds after the first, ends the
// process at once with one line on standard error. A signal that repeats the
// first within moments is the same request sent twice (`timeout` signals the
// process and then its whole group), not a second one.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/common/internal.h"
#include "platform/process.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");
static_assert(std::atomic<int64_t>::is_always_lock_free, "the signal handler needs lock-free clocks");

std::atomic<int> g_nCloseSignals{0};
// When the first signal since the install came (monotonic ns, 0: none yet),
// and its number.
std::atomic<int64_t> g_nFirstSignalNs{0};
std::atomic<int> g_nFirstSignal{0};
// Sticky: from the first close request until the next install or the remove.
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

// How long the engine's own shutdown may take after the first signal.
constexpr unsigned kForcedEndSeconds = 5;
// A signal this soon after the first is the first one sent again.
constexpr int64_t kRepeatNs = 500'000'000;

// Async-signal-safe (clock_gettime is); never 0.
int64_t MonotonicNs()
{
    timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec + 1;
}

void WriteAll(const char* text, size_t length) { PlatWriteStandardError(text, length); }

// The last resort, async-signal-safe: one line, then the status a shell gives
// a process that the signal ended. No file the game keeps is left torn: saves,
// the registry, layer image saves, the service file writes, file extraction
// and file copies are written into a new file of the program's own beside
// their final name (".<name>.<random>", made exclusively) and renamed into
// place, so each holds its old bytes or the whole new ones (that own file may
// stay beside it; no later write uses or blocks on it). Only what grows by
// appending (the debug log), what is written for watching a run (the call
// log, KAVREN_FRAMES pictures, the KAVREN_AUDIO_WAV mix) and a file in a
// folder that refuses new files (written in place, as standard error says
// once) may be left part written.
[[noreturn]] void EndAtOnce(const char* why, size_t length)
{
    static const char kHead[] = "kavren: ended at once, without its shutdown: ";
    WriteAll(kHead, sizeof(kHead) - 1);
    WriteAll(why, length);
    const int signo = g_nFirstSignal.load();
    _exit(128 + (signo > 0 ? signo : SIGTERM));
}

extern "C" void PlatCloseSignalHandler(int signo)
{
    const int savedErrno = errno;
    const int64_t now = MonotonicNs();
    int64_t first = 0;
    if (g_nFirstSignalNs.compare_exchange_strong(first, now)) {
        g_nFirstSignal.store(signo);
        // The last resort is armed here, by the first request, and by nothing
        // else.
        alarm(kForcedEndSeconds);
    } else if (now - first >= kRepeatNs) {
        static const char kWhy[] = "a second termination or interrupt signal\n";
        EndAtOnce(kWhy, sizeof(kWhy) - 1);
    }
    NoteCloseRequest();
    errno = savedErrno;
}

// The alarm of the last resort. Any other SIGALRM (one sent from outside, or
// one that comes before the shutdown's time is up) does nothing: the process
// ends only when a close request was taken and its time has run out. The
// handler stays installed for the whole run, so that a stray signal never
// takes the default action (the end of the process) either.
extern "C" void PlatForcedEndHandler(int)
{
    const int64_t first = g_nFirstSignalNs.load();
    if (first == 0) return;
    // alarm() never fires early; a little slack for the clocks' rounding.
    constexpr int64_t kDueNs = static_cast<int64_t>(kForcedEndSeconds) * 1'000'000'000 - 50'000'000;
    if (MonotonicNs() - first < kDueNs) return;
    static const char kWhy[] = "still running 5 s after the termination or interrupt signal\n";
    EndAtOnce(kWhy, sizeof(kWhy) - 1);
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
    g_nFirstSignalNs.store(0);
    g_nFirstSignal.store(0);
    SetHandler(SIGALRM, PlatForcedEndHandler);
    SetHandler(SIGTERM, PlatCloseSignalHandler);
    SetHandler(SIGINT, PlatCloseSignalHandler);
}

void PlatRemoveCloseSignals()
{
    SetHandler(SIGTERM, SIG_DFL);
    SetHandler(SIGINT, SIG_DFL);
    alarm(0);
    SetHandler(SIGALRM, SIG_DFL);
    g_nCloseSignals.store(0);
    g_nClosing.store(0);
    g_nFirstSignalNs.store(0);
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
