// kvseq: writes an image sequence file from JPEG frames.
//
//   kvseq [-a FLAG] [-i INFO1 INFO2 INFO3] OUT COLOUR.jpg[+ALPHA.jpg] ...
//
// Each frame is a colour JPEG, optionally followed by "+" and a grey JPEG
// of its alpha. -a sets the alpha flag (default 1 when any frame has an
// alpha image, else 0); -i the three values the game reads back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sequence/sequence_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: kvseq [-a FLAG] [-i INFO1 INFO2 INFO3] OUT COLOUR.jpg[+ALPHA.jpg] ...\n");
    return 2;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    SequenceContents contents;
    int32_t flag = 0;
    bool flagGiven = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-a") == 0 && i + 1 < argc) {
            flag = std::atoi(argv[++i]);
            flagGiven = true;
        } else if (std::strcmp(argv[i], "-i") == 0 && i + 3 < argc) {
            for (int32_t k = 0; k < 3; ++k) contents.mInfo[k] = std::atoi(argv[++i]);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() < 2) return Usage();
    bool anyAlpha = false;
    for (size_t i = 1; i < args.size(); ++i) {
        SequenceFrame frame;
        const std::string& a = args[i];
        const size_t plus = a.find('+');
        if (!ReadFile(a.substr(0, plus), &frame.mColour)) return 1;
        if (plus != std::string::npos) {
            if (!ReadFile(a.substr(plus + 1), &frame.mAlpha)) return 1;
            anyAlpha = true;
        }
        contents.mFrames.push_back(std::move(frame));
    }
    contents.mAlphaFlag = flagGiven ? flag : (anyAlpha ? 1 : 0);
    const std::vector<uint8_t> file = WriteImageSequence(contents);
    std::ofstream out(args[0], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", args[0].c_str());
        return 1;
    }
    return 0;
}
