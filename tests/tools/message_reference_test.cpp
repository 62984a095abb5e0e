// The messages reference beside the tools is the one the message table makes,
// every message has its meaning, and every number that the runtime reports
// by its digits has a text in the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "asm/message_reference.h"
#include "asm/message_texts.h"
#include "kvbin/text_cp932.h"
#include "sound/sound_texts.h"

namespace {

std::filesystem::path MessagesSourceRoot()
{
    // The tests run from the build folder; the sources lie beside it.
    namespace fs = std::filesystem;
    for (fs::path p = fs::current_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::exists(p / "tools" / "MESSAGES.md") && fs::exists(p / "src")) return p;
    return fs::path(KAVREN_SOURCE_DIR);
}

std::string MessagesWholeFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MessageReference, CommittedFileIsTheGeneratedOne)
{
    const std::filesystem::path file = MessagesSourceRoot() / "tools" / "MESSAGES.md";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(MessagesWholeFile(file) == WriteMessageReference())
        << "tools/MESSAGES.md is out of date: remake it with kvmsgref tools/MESSAGES.md";
}

TEST(MessageReference, EveryReportedNumberHasItsTextAndMeaning)
{
    std::set<int32_t> table;
    const std::string text = WriteMessageReference();
    for (const KvMessageDoc& m : StandardMessageDocs()) {
        EXPECT_TRUE(table.insert(m.mNumber).second) << m.mNumber << " twice";
        EXPECT_NE(std::string(m.mMeaning).size(), 0u) << m.mNumber;
        EXPECT_NE(text.find("\n### " + std::to_string(m.mNumber) + "\n"), std::string::npos) << m.mNumber;
    }
    // A report that names its number by its digits: ReportError(104060, ...),
    // ReportScriptErrorText(101150, ...).
    const std::regex report(R"(Report(Script)?Error(Text|Args)?\(\s*([0-9]{6}))");
    size_t reports = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(MessagesSourceRoot() / "src")) {
        if (e.path().extension() != ".cpp") continue;
        const std::string code = MessagesWholeFile(e.path());
        for (auto it = std::sregex_iterator(code.begin(), code.end(), report); it != std::sregex_iterator(); ++it) {
            ++reports;
            const int32_t number = std::stoi((*it)[3].str());
            EXPECT_TRUE(table.count(number) != 0) << number << " reported in " << e.path() << " has no text";
        }
    }
    EXPECT_GT(reports, 0u) << "no reports found below " << MessagesSourceRoot() / "src";
}

// The box that a start without a sound device shows is listed with the
// runtime's own caption and text.
TEST(MessageReference, ListsTheSoundStartBoxInTheRuntimesWords)
{
    const std::string text = WriteMessageReference();
    EXPECT_NE(text.find("\n### " + Cp932ToUtf8Lossy(kSoundInitCaption) + "\n"), std::string::npos);
    EXPECT_NE(text.find("\n    " + Cp932ToUtf8Lossy(kSoundNoDriverText) + "\n"), std::string::npos);
}

}  // namespace
