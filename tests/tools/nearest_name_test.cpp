// The nearest-name hints: the measured choice against a plain measure of
// every name, over words near and far, and per file the names each file sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "kvbin/command_defs.h"

namespace {

size_t PlainDistance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
}

// The rule as the header states it: names that the word begins first, the
// nearest of them; else the nearest within maxDistance; the first on a tie.
std::string PlainNearest(const std::string& word, const std::vector<std::string>& names, size_t maxDistance)
{
    std::string best;
    size_t bestDistance = SIZE_MAX;
    bool bestBegun = false;
    for (const std::string& name : names) {
        const bool begun = !word.empty() && name.size() > word.size() && name.compare(0, word.size(), word) == 0;
        const size_t d = PlainDistance(name, word);
        if (!begun && d > maxDistance) continue;
        if (begun != bestBegun ? begun : d < bestDistance) {
            best = name;
            bestDistance = d;
            bestBegun = begun;
        }
    }
    return best;
}

}  // namespace

TEST(NearestName, ChoosesAsAPlainMeasureOfEveryName)
{
    const std::vector<std::string> names = {
        "sys_mouse_x", "sys_mouse_y", "sys_mouse_x0", "sys_key_hold_3", "sys_key_hold_12", "visits", "page",
        "pages", "fade_ms", "fade", "abc", "cab", "aaaa", "bbbbbbbbbbbbbbbbbbbb", "x", "\xe3\x81\x82\xe3\x81\x84",
        "DRAW_PAGE", "SYSTEM_START", "layer", "player", "lay"};
    std::vector<std::string> words = {"", "a", "x", "y", "sys_mouse_z", "sys_mous", "sys_key_hodl_3", "vists",
                                      "pag", "fade", "fad_ms", "bca", "aaa", "aaaaaaaa", "bbbbbbbbbbbbbbbbbbb",
                                      "\xe3\x81\x82", "DRAW_PAG", "SYSTEM_STRAT", "layr", "plyer", "zzqx",
                                      std::string(70, 'q'), "sys_mouse_x0", "ab", "ba", "cba"};
    // Every name with one letter changed, added or removed.
    for (const std::string& n : names) {
        if (n.empty()) continue;
        words.push_back(n.substr(1));
        words.push_back(n + "q");
        std::string changed = n;
        changed[n.size() / 2] = '#';
        words.push_back(changed);
        std::string swapped = n;
        if (n.size() > 1) std::swap(swapped[0], swapped[1]);
        words.push_back(swapped);
    }
    for (const size_t maxDistance : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7), SIZE_MAX}) {
        for (const std::string& word : words) {
            SCOPED_TRACE("word \"" + word + "\", within " + std::to_string(maxDistance));
            EXPECT_EQ(NearestName(word, names, maxDistance), PlainNearest(word, names, maxDistance));
            // Two lists are one in their order.
            const std::vector<std::string> first(names.begin(), names.begin() + 7);
            const std::vector<std::string> second(names.begin() + 7, names.end());
            EXPECT_EQ(NearestName(word, {&first, &second}, maxDistance), PlainNearest(word, names, maxDistance));
        }
    }
}

TEST(NearestName, EachFileGetsTheHintOfTheNamesItSees)
{
    // The same unknown word in two files: each file's own local is its hint,
    // every time the word comes.
    const std::vector<AsmSourceFile> files = {
        {"a.kvs", "local int count_a = 1\n*SYSTEM_START\nwait frames = count\nwait frames = count\n"},
        {"b.kvs", "local int count_b = 1\n*OTHER\nwait frames = count\n"}};
    AsmProgram program;
    std::vector<AsmDiagnostic> diags;
    EXPECT_FALSE(AssembleScripts(files, program, diags));
    std::string said;
    for (const AsmDiagnostic& d : diags) said += d.Format() + "\n";
    ASSERT_EQ(diags.size(), 3u) << said;
    EXPECT_NE(diags[0].Format().find("(the nearest variable is \"count_a\")"), std::string::npos) << said;
    EXPECT_NE(diags[1].Format().find("(the nearest variable is \"count_a\")"), std::string::npos) << said;
    EXPECT_NE(diags[2].Format().find("(the nearest variable is \"count_b\")"), std::string::npos) << said;
}
