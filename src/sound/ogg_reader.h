// The libvorbisfile callbacks that read a channel's file image from memory.
#pragma once

#include <vorbis/vorbisfile.h>

extern const ov_callbacks g_oggMemCallbacks;
