// kvsingle: one executable that carries its game.
//   kvsingle <runtime> <game folder> <output> [--preview <24-bit BMP>]
// The game folder holds exactly one pack, with the project files; a preview
// makes a screen saver. The companion libraries stay beside the output, as
// they do beside the runtime. What else the folder holds is named in a
// warning: the single file does not carry it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "single/single_file_writer.h"

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    std::string preview;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) preview = argv[++i];
        else paths.push_back(argv[i]);
    }
    if (paths.size() != 3) {
        std::fprintf(stderr, "usage: kvsingle <runtime> <game folder> <output> [--preview <24-bit BMP>]\n");
        return 2;
    }
    std::string error;
    std::vector<std::string> leftOut;
    if (!WriteSingleFile(paths[0], paths[1], preview, paths[2], &error, &leftOut)) {
        std::fprintf(stderr, "kvsingle: %s\n", error.c_str());
        return 1;
    }
    if (!leftOut.empty()) std::fprintf(stderr, "kvsingle: warning: %s\n", LeftOutWarning(leftOut).c_str());
    return 0;
}
