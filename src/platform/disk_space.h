// Free space of a drive and the user's rights.
#pragma once

#include <cstdint>

// GetDiskFreeSpaceExA: bytes available to the caller on the file system of
// an engine path ("C:\" is the file-system root); -1 on failure.
int64_t PlatGetFreeDiskBytes(const char* enginePath);
// IsUserAnAdmin: the effective user is the superuser.
bool PlatIsUserAdmin();
// A regular file that someone may execute (any execute bit).
bool PlatIsExecutableFile(const char* enginePath);
