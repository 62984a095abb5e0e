// Where the desktop can send sound, judged without opening anything, and a
// way to let the sound libraries look for themselves without their
// complaints reaching standard error: opening a sound library's driver with
// nothing behind it (ALSA without a sound card, OpenAL over it, JACK without
// its server) makes that library print them there.
#pragma once

#include <functional>
#include <string>
#include <vector>

// What the checks look at. The real desktop by default; tests give a folder
// that stands for the file-system root, variables of their own and the X
// root window's server property.
struct SoundSurroundings {
    // Put before every absolute path that is looked at ("" for the real root).
    std::string mRoot;
    // A variable's value ("" when unset); the process's own when empty.
    std::function<std::string(const char*)> mVariable;
    // Whether the X root window names a PulseAudio server (its PULSE_SERVER
    // property); asked only when nothing else has found that server.
    std::function<bool()> mXRootServer;
};

// Whether the server or device of one of SDL's audio drivers is there:
// "pulseaudio" by the variable or the client configuration that names its
// server, the X root window's property, or its socket (the user's, in
// PULSE_RUNTIME_PATH or the runtime folder, or the system-wide one);
// "pipewire" by the variable that names the remote or its socket (the
// user's, or the system-wide one); "alsa" by a playback device of the
// kernel or an ALSA configuration (the user's or the system's); "sndio" by
// its server; "dsp" by its device; false for any other name.
bool SoundDriverPresent(const char* name, const SoundSurroundings& where = SoundSurroundings());

// The drivers of SDL's order (its names, in its order) that are worth
// trying, those that are present. Empty when none is: SDL then tries its
// own order.
std::vector<std::string> SoundDriversToTry(const std::vector<std::string>& sdlOrder,
                                           const SoundSurroundings& where = SoundSurroundings());

// While one lives, what libraries write to standard error goes nowhere: the
// sound libraries probe their drivers inside it. The runtime's own lines
// still reach the real standard error (PlatWriteStandardError). One at a
// time in the process.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    bool mOn = false;
};
