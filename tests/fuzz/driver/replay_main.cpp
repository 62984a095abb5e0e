// Replays a fuzz target's seed corpus and a bounded number of mutated inputs
// derived from it, for builds without libFuzzer.
//   usage: fuzz_<name> <corpus folder> [mutations] [more seed folders...]
// (seed folders that do not exist are skipped; some seeds are written at
// build time).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Reads the seed files into memory, passes each one unchanged to the target, then passes copies
// carrying one to eight random edits. The target's return value is ignored, so a failure shows
// only when it ends the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    // Index 2 holds the mutation count, so the walk goes 1, 3, 4 and on.
    for (int a = 1; a < argc; a = a == 1 ? 3 : a + 1) {
        if (!std::filesystem::is_directory(argv[a])) continue;
        for (const auto& e : std::filesystem::directory_iterator(argv[a])) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // The empty input is a case of its own, and it keeps seeds.size() above zero for the modulo
    // below.
    seeds.emplace_back();
    long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

    // The fixed seed repeats the same random numbers, but directory order is unspecified, so the
    // seeds they pick can differ between machines.
    std::mt19937 rng(12345);
    for (long i = 0; i < mutations; ++i) {
        std::vector<uint8_t> buf = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < edits; ++k) {
            switch (rng() % 5) {
            case 0: if (!buf.empty()) buf[rng() % buf.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 1: if (!buf.empty()) buf[rng() % buf.size()] = static_cast<uint8_t>(rng()); break;
            // Always shortens: 10 bytes become 0 to 9.
            case 2: if (!buf.empty()) buf.resize(rng() % buf.size()); break;
            case 3: buf.insert(buf.begin() + (buf.empty() ? 0 : rng() % buf.size()), static_cast<uint8_t>(rng())); break;
            case 4: {
                static const uint32_t kInteresting[] = {0u, 1u, 0x7fu, 0x80u, 0xffu, 0x7fffffffu, 0x80000000u, 0xffffffffu};
                if (buf.size() >= 4) {
                    // The last start leaves room for four bytes; a 4-byte buffer allows only 0.
                    size_t at = rng() % (buf.size() - 3);
                    uint32_t v = kInteresting[rng() % 8];
                    // Low byte first: 0x80000000 is written as 00 00 00 80.
                    for (int b = 0; b < 4; ++b) buf[at + b] = static_cast<uint8_t>(v >> (8 * b));
                }
                break;
            }
            }
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("replayed %zu seeds and %ld mutations\n", seeds.size(), mutations);
    return 0;
}
