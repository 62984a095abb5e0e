// Whether the desktop has somewhere to send sound, judged without opening
// anything: a sound server's socket or a sound device.
#include "platform/gtk/sound_devices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool EnvSet(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The user's runtime folder, where the sound servers keep their sockets.
std::string RuntimeFolder()
{
    if (EnvSet("XDG_RUNTIME_DIR")) return std::getenv("XDG_RUNTIME_DIR");
    return "/run/user/" + std::to_string(getuid());
}

// A playback device of the kernel's sound drivers (pcmC<card>D<device>p).
bool AlsaPlaybackDevice()
{
    DIR* dir = opendir("/dev/snd");
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        if (std::strncmp(e->d_name, "pcmC", 4) == 0 && n > 4 && e->d_name[n - 1] == 'p') found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace

bool SoundDriverPresent(const char* name)
{
    const std::string driver = name != nullptr ? name : "";
    if (driver == "pulseaudio")
        return EnvSet("PULSE_SERVER") || PathExists(RuntimeFolder() + "/pulse/native") || PathExists("/run/pulse/native");
    if (driver == "pipewire") return EnvSet("PIPEWIRE_REMOTE") || PathExists(RuntimeFolder() + "/pipewire-0");
    if (driver == "alsa")
        return AlsaPlaybackDevice() || (EnvSet("HOME") && PathExists(std::string(std::getenv("HOME")) + "/.asoundrc"));
    if (driver == "sndio") return EnvSet("AUDIODEVICE") || PathExists("/tmp/sndio");
    if (driver == "dsp") return PathExists("/dev/dsp");
    return false;
}

bool SoundDevicePresent()
{
    for (const char* driver : {"pulseaudio", "pipewire", "alsa", "sndio", "dsp"})
        if (SoundDriverPresent(driver)) return true;
    return false;
}
