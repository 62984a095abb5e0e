// The SDL output of the mixer: the default device, float stereo, fed from
// SDL's audio thread one period at a time. SDL is started per subsystem, so
// other users of SDL in the platform layer keep their own subsystems.
//
// The drivers whose server or device is seen to be there
// (SoundDriversToTry) are tried first, in SDL's order; when none is seen, or
// none of them opens, SDL tries its own order. A driver with nothing behind
// it (ALSA without a sound card, JACK without its server) makes its library
// print its complaints on standard error, so the tries are made with
// standard error quiet. SDL_AUDIODRIVER set by the user is taken as it
// stands, complaints and all.
//
// The program's name reaches the sound server through SDL's hints (a name
// the user set in their variables stays), its icon name through PulseAudio's
// property variable (unless the user set that one).
#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/common/audio_internal.h"
#include "platform/gtk/sound_devices.h"

namespace {
SDL_AudioDeviceID g_nSdlAudioDevice = 0;

void SdlAudioCallback(void*, Uint8* stream, int len)
{
    const uint32_t frames = static_cast<uint32_t>(len) / (2 * sizeof(float));
    PlatMixerFillOutput(reinterpret_cast<float*>(stream), frames);
}

// Starts SDL's audio subsystem with the driver in force and opens its
// default device; 0 (and the subsystem stopped again) when either fails.
SDL_AudioDeviceID OpenDefaultDevice(uint32_t* outputRate)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = SdlAudioCallback;
    SDL_AudioSpec have;
    SDL_zero(have);
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0 || have.freq <= 0) {
        if (device != 0) SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    *outputRate = static_cast<uint32_t>(have.freq);
    return device;
}

constexpr char kIconVariable[] = "PULSE_PROP_application.icon_name";

// The names are set before each open: SDL reads them when it connects.
void GiveNames(const std::string& appName)
{
    SDL_SetHint(SDL_HINT_APP_NAME, appName.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, appName.c_str());
    // Set only when it changes: a reopen for the same game sets nothing.
    static const bool s_userNamedIcon = std::getenv(kIconVariable) != nullptr;
    if (s_userNamedIcon) return;
    const char* now = std::getenv(kIconVariable);
    if (now == nullptr || appName != now) setenv(kIconVariable, appName.c_str(), 1);
}
}  // namespace

bool PlatSdlAudioOpen(uint32_t* outputRate, const std::string& appName)
{
    GiveNames(appName);
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    if (chosen != nullptr && chosen[0] != '\0') {
        g_nSdlAudioDevice = OpenDefaultDevice(outputRate);
    } else {
        std::vector<std::string> order;
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
            if (const char* driver = SDL_GetAudioDriver(i)) order.push_back(driver);
        const std::vector<std::string> present = SoundDriversToTry(order);
        const QuietStandardError quiet;
        for (size_t i = 0; i < present.size() && g_nSdlAudioDevice == 0; ++i) {
            SDL_SetHint(SDL_HINT_AUDIODRIVER, present[i].c_str());
            g_nSdlAudioDevice = OpenDefaultDevice(outputRate);
        }
        if (g_nSdlAudioDevice == 0) {
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
            g_nSdlAudioDevice = OpenDefaultDevice(outputRate);
        }
    }
    if (g_nSdlAudioDevice == 0) return false;
    SDL_PauseAudioDevice(g_nSdlAudioDevice, 0);
    return true;
}

void PlatSdlAudioClose()
{
    if (g_nSdlAudioDevice == 0) return;
    SDL_CloseAudioDevice(g_nSdlAudioDevice);
    g_nSdlAudioDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool PlatSdlAudioLost()
{
    return g_nSdlAudioDevice != 0 && SDL_GetAudioDeviceStatus(g_nSdlAudioDevice) == SDL_AUDIO_STOPPED;
}
