// The libvorbisfile callbacks that read a channel's file image from memory.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>

extern const ov_callbacks g_oggMemCallbacks;

struct SoundChannel;
// Assembles one half of the channel's stream in its staging block from an
// open decoder positioned at the channel's source position: the bytes
// assembled (at least half the buffer), or an error.
int32_t DecodeOggIntoStaging(OggVorbis_File* decoder, SoundChannel* ch);
