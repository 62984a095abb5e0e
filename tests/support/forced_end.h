// A write ended by force in its middle. The work runs in a child process
// whose files may not grow past a limit (RLIMIT_FSIZE): the write that would
// cross it ends the process at once with SIGXFSZ, as a kill would, with no
// chance to tidy up. What the child leaves on disk is what a player finds
// after a forced end at that byte.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "support/wait_until.h"

enum class ForcedEnd { Killed, Finished, Failed };

// Runs work in a child process whose files may not grow past limitBytes,
// SIGXFSZ left to end it (killAtLimit) or ignored; waits for it (killed when
// it does not end in time). True with its wait status when it ended by
// itself.
inline bool RunChildWithFileSize(const std::function<int()>& work, int64_t limitBytes, bool killAtLimit, int* status)
{
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        signal(SIGXFSZ, killAtLimit ? SIG_DFL : SIG_IGN);
        rlimit core = {0, 0};
        setrlimit(RLIMIT_CORE, &core);
        rlimit size = {};
        getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = static_cast<rlim_t>(limitBytes);
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(255);
        _exit(work());
    }
    bool ended = false;
    WaitUntil([&] {
        ended = ended || waitpid(pid, status, WNOHANG) == pid;
        return ended;
    }, kEventWaitMs, 2);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, status, 0);
    }
    return ended;
}

inline ForcedEnd RunWithFileLimit(const std::function<void()>& work, int64_t limitBytes)
{
    int status = 0;
    if (!RunChildWithFileSize([&] { work(); return 0; }, limitBytes, true, &status)) return ForcedEnd::Failed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) return ForcedEnd::Killed;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ForcedEnd::Finished;
    return ForcedEnd::Failed;
}

// The work run in a child process whose files may not grow past a limit,
// with the signal ignored: the write that would cross it fails with "file too
// large" (EFBIG), as on a full disk, and the work goes on. The child's exit
// status (what work returned, 0 to 255), or -1 when it did not exit by itself.
inline int RunWithFileRoom(const std::function<int()>& work, int64_t limitBytes)
{
    int status = 0;
    if (!RunChildWithFileSize(work, limitBytes, false, &status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline const char* ForcedEndName(ForcedEnd e)
{
    return e == ForcedEnd::Killed ? "killed" : e == ForcedEnd::Finished ? "finished" : "failed";
}
