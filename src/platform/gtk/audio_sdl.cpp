// The SDL output of the mixer: the default device, float stereo, fed from
// SDL's audio thread one period at a time. SDL is started per subsystem, so
// other users of SDL in the platform layer keep their own subsystems.
#include <SDL.h>

#include "platform/common/audio_internal.h"

namespace {
SDL_AudioDeviceID g_nSdlAudioDevice = 0;

void SdlAudioCallback(void*, Uint8* stream, int len)
{
    const uint32_t frames = static_cast<uint32_t>(len) / (2 * sizeof(float));
    PlatMixerFillOutput(reinterpret_cast<float*>(stream), frames);
}
}  // namespace

bool PlatSdlAudioOpen(uint32_t* outputRate)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = SdlAudioCallback;
    SDL_AudioSpec have;
    SDL_zero(have);
    g_nSdlAudioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (g_nSdlAudioDevice == 0 || have.freq <= 0) {
        if (g_nSdlAudioDevice != 0) SDL_CloseAudioDevice(g_nSdlAudioDevice);
        g_nSdlAudioDevice = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    *outputRate = static_cast<uint32_t>(have.freq);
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
