// For tests of what the desktop prints when it has nowhere to send sound: an
// environment in which no sound server is reachable, and standard error
// caught while a piece of a test runs.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

// While it lives: no sound server is named, and the runtime folder and home
// are an empty folder of their own (so no server socket is found there).
class NoSoundServer {
public:
    NoSoundServer() : mRoot(MakeTempFolder("kvnosound"))
    {
        for (const char* name : {"SDL_AUDIODRIVER", "XDG_RUNTIME_DIR", "HOME", "PULSE_SERVER", "PIPEWIRE_REMOTE",
                                 "AUDIODEVICE", "PULSE_RUNTIME_PATH", "PULSE_CLIENTCONFIG", "PIPEWIRE_RUNTIME_DIR",
                                 "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            mSaved.push_back({name, v != nullptr ? v : "", v != nullptr});
            unsetenv(name);
        }
        setenv("XDG_RUNTIME_DIR", mRoot.c_str(), 1);
        setenv("HOME", mRoot.c_str(), 1);
    }
    ~NoSoundServer()
    {
        for (const Saved& e : mSaved) {
            if (e.mHad) setenv(e.mName, e.mOld.c_str(), 1);
            else unsetenv(e.mName);
        }
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }
    NoSoundServer(const NoSoundServer&) = delete;
    NoSoundServer& operator=(const NoSoundServer&) = delete;
    const std::string& Root() const { return mRoot; }

private:
    struct Saved {
        const char* mName;
        std::string mOld;
        bool mHad;
    };
    std::string mRoot;
    std::vector<Saved> mSaved;
};

// Whether this machine has a sound card (or sndio's server), on which a
// device may open and play.
inline bool MachineHasSoundCard()
{
    bool card = std::filesystem::exists("/dev/dsp") || std::filesystem::exists("/tmp/sndio");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/snd", ec)) {
        const std::string n = e.path().filename().string();
        card = card || (n.rfind("pcmC", 0) == 0 && n.back() == 'p');
    }
    return card;
}

// What the piece printed on standard error (into a file in the folder).
inline std::string StandardErrorOf(const std::string& folder, const std::function<void()>& piece)
{
    const std::string path = folder + "/stderr.txt";
    std::fflush(stderr);
    const int old = dup(2);
    FILE* capture = std::fopen(path.c_str(), "w");
    if (old < 0 || capture == nullptr) {
        if (capture != nullptr) std::fclose(capture);
        if (old >= 0) close(old);
        piece();
        return "(standard error could not be caught)";
    }
    dup2(fileno(capture), 2);
    piece();
    std::fflush(stderr);
    dup2(old, 2);
    close(old);
    std::fclose(capture);
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
