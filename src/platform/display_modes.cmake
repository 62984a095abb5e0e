# XRandR tells the modes of each monitor for the desktop back end.
pkg_check_modules(KV_PLATFORM_XRANDR REQUIRED IMPORTED_TARGET xrandr)
target_link_libraries(kv_platform PRIVATE PkgConfig::KV_PLATFORM_XRANDR)
