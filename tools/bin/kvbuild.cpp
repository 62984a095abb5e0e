// kvbuild: turns a game's source folder into a game folder.
//   kvbuild [--loose] [--files <folder>]... <source folder> <game folder>
// Started by the runtime as its script compiler ("KVCom.exe kv", through a
// link in a source-form game folder), it compiles that folder and hands the
// compiled project files over to the runtime.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asm/game_builder.h"
#include "devlink/compiler_side.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "kv") == 0) return RunAsScriptCompiler(stderr);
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
