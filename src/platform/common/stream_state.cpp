// The error state of a stream that a library writes into.
#include <cstdio>

#include "platform/file_stream.h"

bool PlatWriteStreamFailed(FILE* f) { return f != nullptr && std::ferror(f) != 0; }
