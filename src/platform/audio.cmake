# SDL2 carries the sound output of the desktop back end (audio subsystem only).
pkg_check_modules(KV_PLATFORM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(kv_platform PRIVATE PkgConfig::KV_PLATFORM_SDL2)
