// kvbuild: turns a game's source folder into a game folder.
//   kvbuild [--loose] [--files <folder>]... <source folder> <game folder>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asm/game_builder.h"

int main(int argc, char** argv)
{
    GameBuildOptions options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--loose") == 0) options.mLooseKvbin = true;
        else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) options.mExtraFileDirs.push_back(argv[++i]);
        else paths.push_back(argv[i]);
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: kvbuild [--loose] [--files <folder>]... <source folder> <game folder>\n");
        return 2;
    }
    std::vector<AsmDiagnostic> diags;
    bool ok = BuildGameFolder(paths[0], paths[1], options, diags);
    for (const AsmDiagnostic& d : diags) std::fprintf(stderr, "%s\n", d.Format().c_str());
    return ok ? 0 : 1;
}
