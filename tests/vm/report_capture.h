// Observing numbered reports in tests: the game's message table gets one
// text per number that names the number and prints the arguments.
#pragma once

#include <string>

#include "include/engine_state.h"
#include "shell/messages.h"

inline void InstallTestMessages()
{
    static const int32_t kNumbers[] = {101000, 101010, 101020, 101030, 101210, 101220, 900030, 900050, 108010,
                                       107010, 107020, 160010, 108210, 105000, 901030, 901020, 901000, 900070,
                                       108180, 101140, 101150};
    static std::string s_texts[sizeof kNumbers / sizeof kNumbers[0]];
    ResetMessageTable();
    for (size_t i = 0; i < sizeof kNumbers / sizeof kNumbers[0]; ++i) {
        s_texts[i] = "#" + std::to_string(kNumbers[i]) + " %s|%s|%lld|%lld|%lld";
        AddMessageTableEntry(kNumbers[i], s_texts[i].c_str());
    }
}

inline void ClearReports()
{
    ResetReportState();
    g_bQuitRequested = 0;
}

// The text of the last report ("" when none since ClearReports).
inline std::string LastReport() { return g_szErrorText; }
