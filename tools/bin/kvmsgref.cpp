// kvmsgref: writes the messages reference for game authors.
//
//   kvmsgref [OUT.md]
//
// Without a file it prints the reference. tools/MESSAGES.md is its output;
// a test keeps the two equal.
#include <cstdio>
#include <fstream>
#include <string>

#include "asm/message_reference.h"

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: kvmsgref [OUT.md]\n");
        return 2;
    }
    const std::string text = WriteMessageReference();
    if (argc == 1) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "kvmsgref: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
