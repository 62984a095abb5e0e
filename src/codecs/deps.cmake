# JPEG files are decoded and written through libjpeg (the IJG 6b interface).
pkg_check_modules(KV_LIBJPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
target_link_libraries(kv_codecs PUBLIC PkgConfig::KV_LIBJPEG)
