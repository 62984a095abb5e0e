// kvkcg: writes a kcg image from a PNG or BMP file.
//
//   kvkcg [-c stored|zlib|snappy|webp] [-s ROWS] IN.png|IN.bmp OUT.kcg
//
// -c chooses how both blocks are stored (default zlib); -s puts that many
// rows in the first block (default half the image).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "images/image_files.h"
#include "pack/pack_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: kvkcg [-c stored|zlib|snappy|webp] [-s ROWS] IN.png|IN.bmp OUT.kcg\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    KcgOptions options;
    options.mCompression = 1;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
            static const char* const kNames[] = {"stored", "zlib", "snappy", "webp"};
            const char* name = argv[++i];
            uint32_t c = 0;
            while (c < 4 && std::strcmp(kNames[c], name) != 0) ++c;
            if (c == 4) return Usage();
            options.mCompression = c;
        } else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            options.mSplitRow = std::atoi(argv[++i]);
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) return Usage();
    std::ifstream in(paths[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", paths[0].c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    RgbaImage image;
    std::string error;
    if (!ReadPictureFile(bytes, &image, &error)) {
        std::fprintf(stderr, "%s: %s\n", paths[0].c_str(), error.c_str());
        return 1;
    }
    const std::vector<uint8_t> kcg = WriteKcg(image, options);
    if (kcg.empty()) {
        std::fprintf(stderr, "%s: the blocks cannot be compressed\n", paths[0].c_str());
        return 1;
    }
    if (!WriteBytesToFile(paths[1], kcg)) {
        std::fprintf(stderr, "%s: cannot be written\n", paths[1].c_str());
        return 1;
    }
    return 0;
}
