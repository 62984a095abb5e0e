# libvorbisfile with libvorbis and libogg decode the Ogg Vorbis sounds.
pkg_check_modules(KV_SOUND_VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
target_link_libraries(kv_sound PUBLIC PkgConfig::KV_SOUND_VORBIS)
