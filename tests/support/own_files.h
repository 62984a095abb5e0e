// The runtime's own new files, written beside a destination before the
// rename (".<name>.<12 letters and digits>"), as the tests look for them.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

inline bool IsOwnFileName(const std::string& name)
{
    if (name.size() < 15 || name[0] != '.' || name[name.size() - 13] != '.') return false;
    for (size_t i = name.size() - 12; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isdigit(c) && !std::islower(c)) return false;
    }
    return true;
}

// The names in a folder (not below it), sorted; empty when it cannot be read.
inline std::vector<std::string> FolderNames(const std::filesystem::path& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The runtime's own files left in a folder (not below it).
inline std::vector<std::string> OwnFilesLeft(const std::filesystem::path& dir)
{
    std::vector<std::string> out;
    for (const std::string& n : FolderNames(dir))
        if (IsOwnFileName(n)) out.push_back(n);
    return out;
}
