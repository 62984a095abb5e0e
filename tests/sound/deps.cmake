# libsndfile writes and decodes the compressed WAVE files the conversion is
# checked against; the sample game's source folder is built by one test.
pkg_check_modules(KV_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(test_sound PRIVATE PkgConfig::KV_TEST_SNDFILE)
target_compile_definitions(test_sound PRIVATE KAVREN_SAMPLE_GAME_DIR="${CMAKE_SOURCE_DIR}/samples/game")
