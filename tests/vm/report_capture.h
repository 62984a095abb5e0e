// Observing numbered reports in tests: the game's message table gets one
// text per number that names the number and prints the arguments.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>

#include "include/engine_state.h"
#include "shell/messages.h"

// A new message table in which each number's text is "#<number>" followed
// by argFormat (the table keeps pointers: the texts live for the process).
inline void InstallNumberTexts(std::initializer_list<int32_t> numbers, const char* argFormat)
{
    static std::deque<std::string> s_texts;
    ResetMessageTable();
    for (int32_t n : numbers) {
        s_texts.push_back("#" + std::to_string(n) + argFormat);
        AddMessageTableEntry(n, s_texts.back().c_str());
    }
}

inline void InstallTestMessages()
{
    InstallNumberTexts({101000, 101010, 101020, 101030, 101210, 101220, 900030, 900050, 108010, 107010, 107020,
                        160010, 108210, 105000, 901030, 901020, 901000, 900070, 108180, 101140, 101150},
                       " %s|%s|%lld|%lld|%lld");
}

inline void ClearReports()
{
    ResetReportState();
    g_bQuitRequested = 0;
}

// The text of the last report ("" when none since ClearReports).
inline std::string LastReport() { return g_szErrorText; }
