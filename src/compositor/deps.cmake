# The row kernels are short loops whose speed depends on where they fall
# against the instruction fetch boundaries: keep their loops aligned.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/compositor/pixel_kernels_sse2.cpp
  PROPERTIES COMPILE_OPTIONS "-falign-loops=32")
