// Free space of a drive and the user's rights.
#pragma once

#include <cstdint>

// GetDiskFreeSpaceExA: bytes available to the caller on the file system that
// holds an engine path ("C:\" is the file-system root; a path that does not
// exist counts as on the file system of the nearest folder above it that
// does); -1 on failure.
int64_t PlatGetFreeDiskBytes(const char* enginePath);
// IsUserAnAdmin: the effective user is the superuser.
bool PlatIsUserAdmin();
// A regular file that someone may execute (any execute bit).
bool PlatIsExecutableFile(const char* enginePath);
