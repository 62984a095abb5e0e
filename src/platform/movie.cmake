# GStreamer plays the MPEG movies of the desktop back end (playbin with gtksink).
pkg_check_modules(KV_PLATFORM_GST REQUIRED IMPORTED_TARGET gstreamer-1.0)
target_link_libraries(kv_platform PRIVATE PkgConfig::KV_PLATFORM_GST)
