// The game folder of a fuzz target that writes its input into files: made
// once per process in a RAM-backed folder where the system has one
// (/dev/shm), so no input waits for a disk, and removed when the process ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fuzz_game_dir.h"

inline const std::string& SetUpFuzzRamGameDir(const char* prefix)
{
    static const std::string* s_dir = nullptr;
    if (s_dir != nullptr) return *s_dir;
    std::error_code ec;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
    s_dir = &SetUpFuzzGameDir(prefix);
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(*s_dir, e);
    });
    return *s_dir;
}

// Writes the bytes as the file (no sync: nothing outlives the process).
// False when it cannot be written.
inline bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
