// kvtheora: writes an Ogg Theora clip whose frames tell their number in a
// stripe at the top (see lib/theora/theora_clip.h).
//
//   kvtheora [--size WxH] [--offset X,Y] [--chroma 420|422|444] [--frames N]
//            [--fps N[/D]] [--quality Q] [--keyframe N] [--vorbis] [--detail]
//            [--truncate BYTES] [--bad-checksum PAGE] <output file>
//
// --truncate keeps only the first BYTES bytes; --bad-checksum damages the
// checksum of the given page (counted from 0): both make broken files for
// tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "theora/theora_clip.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: kvtheora [--size WxH] [--offset X,Y] [--chroma 420|422|444] [--frames N] [--fps N[/D]]\n"
                 "                [--quality Q] [--keyframe N] [--vorbis] [--detail] [--truncate BYTES]\n"
                 "                [--bad-checksum PAGE] <output file>\n");
    return 2;
}

bool ParsePair(const char* text, char sep, int32_t* a, int32_t* b)
{
    char* end = nullptr;
    const long x = std::strtol(text, &end, 10);
    if (end == text || *end != sep) return false;
    const char* second = end + 1;
    const long y = std::strtol(second, &end, 10);
    if (end == second || *end != '\0') return false;
    *a = static_cast<int32_t>(x);
    *b = static_cast<int32_t>(y);
    return true;
}

bool ParseInt(const char* text, int32_t* v)
{
    char* end = nullptr;
    const long x = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') return false;
    *v = static_cast<int32_t>(x);
    return true;
}

// Damages the checksum of page number n; false when the file has fewer pages.
bool DamagePage(std::vector<uint8_t>& file, int32_t n)
{
    size_t at = 0;
    for (int32_t page = 0; at + 27 <= file.size(); ++page) {
        if (std::memcmp(&file[at], "OggS", 4) != 0) return false;
        const size_t segments = file[at + 26];
        if (at + 27 + segments > file.size()) return false;
        size_t body = 0;
        for (size_t k = 0; k < segments; ++k) body += file[at + 27 + k];
        if (page == n) {
            file[at + 22] ^= 0x5A;
            return true;
        }
        at += 27 + segments + body;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    TheoraClipParams spec;
    const char* out = nullptr;
    int32_t truncate = -1, badPage = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (a == "--vorbis") {
            spec.mVorbis = true;
            continue;
        }
        if (a == "--detail") {
            spec.mMovingDetail = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            if (out != nullptr) return Usage();
            out = argv[i];
            continue;
        }
        if (next == nullptr) return Usage();
        ++i;
        if (a == "--size") ok = ParsePair(next, 'x', &spec.mPictureWidth, &spec.mPictureHeight);
        else if (a == "--offset") ok = ParsePair(next, ',', &spec.mPictureX, &spec.mPictureY);
        else if (a == "--chroma") ok = ParseInt(next, &spec.mChroma);
        else if (a == "--frames") ok = ParseInt(next, &spec.mFrames);
        else if (a == "--fps") {
            ok = ParsePair(next, '/', &spec.mFpsNumerator, &spec.mFpsDenominator) ||
                 (ParseInt(next, &spec.mFpsNumerator) && (spec.mFpsDenominator = 1) == 1);
        } else if (a == "--quality") ok = ParseInt(next, &spec.mQuality);
        else if (a == "--keyframe") ok = ParseInt(next, &spec.mKeyframeEvery);
        else if (a == "--truncate") ok = ParseInt(next, &truncate);
        else if (a == "--bad-checksum") ok = ParseInt(next, &badPage);
        else return Usage();
        if (!ok) return Usage();
    }
    if (out == nullptr) return Usage();
    std::vector<uint8_t> file = WriteTheoraClip(spec);
    if (file.empty()) {
        std::fprintf(stderr, "kvtheora: cannot encode a clip of these settings\n");
        return 1;
    }
    if (badPage >= 0 && !DamagePage(file, badPage)) {
        std::fprintf(stderr, "kvtheora: the clip has no page %d\n", badPage);
        return 1;
    }
    if (truncate >= 0 && static_cast<size_t>(truncate) < file.size()) file.resize(static_cast<size_t>(truncate));
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!f) {
        std::fprintf(stderr, "kvtheora: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
