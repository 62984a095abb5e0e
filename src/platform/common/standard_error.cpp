// The runtime's own lines on standard error, and the quiet spells in which
// what a library prints there goes nowhere.
//
// A sound library probed for its drivers prints from whatever thread runs it,
// and a helper program it starts inherits descriptor 2, so a quiet spell
// points descriptor 2 itself at /dev/null. The runtime's own lines never
// depend on that descriptor during a spell: they go to a second descriptor of
// the real standard error, made as the spell begins and never closed, so a
// writer that chose it a moment before the spell ended still writes to a
// live descriptor. A writer announces itself before it looks whether a spell
// is on, and a spell waits for the writers that chose descriptor 2 before it
// turns that descriptor away: no line falls between the two.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/common/internal.h"

namespace {

// A descriptor of the real standard error, made by the first spell and
// renewed by each later one; -1 until then.
std::atomic<int> g_fdRealStandardError{-1};
std::atomic<int> g_nQuietSpell{0};
// Writers that chose descriptor 2 and have not finished their line.
std::atomic<int> g_nPlainWriters{0};
// One spell at a time.
std::mutex g_mxQuietSpell;

void WriteAllTo(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

void PlatWriteStandardError(const char* text, size_t length)
{
    if (text == nullptr || length == 0) return;
    g_nPlainWriters.fetch_add(1);
    if (g_nQuietSpell.load() == 0) {
        WriteAllTo(STDERR_FILENO, text, length);
        g_nPlainWriters.fetch_sub(1);
        return;
    }
    g_nPlainWriters.fetch_sub(1);
    WriteAllTo(g_fdRealStandardError.load(), text, length);
}

bool PlatBeginQuietStandardError()
{
    g_mxQuietSpell.lock();
    std::fflush(stderr);
    int kept = g_fdRealStandardError.load();
    bool ready = false;
    if (kept < 0) {
        kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (kept >= 0) g_fdRealStandardError.store(kept);
        ready = kept >= 0;
    } else {
        // Standard error may have been pointed elsewhere since the last spell.
        ready = dup3(STDERR_FILENO, kept, O_CLOEXEC) >= 0;
    }
    const int nowhere = ready ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (nowhere < 0) {
        g_mxQuietSpell.unlock();
        return false;
    }
    g_nQuietSpell.store(1);
    while (g_nPlainWriters.load() != 0) sched_yield();
    dup2(nowhere, STDERR_FILENO);
    close(nowhere);
    return true;
}

void PlatEndQuietStandardError()
{
    std::fflush(stderr);
    dup2(g_fdRealStandardError.load(), STDERR_FILENO);
    g_nQuietSpell.store(0);
    g_mxQuietSpell.unlock();
}
