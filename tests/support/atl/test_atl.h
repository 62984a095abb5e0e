// A stand-in for the ActiveX host "atl.dll" with a Flash control, for tests:
// its three entries hand out one control object whose answers the test
// scripts through the state that "KvTestAtl_State" returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestAtlState {
    // Scripted answers.
    int32_t mCreateResult = 0;        // AtlAxCreateControl
    int32_t mGetResult = 0;           // AtlAxGetControl
    bool mRefuseInterface = false;    // QueryInterface for the Flash interface fails
    int32_t mTotalFrames = 0;
    int32_t mCurrentFrame = 0;
    bool mPlaying = false;
    std::vector<std::pair<std::u16string, std::u16string>> mVariables;  // root variables
    // What the engine did.
    int32_t mWinInits = 0;
    int32_t mCreates = 0;
    int32_t mLiveRefs = 0;            // references held on the control
    int32_t mPlays = 0;
    std::u16string mMovie;            // the last put_Movie path
    std::u16string mClassText;        // the last AtlAxCreateControl name
    uint64_t mWindow = 0;             // the window of the last control
};

using TestAtlStateFn = TestAtlState* (*)();
