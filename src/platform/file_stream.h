// A C stdio stream on an engine path, for libraries that write into one
// (libjpeg's file destination, the PNG companion's save entry).
#pragma once

#include <cstdio>

// fopen "wb" of the engine path (mapped as PlatFileOpen maps it): the file is
// created or replaced. Null when it cannot be created. Closed with fclose.
FILE* PlatOpenWriteStream(const char* enginePath);
