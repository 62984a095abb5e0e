// Where the runtime program of this build lies.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// The runtime built beside the test programs (KAVREN_TEST_BIN names the
// folder when set); empty when there is none.
inline std::string RuntimeBinary()
{
    const char* dir = std::getenv("KAVREN_TEST_BIN");
    if (dir != nullptr && dir[0] != '\0') return std::string(dir) + "/kavren";
    std::error_code ec;
    const std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "kavren";
    return !ec && std::filesystem::exists(beside) ? beside.string() : std::string();
}
