// kvpack: writes a pack file (".kpf").
//
//   kvpack [-z] [-r] [-v VERSION] [-l LEVEL] OUT.kpf SOURCE...
//
// A SOURCE is a folder, whose files are packed under their paths relative to
// it, or NAME=FILE, which packs FILE under NAME. Names are stored lower-case
// with "\" separators, in CP932. -z compresses every entry with zlib, -r adds
// repair data, -v sets the version written in the header (default 234).
// Update packs are ordinary packs named "update1.kpf" to "update9.kpf".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/pack_writer.h"
#include "platform/text.h"
#include "resources/packs.h"

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string EngineName(const std::string& utf8)
{
    std::string name = PlatUtf8ToSjis(utf8.c_str());
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    LowerCaseSjis(name.data());
    return name;
}

int Usage()
{
    fprintf(stderr, "usage: kvpack [-z] [-r] [-v VERSION] [-l LEVEL] OUT.kpf SOURCE...\n"
                    "  SOURCE: a folder, or NAME=FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bool compress = false;
    bool repair = false;
    PackWriterOptions options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (strcmp(argv[i], "-z") == 0) compress = true;
        else if (strcmp(argv[i], "-r") == 0) repair = true;
        else if (strcmp(argv[i], "-v") == 0 && i + 1 < argc) options.mVersion = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (strcmp(argv[i], "-l") == 0 && i + 1 < argc) options.mLevel = atoi(argv[++i]);
        else return Usage();
    }
    if (argc - i < 2) return Usage();
    std::string outPath = argv[i++];
    std::vector<PackWriterEntry> entries;
    auto add = [&](const std::string& name, const std::string& file) {
        PackWriterEntry e;
        e.mName = EngineName(name);
        if (!ReadWholeFile(file, &e.mData)) {
            fprintf(stderr, "kvpack: cannot read %s\n", file.c_str());
            return false;
        }
        e.mMethod = compress ? 1 : 0;
        e.mRepair = repair;
        entries.push_back(std::move(e));
        return true;
    };
    for (; i < argc; ++i) {
        std::string src = argv[i];
        size_t eq = src.find('=');
        if (eq != std::string::npos) {
            if (!add(src.substr(0, eq), src.substr(eq + 1))) return 1;
            continue;
        }
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (auto it = std::filesystem::recursive_directory_iterator(src, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file()) files.push_back(it->path());
        }
        if (ec) {
            fprintf(stderr, "kvpack: cannot list %s\n", src.c_str());
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            if (!add(std::filesystem::relative(f, src).generic_string(), f.string())) return 1;
        }
    }
    if (!WritePackFile(outPath, entries, options)) {
        fprintf(stderr, "kvpack: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}
