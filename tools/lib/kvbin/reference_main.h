// The main of a tool that writes one generated reference for game authors:
//
//   TOOL [OUT.md]
//
// Without a file it prints the reference.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

inline int WriteReferenceMain(const char* tool, int argc, char** argv, const std::string& text)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [OUT.md]\n", tool);
        return 2;
    }
    if (argc == 1) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, argv[1]);
        return 1;
    }
    return 0;
}
