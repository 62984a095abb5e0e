// Where the desktop can send sound: a sound server's socket, the variables
// and configuration files that name a server, or a sound device.
#include "platform/gtk/sound_devices.h"

#include "platform/common/internal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

class Looker {
public:
    explicit Looker(const SoundSurroundings& where) : mWhere(where) {}

    std::string Variable(const char* name) const
    {
        if (mWhere.mVariable) return mWhere.mVariable(name);
        const char* v = std::getenv(name);
        return v != nullptr ? v : "";
    }
    // A path of the file system as the checks see it.
    std::string Path(const std::string& absolute) const { return mWhere.mRoot + absolute; }
    bool Exists(const std::string& absolute) const
    {
        struct stat st;
        return !absolute.empty() && absolute[0] == '/' && stat(Path(absolute).c_str(), &st) == 0;
    }
    // The user's runtime folder, where the sound servers keep their sockets.
    std::string RuntimeFolder() const
    {
        const std::string v = Variable("XDG_RUNTIME_DIR");
        return !v.empty() ? v : "/run/user/" + std::to_string(getuid());
    }
    std::string ConfigFolder() const
    {
        const std::string v = Variable("XDG_CONFIG_HOME");
        if (!v.empty()) return v;
        const std::string home = Variable("HOME");
        return !home.empty() ? home + "/.config" : "";
    }
    bool XRootServer() const
    {
        if (mWhere.mXRootServer) return mWhere.mXRootServer();
        return RealXRootServer();
    }

private:
    bool RealXRootServer() const;
    const SoundSurroundings& mWhere;
};

// The X root window's PULSE_SERVER property, which a PulseAudio server puts
// there for the clients of its display; read over a connection of its own.
bool Looker::RealXRootServer() const
{
    if (Variable("DISPLAY").empty()) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return false;
    bool found = false;
    const Atom name = XInternAtom(dpy, "PULSE_SERVER", True);
    if (name != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), name, 0, 256, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success)
            found = type != None && count > 0;
        if (data != nullptr) XFree(data);
    }
    XCloseDisplay(dpy);
    return found;
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Whether a PulseAudio client configuration file names a default server.
// Only the start of a large file is read.
bool ConfigNamesServer(const std::string& realPath)
{
    std::ifstream in(realPath);
    std::string line;
    for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.resize(comment);
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (Trim(line.substr(0, eq)) == "default-server" && !Trim(line.substr(eq + 1)).empty()) return true;
    }
    return false;
}

// The client configuration PulseAudio reads (the one the variable names,
// else the user's, else the system's) and the pieces in its ".d" folder.
bool PulseConfigNamesServer(const Looker& l)
{
    std::vector<std::string> candidates;
    const std::string named = l.Variable("PULSE_CLIENTCONFIG");
    if (!named.empty()) {
        candidates.push_back(named);
    } else {
        const std::string config = l.ConfigFolder();
        if (!config.empty()) candidates.push_back(config + "/pulse/client.conf");
        const std::string home = l.Variable("HOME");
        if (!home.empty()) candidates.push_back(home + "/.pulse/client.conf");
        candidates.push_back("/etc/pulse/client.conf");
    }
    for (const std::string& file : candidates) {
        if (!l.Exists(file)) continue;
        if (ConfigNamesServer(l.Path(file))) return true;
        std::vector<std::string> pieces;
        if (DIR* dir = opendir(l.Path(file + ".d").c_str())) {
            while (const dirent* e = readdir(dir)) {
                const std::string n = e->d_name;
                if (n.size() > 5 && n.compare(n.size() - 5, 5, ".conf") == 0) pieces.push_back(n);
            }
            closedir(dir);
        }
        for (const std::string& n : pieces)
            if (ConfigNamesServer(l.Path(file + ".d/" + n))) return true;
        return false;   // the first file found is the one that counts
    }
    return false;
}

bool PulsePresent(const Looker& l)
{
    if (!l.Variable("PULSE_SERVER").empty()) return true;
    const std::string runtimePath = l.Variable("PULSE_RUNTIME_PATH");
    if (!runtimePath.empty() && l.Exists(runtimePath + "/native")) return true;
    if (l.Exists(l.RuntimeFolder() + "/pulse/native") || l.Exists("/run/pulse/native") ||
        l.Exists("/var/run/pulse/native"))
        return true;
    return PulseConfigNamesServer(l) || l.XRootServer();
}

bool PipeWirePresent(const Looker& l)
{
    if (!l.Variable("PIPEWIRE_REMOTE").empty()) return true;
    const std::string own = l.Variable("PIPEWIRE_RUNTIME_DIR");
    if (!own.empty() && l.Exists(own + "/pipewire-0")) return true;
    return l.Exists(l.RuntimeFolder() + "/pipewire-0") || l.Exists("/run/pipewire/pipewire-0");
}

// A playback device of the kernel's sound drivers (pcmC<card>D<device>p).
bool AlsaPlaybackDevice(const Looker& l)
{
    DIR* dir = opendir(l.Path("/dev/snd").c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        if (std::strncmp(e->d_name, "pcmC", 4) == 0 && n > 4 && e->d_name[n - 1] == 'p') found = true;
    }
    closedir(dir);
    return found;
}

bool AlsaPresent(const Looker& l)
{
    if (AlsaPlaybackDevice(l) || l.Exists("/etc/asound.conf")) return true;
    const std::string home = l.Variable("HOME");
    return !home.empty() && l.Exists(home + "/.asoundrc");
}

}  // namespace

bool SoundDriverPresent(const char* name, const SoundSurroundings& where)
{
    const Looker l(where);
    const std::string driver = name != nullptr ? name : "";
    if (driver == "pulseaudio") return PulsePresent(l);
    if (driver == "pipewire") return PipeWirePresent(l);
    if (driver == "alsa") return AlsaPresent(l);
    if (driver == "sndio") return !l.Variable("AUDIODEVICE").empty() || l.Exists("/tmp/sndio");
    if (driver == "dsp") return l.Exists("/dev/dsp");
    return false;
}

std::vector<std::string> SoundDriversToTry(const std::vector<std::string>& sdlOrder, const SoundSurroundings& where)
{
    std::vector<std::string> drivers;
    for (const std::string& d : sdlOrder)
        if (SoundDriverPresent(d.c_str(), where)) drivers.push_back(d);
    return drivers;
}

QuietStandardError::QuietStandardError() : mOn(PlatBeginQuietStandardError()) {}

QuietStandardError::~QuietStandardError()
{
    if (mOn) PlatEndQuietStandardError();
}
