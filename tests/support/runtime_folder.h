// A runtime folder of the test's own: links to the companion libraries of the
// build and to the test E-mote runtime beside them.
#pragma once

#include <filesystem>

// into: an empty folder; bin: the build's folder of programs and companions.
inline void LinkRuntimeFolder(const std::filesystem::path& into, const std::filesystem::path& bin)
{
    for (const std::filesystem::path& dir : {bin, bin / ".." / "emote_runtime"})
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".so")
                std::filesystem::create_symlink(std::filesystem::canonical(e.path()), into / e.path().filename());
}
