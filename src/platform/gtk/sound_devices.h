// Whether the desktop has somewhere to send sound, judged without opening
// anything: opening a sound library's driver with nothing behind it (ALSA
// without a sound card, OpenAL over it) makes that library print its
// complaints on standard error.
#pragma once

// Whether the server or device of one of SDL's audio drivers is there:
// "pulseaudio" and "pipewire" by their sockets (or the variable that names
// the server), "alsa" by a playback device of the kernel (or the user's own
// ALSA setup), "sndio" by its server, "dsp" by its device; false for any
// other name.
bool SoundDriverPresent(const char* name);
// Whether any of them is there.
bool SoundDevicePresent();
