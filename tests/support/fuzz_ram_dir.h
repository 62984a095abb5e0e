// Files of a fuzz target that writes its input into its game folder
// (SetUpFuzzGameDir: in memory where the system has a RAM-backed folder).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/fuzz_game_dir.h"

// Writes the bytes as the file (no sync: nothing outlives the process).
// False when it cannot be written.
inline bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
