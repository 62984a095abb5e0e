// The runtime started as a process of its own on a game folder, signalled and
// waited for as a user's shell would do it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/runtime_binary.h"
#include "support/wait_until.h"

extern char** environ;


class RuntimeProcess {
public:
    RuntimeProcess() = default;
    RuntimeProcess(const RuntimeProcess&) = delete;
    RuntimeProcess& operator=(const RuntimeProcess&) = delete;
    // Whatever a test left running does not outlive it.
    ~RuntimeProcess()
    {
        if (mPid > 0 && !mEnded) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &mStatus, 0);
        }
    }

    // Starts the runtime with this process's environment plus the settings
    // given as "NAME=value" (which win); names listed in drop are left out.
    // quiet: its standard error (the texts of headless boxes) is dropped.
    // args: its command-line arguments.
    bool Start(const std::string& binary, const std::vector<std::string>& settings,
               const std::vector<std::string>& drop = {}, bool quiet = false,
               const std::vector<std::string>& args = {})
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            bool keep = true;
            for (const std::string& s : settings) keep = keep && s.substr(0, s.find('=')) != name;
            for (const std::string& d : drop) keep = keep && d != name;
            if (keep) env.push_back(entry);
        }
        env.insert(env.end(), settings.begin(), settings.end());
        // Everything the child needs is built before the fork.
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words = {binary};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string errFile = mErrFile.string();
        mPid = fork();
        if (mPid == 0) {
            if (quiet || !errFile.empty()) {
                const int fd = quiet ? open("/dev/null", O_WRONLY) : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0) dup2(fd, 2);
            }
            execve(binary.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return mPid > 0;
    }

    // The standard error of the runs started from now on goes into this
    // file (unless a run is quiet).
    void CaptureStderrTo(const std::filesystem::path& file) { mErrFile = file; }

    bool Signal(int signo) const { return mPid > 0 && !mEnded && kill(mPid, signo) == 0; }

    // Waits up to ms of real time for the end; true when it has ended.
    bool WaitExit(int ms = kEventWaitMs)
    {
        bool gone = false;  // no such child (never started, or reaped elsewhere)
        WaitUntil([&] {
            if (!mEnded && !gone) {
                const pid_t r = waitpid(mPid, &mStatus, WNOHANG);
                mEnded = r == mPid;
                gone = r < 0;
            }
            return mEnded || gone;
        }, ms, 2);
        return mEnded;
    }

    // Sends the signal and measures, in milliseconds of real time, how long
    // the process takes to end (-1: not within limitMs).
    int64_t SignalAndTimeExit(int signo, int limitMs)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!Signal(signo) || !WaitExit(limitMs)) return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    bool Running() { return mPid > 0 && !WaitExit(0); }
    // Waits up to ms of real time until the program catches the signal (its
    // handler is installed: /proc tells); false when it ended first or the
    // time ran out.
    bool WaitUntilCatching(int signo, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Running() && std::chrono::steady_clock::now() < until) {
            std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigCgt:", 0) != 0) continue;
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                if ((mask >> (signo - 1)) & 1u) return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    // Ended by returning from its entry (not by a signal), with that code.
    bool ExitedNormally() const { return mEnded && WIFEXITED(mStatus); }
    int ExitCode() const { return WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1; }
    pid_t Pid() const { return mPid; }

private:
    pid_t mPid = -1;
    std::filesystem::path mErrFile;
    int mStatus = 0;
    bool mEnded = false;
};
