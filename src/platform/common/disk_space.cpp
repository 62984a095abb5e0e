// Free space by statvfs; the administrator is effective user 0.
#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"

int64_t PlatGetFreeDiskBytes(const char* enginePath)
{
    if (enginePath == nullptr) return -1;
    const std::string real = PlatResolvePath(enginePath);
    struct statvfs st {};
    if (real.empty() || ::statvfs(real.c_str(), &st) != 0) return -1;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
    return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

bool PlatIsUserAdmin() { return ::geteuid() == 0; }

bool PlatIsExecutableFile(const char* enginePath)
{
    if (enginePath == nullptr) return false;
    const std::string real = PlatResolvePath(enginePath);
    struct stat st {};
    return !real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}
