# fontconfig lists the installed font families and FreeType draws their glyphs
# (both back ends).
pkg_check_modules(KV_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(kv_platform PRIVATE PkgConfig::KV_FONTS)
