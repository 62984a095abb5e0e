// The sample game built into a folder of the test's own, with its image
// sequence, for the GUI tests of the whole sample.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/game_gui.h"
#include "support/sample_sequence.h"

inline const std::filesystem::path kSample =
    std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "samples" / "game";

class SampleGameFixture : public GameGuiTest {
protected:
    void SetUp() override
    {
        GameGuiTest::SetUp();
        ASSERT_TRUE(BuildGame(kSample));
        ASSERT_TRUE(WriteSampleSequence(kSample, mGame));
    }
};
