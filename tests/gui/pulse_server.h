// A PulseAudio server of the test's own: a null sink, its socket in a folder
// of its own, started, killed and started again on the same socket, as a
// desktop's sound server is restarted. While it lives the process's
// variables name that socket (PULSE_SERVER) and nothing else of the desktop.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/no_sound_device.h"
#include "support/wait_until.h"

extern char** environ;

class OwnPulseServer {
public:
    OwnPulseServer()
    {
        mProgram = FindProgram("pulseaudio");
        mSocket = mNone.Root() + "/native";
        setenv("PULSE_SERVER", ("unix:" + mSocket).c_str(), 1);
    }
    ~OwnPulseServer()
    {
        Stop();
        unsetenv("PULSE_SERVER");
    }
    OwnPulseServer(const OwnPulseServer&) = delete;
    OwnPulseServer& operator=(const OwnPulseServer&) = delete;

    // Starts the server and waits until a client can connect; false when
    // the program is missing or does not come up.
    bool Start()
    {
        if (mProgram.empty() || mPid > 0) return false;
        const std::string socketArg = "module-native-protocol-unix auth-anonymous=1 socket=" + mSocket;
        std::vector<std::string> args = {mProgram,       "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--use-pid-file=no", "--log-target=file:" + mNone.Root() + "/log",
                                         "-L",           socketArg,
                                         "-L",           "module-null-sink sink_name=kvnull"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::error_code ec;
        std::filesystem::remove(mSocket, ec);
        if (posix_spawn(&mPid, mProgram.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            mPid = -1;
            return false;
        }
        if (WaitUntil([&] { return Answers(); }, kEventWaitMs, 20)) return true;
        Stop();
        return false;
    }
    // Kills the server at once (its socket file stays).
    void Kill()
    {
        if (mPid <= 0) return;
        kill(mPid, SIGKILL);
        int status = 0;
        waitpid(mPid, &status, 0);
        mPid = -1;
    }
    void Stop()
    {
        if (mPid <= 0) return;
        kill(mPid, SIGTERM);
        int status = 0;
        if (!WaitUntil([&] { return waitpid(mPid, &status, WNOHANG) == mPid; }, kEventWaitMs, 10)) Kill();
        mPid = -1;
    }
    // What `pactl` prints of the server's playback streams.
    std::string SinkInputs() const { return Pactl("list sink-inputs"); }
    bool Available() const { return !mProgram.empty() && !FindProgram("pactl").empty(); }

private:
    static std::string FindProgram(const char* name)
    {
        for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
            const std::string p = std::string(dir) + "/" + name;
            if (access(p.c_str(), X_OK) == 0) return p;
        }
        return "";
    }
    std::string Pactl(const std::string& words) const
    {
        std::string out;
        FILE* p = popen(("pactl " + words + " 2>/dev/null").c_str(), "r");
        if (p == nullptr) return out;
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    }
    bool Answers() const { return Pactl("info").find("Server String") != std::string::npos; }

    NoSoundServer mNone;
    std::string mProgram;
    std::string mSocket;
    pid_t mPid = -1;
};
