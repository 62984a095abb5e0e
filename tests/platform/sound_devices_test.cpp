// Which of SDL's audio drivers are tried: those whose server or device the
// desktop shows, in SDL's order, or none (SDL then tries its own order). Each
// environment is a folder that stands for the file-system root, with the
// sockets, devices and configuration files of the case, and variables of
// its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/internal.h"
#include "platform/gtk/sound_devices.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace {

struct SoundCase {
    const char* mName;
    std::map<std::string, std::string> mFiles;       // absolute path -> contents
    std::map<std::string, std::string> mVariables;
    bool mXRootServer = false;
    std::vector<std::string> mTried;
};

const std::string kUid = std::to_string(getuid());

TEST(SoundDrivers, TheDriversTriedFollowWhatTheDesktopShows)
{
    const std::vector<std::string> sdlOrder = {"pulseaudio", "alsa", "sndio", "pipewire", "dsp", "disk", "dummy"};
    const std::string run = "/run/user/1000";
    const SoundCase cases[] = {
        {"nothing at all", {}, {{"XDG_RUNTIME_DIR", run}, {"HOME", "/home/u"}}, false, {}},
        {"the user's PulseAudio socket", {{run + "/pulse/native", ""}}, {{"XDG_RUNTIME_DIR", run}}, false,
         {"pulseaudio"}},
        {"the runtime folder by the user id", {{"/run/user/" + kUid + "/pulse/native", ""}}, {}, false,
         {"pulseaudio"}},
        {"PULSE_RUNTIME_PATH", {{"/srv/pulse/native", ""}}, {{"PULSE_RUNTIME_PATH", "/srv/pulse"}}, false,
         {"pulseaudio"}},
        {"PULSE_RUNTIME_PATH without its socket", {{"/srv/pulse/other", ""}}, {{"PULSE_RUNTIME_PATH", "/srv/pulse"}},
         false, {}},
        {"PULSE_SERVER", {}, {{"PULSE_SERVER", "tcp:sound.example"}}, false, {"pulseaudio"}},
        {"the user's client.conf", {{"/home/u/.config/pulse/client.conf", "default-server = tcp:sound.example\n"}},
         {{"HOME", "/home/u"}}, false, {"pulseaudio"}},
        {"client.conf in XDG_CONFIG_HOME", {{"/cfg/pulse/client.conf", "  default-server=unix:/srv/s\n"}},
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, false, {"pulseaudio"}},
        {"client.conf named by PULSE_CLIENTCONFIG", {{"/srv/c.conf", "default-server = tcp:s\n"}},
         {{"PULSE_CLIENTCONFIG", "/srv/c.conf"}}, false, {"pulseaudio"}},
        {"client.conf with its server in a comment",
         {{"/home/u/.config/pulse/client.conf", "; default-server = tcp:s\n# default-server = tcp:s\nautospawn = no\n"}},
         {{"HOME", "/home/u"}}, false, {}},
        {"client.conf with an empty server", {{"/etc/pulse/client.conf", "default-server =\n"}}, {}, false, {}},
        {"the system's client.conf", {{"/etc/pulse/client.conf", "[x]\ndefault-server = tcp:s ; remote\n"}}, {},
         false, {"pulseaudio"}},
        {"a piece of the system's client.conf",
         {{"/etc/pulse/client.conf", "autospawn = no\n"}, {"/etc/pulse/client.conf.d/50-s.conf", "default-server = s\n"}},
         {}, false, {"pulseaudio"}},
        {"the X root window's property", {}, {{"XDG_RUNTIME_DIR", run}}, true, {"pulseaudio"}},
        {"the system-wide PulseAudio socket", {{"/run/pulse/native", ""}}, {}, false, {"pulseaudio"}},
        {"the user's PipeWire socket", {{run + "/pipewire-0", ""}}, {{"XDG_RUNTIME_DIR", run}}, false, {"pipewire"}},
        {"PIPEWIRE_RUNTIME_DIR", {{"/srv/pw/pipewire-0", ""}}, {{"PIPEWIRE_RUNTIME_DIR", "/srv/pw"}}, false,
         {"pipewire"}},
        {"the system-wide PipeWire socket", {{"/run/pipewire/pipewire-0", ""}}, {}, false, {"pipewire"}},
        {"PIPEWIRE_REMOTE", {}, {{"PIPEWIRE_REMOTE", "pipewire-1"}}, false, {"pipewire"}},
        {"a playback device", {{"/dev/snd/pcmC0D0p", ""}, {"/dev/snd/controlC0", ""}}, {}, false, {"alsa"}},
        {"a capture device only", {{"/dev/snd/pcmC0D0c", ""}, {"/dev/snd/controlC0", ""}}, {}, false, {}},
        {"the system's ALSA configuration", {{"/etc/asound.conf", "pcm.!default { type plug }\n"}}, {}, false,
         {"alsa"}},
        {"the user's ALSA configuration", {{"/home/u/.asoundrc", ""}}, {{"HOME", "/home/u"}}, false, {"alsa"}},
        {"sndio's server", {{"/tmp/sndio/sock0", ""}}, {}, false, {"sndio"}},
        {"OSS", {{"/dev/dsp", ""}}, {}, false, {"dsp"}},
        {"several, in SDL's order",
         {{run + "/pipewire-0", ""}, {run + "/pulse/native", ""}, {"/etc/asound.conf", ""}},
         {{"XDG_RUNTIME_DIR", run}}, false, {"pulseaudio", "alsa", "pipewire"}},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string root = MakeTempFolder("kvsoundroot");
        ASSERT_FALSE(root.empty());
        for (const auto& [path, contents] : c.mFiles) {
            std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
            std::ofstream(root + path) << contents;
        }
        SoundSurroundings where;
        where.mRoot = root;
        const std::map<std::string, std::string> variables = c.mVariables;
        where.mVariable = [variables](const char* name) {
            auto it = variables.find(name);
            return it != variables.end() ? it->second : std::string();
        };
        const bool xRoot = c.mXRootServer;
        where.mXRootServer = [xRoot] { return xRoot; };
        EXPECT_EQ(SoundDriversToTry(sdlOrder, where), c.mTried);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
}

// While a library is probed its lines go nowhere, and the runtime's lines
// of every other thread still reach standard error: another thread writes
// numbered lines while probe after probe begins and ends, each probe's own
// line written straight to descriptor 2 as a library writes it. Every
// numbered line arrives once and whole; no probe's line arrives.
TEST(QuietStandardErrorSpell, TheRuntimesLinesOfOtherThreadsReachStandardErrorDuringAProbe)
{
    const std::string folder = MakeTempFolder("kvquiet");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/stderr.txt";
    const int capture = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(capture, 0);
    std::fflush(stderr);
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    dup2(capture, 2);
    constexpr int kLines = 3000;
    std::atomic<bool> writing{true};
    int probes = 0;
    std::thread runtime([&] {
        for (int i = 0; i < kLines; ++i) PlatPrintDiagnostic("line " + std::to_string(i) + " of the runtime");
        writing = false;
    });
    while (writing.load() || probes < 20) {
        const QuietStandardError quiet;
        static const char kLibrary[] = "a library's complaint\n";
        EXPECT_EQ(write(2, kLibrary, sizeof kLibrary - 1), static_cast<ssize_t>(sizeof kLibrary - 1));
        ++probes;
    }
    runtime.join();
    // The first line after the probes goes where standard error leads again.
    PlatPrintDiagnostic("after the probes");
    dup2(saved, 2);
    close(saved);
    close(capture);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        EXPECT_NE(line, "a library's complaint");
        EXPECT_TRUE(seen.insert(line).second) << line;
    }
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(seen.count("kavren: line " + std::to_string(i) + " of the runtime"), 1u) << i;
    EXPECT_EQ(seen.count("kavren: after the probes"), 1u);
    EXPECT_EQ(lines.size(), static_cast<size_t>(kLines) + 1);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
