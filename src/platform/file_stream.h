// A C stdio stream on an engine path, for libraries that write into one
// (libjpeg's file destination, the PNG companion's save entry).
#pragma once

#include <cstdio>

// fopen "wb" beside the engine path (mapped as PlatFileOpen maps it; see
// PlatFileCreateBeside): the file is created or replaced only by
// PlatCommitWriteStream, whole. Null when it cannot be created. Ended with
// PlatCommitWriteStream or PlatDiscardWriteStream, never fclose.
FILE* PlatOpenWriteStream(const char* enginePath);
// Syncs and closes the stream and puts its file in place; false on failure
// (the old file is then left as it was).
bool PlatCommitWriteStream(FILE* f);
// Closes the stream and drops what was written; the old file stays.
void PlatDiscardWriteStream(FILE* f);
// True when a write into the stream has failed (ferror): what a library that
// gave up while writing into it met was the file, not its own data.
bool PlatWriteStreamFailed(FILE* f);
