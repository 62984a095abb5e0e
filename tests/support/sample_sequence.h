// The sample game's image sequence: what the build makes with kvseq (anim/frameNN.jpg with
// anim/alphaNN.jpg; info 1 the frame count, info 2 five frames an image),
// written loose into the game folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sequence/sequence_writer.h"

inline bool WriteSampleSequence(const std::filesystem::path& sampleDir, const std::filesystem::path& gameDir)
{
    auto read = [](const std::filesystem::path& p, std::vector<uint8_t>* out) {
        std::ifstream in(p, std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return static_cast<bool>(in) || !out->empty();
    };
    std::vector<std::filesystem::path> frames;
    for (const auto& e : std::filesystem::directory_iterator(sampleDir / "anim"))
        if (e.path().filename().string().rfind("frame", 0) == 0) frames.push_back(e.path());
    std::sort(frames.begin(), frames.end());
    SequenceContents contents;
    contents.mAlphaFlag = 1;
    contents.mInfo[0] = static_cast<int32_t>(frames.size());
    contents.mInfo[1] = 5;
    for (const auto& f : frames) {
        SequenceFrame frame;
        std::string alpha = f.filename().string();
        alpha.replace(0, 5, "alpha");
        if (!read(f, &frame.mColour) || !read(f.parent_path() / alpha, &frame.mAlpha)) return false;
        contents.mFrames.push_back(std::move(frame));
    }
    const std::vector<uint8_t> file = WriteImageSequence(contents);
    std::ofstream out(gameDir / "anim.kvq", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return !frames.empty() && static_cast<bool>(out);
}
