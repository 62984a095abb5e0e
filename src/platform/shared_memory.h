// Named shared memory (CreateFileMappingA on the paging file, OpenFileMappingA,
// MapViewOfFile): a block of bytes that two processes of the same user see.
//
// A block is the POSIX shared-memory object "/" + name + "." + the user id.
// The creator unlinks a stale block of that name first, then creates it
// exclusively with owner-only access, zero-filled; it unlinks the name again
// when it closes the block. An opener takes only a block that its own user
// created.
#pragma once

#include <cstdint>

struct PlatSharedMemory;

// Creates and maps a block of size bytes (at least 1). Null on failure.
PlatSharedMemory* PlatCreateSharedMemory(const char* name, uint32_t size);
// Maps an existing block whole. Null when there is none (or it is not ours).
PlatSharedMemory* PlatOpenSharedMemory(const char* name);
uint8_t* PlatSharedMemoryData(PlatSharedMemory* block);
uint32_t PlatSharedMemorySize(PlatSharedMemory* block);
// UnmapViewOfFile and CloseHandle.
void PlatCloseSharedMemory(PlatSharedMemory* block);
