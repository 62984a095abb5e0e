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

inline ForcedEnd RunWithFileLimit(const std::function<void()>& work, int64_t limitBytes)
{
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid < 0) return ForcedEnd::Failed;
    if (pid == 0) {
        signal(SIGXFSZ, SIG_DFL);
        rlimit core = {0, 0};
        setrlimit(RLIMIT_CORE, &core);
        rlimit size = {};
        getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = static_cast<rlim_t>(limitBytes);
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(3);
        work();
        _exit(0);
    }
    int status = 0;
    bool ended = false;
    WaitUntil([&] {
        ended = ended || waitpid(pid, &status, WNOHANG) == pid;
        return ended;
    }, kEventWaitMs, 2);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return ForcedEnd::Failed;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) return ForcedEnd::Killed;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ForcedEnd::Finished;
    return ForcedEnd::Failed;
}

inline const char* ForcedEndName(ForcedEnd e)
{
    return e == ForcedEnd::Killed ? "killed" : e == ForcedEnd::Finished ? "finished" : "failed";
}
