// What standard error must say when the sound output went away and came back
// once: each of the two lines exactly once.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline size_t TimesPrinted(const std::string& printed, const std::string& part)
{
    size_t n = 0;
    for (size_t at = printed.find(part); at != std::string::npos; at = printed.find(part, at + 1)) ++n;
    return n;
}

inline void ExpectLostAndBackSaidOnce(const std::string& printed)
{
    EXPECT_EQ(TimesPrinted(printed, "kavren: the sound output was lost"), 1u) << printed;
    EXPECT_EQ(TimesPrinted(printed, "kavren: the sound output is back"), 1u) << printed;
}
