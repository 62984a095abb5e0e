// The sample game built into a folder of the test's own, with its image
// sequence, for the GUI tests of the whole sample.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gui/game_gui.h"
#include "support/sample_sequence.h"

inline const std::filesystem::path kSample = std::filesystem::path(KAVREN_SOURCE_DIR) / "samples" / "game";

// The id of a variable of the sample: declarations (a file's own ones too)
// count from 1000 in the order of the sorted script files.
inline int32_t SampleVariable(const std::string& name)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(kSample))
        if (e.path().extension() == ".kvs") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const std::regex decl(R"(^(local\s+)?(int|real|string)\s+([A-Za-z_][A-Za-z0-9_]*))");
    int32_t id = 1000;
    for (const auto& f : files) {
        std::ifstream in(f);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, decl)) continue;
            if (m[3] == name) return id;
            ++id;
        }
    }
    return -1;
}

class SampleGameFixture : public GameGuiTest {
protected:
    void SetUp() override
    {
        GameGuiTest::SetUp();
        ASSERT_TRUE(BuildGame(kSample));
        ASSERT_TRUE(WriteSampleSequence(kSample, mGame));
    }
};
