# SDL2's joystick subsystem reads the joysticks of the desktop back end.
if(NOT TARGET PkgConfig::KV_PLATFORM_SDL2)
  pkg_check_modules(KV_PLATFORM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
target_link_libraries(kv_platform PRIVATE PkgConfig::KV_PLATFORM_SDL2)
