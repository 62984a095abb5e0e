// Free space by statvfs; the administrator is effective user 0.
#include "platform/disk_space.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"

int64_t PlatGetFreeDiskBytes(const char* enginePath)
{
    if (enginePath == nullptr) return -1;
    // A path that does not exist (yet) lies on the file system of the
    // nearest folder above it that does.
    std::string real = PlatResolvePath(enginePath);
    struct statvfs st {};
    while (!real.empty() && ::statvfs(real.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return -1;
        const size_t slash = real.find_last_of('/');
        if (slash == std::string::npos || real == "/") return -1;
        real = slash == 0 ? std::string("/") : real.substr(0, slash);
    }
    if (real.empty()) return -1;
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
