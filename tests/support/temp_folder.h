// A new, empty folder of the test's own below the system's temporary folder
// (or below base when one is given), its name beginning with the prefix;
// empty when none can be made.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

inline std::string MakeTempFolder(const std::string& prefix, const std::filesystem::path& base = {})
{
    std::string tmpl = ((base.empty() ? std::filesystem::temp_directory_path() : base) / (prefix + "XXXXXX")).string();
    return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}
