// The scripts' debug log: a dated header on the first write of each run, the
// text as given, the 10 MB warning, deletion.
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "include/engine_state.h"
#include "include/sjis.h"
#include "platform/thread.h"
#include "shell/debug_log.h"
#include "shell_fixture.h"

namespace {

constexpr const char kWarningStart[] = "log \x82\xAA 10MB";  // "log が 10MB"

class DebugLog : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ClipSjisCopy(g_szGameDir, sizeof(g_szGameDir), EngineGameDir().c_str());
        g_csEngine = PlatCreateLock();
    }
    void TearDown() override
    {
        PlatDeleteLock(g_csEngine);
        g_csEngine = nullptr;
        ShellTest::TearDown();
    }
    std::string LogText() const
    {
        std::ifstream in(mGameDir / "debuglog.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(DebugLog, EachRunStartsTheFileAfreshWithOneHeader)
{
    const std::string rule = "//" + std::string(76, '-') + "\n";
    // Service 52's call; the second run (a new process) deletes the first's file.
    for (const char* line : {"first run", "second run"}) {
        ResetDebugLogState();
        const int32_t n = AppendDebugLog("debuglog.txt", 1, "%s", line);
        const std::string text = LogText();
        EXPECT_EQ(n, static_cast<int32_t>(text.size()));
        EXPECT_TRUE(std::regex_match(text, std::regex(rule + "//\x81\xA1[0-9]{2}/[0-9]{2}/[0-9]{2} "
                                                      "time=[0-9]{2}:[0-9]{2}:[0-9]{2}\n" + rule + line + "\n")))
            << text;
    }
    // Later writes of the run only append.
    EXPECT_EQ(AppendDebugLog("debuglog.txt", 1, "%s", "more"), 5);
    EXPECT_EQ(Count(LogText(), "second run\nmore\n"), 1);
    EXPECT_EQ(g_nDebugLogBytes, static_cast<int32_t>(LogText().size()));
}

TEST_F(DebugLog, TextIsWrittenAsGivenWhateverItsLength)
{
    // "%" is no conversion through "%s"; a text past any fixed buffer stays whole.
    const std::string percent = "100% %d %s %n";
    const std::string longText(5000, 'x');
    AppendDebugLog("debuglog.txt", 1, "%s", percent.c_str());
    AppendDebugLog("debuglog.txt", 1, "%s", longText.c_str());
    const std::string text = LogText();
    EXPECT_EQ(Count(text, percent + "\n" + longText + "\n"), 1);
}

TEST_F(DebugLog, PastTenMegabytesEveryAppendWarnsAndShowsTheBox)
{
    AppendDebugLog("debuglog.txt", 1, "%s", "start");
    // The append that passes the limit is the last one without the warning.
    g_nDebugLogBytes = kDebugLogLimit - 3;
    AppendDebugLog("debuglog.txt", 1, "%s", "passes");
    EXPECT_EQ(Count(LogText(), kWarningStart), 0);
    EXPECT_EQ(LogCount("MessageBox("), 0);
    for (int i = 1; i <= 2; ++i) {
        const int32_t n = AppendDebugLog("debuglog.txt", 1, "%s", "after");
        EXPECT_EQ(Count(LogText(), kWarningStart), i);
        EXPECT_EQ(LogCount("MessageBox(caption=\"\", text=\"log が 10MB を超えました。"), i);
        EXPECT_GT(n, 6);  // the text and the warning
    }
    EXPECT_NE(LogText().find("debuglog.txt \x82\xF0\x8D\xED\x8F\x9C"), std::string::npos);  // names the file
}

TEST_F(DebugLog, TheFirstWriteOfARunIsTakenOnce)
{
    // Two threads' first writes: one header between them.
    std::thread a([] { AppendDebugLog("debuglog.txt", 1, "%s", "a"); });
    std::thread b([] { AppendDebugLog("debuglog.txt", 1, "%s", "b"); });
    a.join();
    b.join();
    const std::string text = LogText();
    EXPECT_EQ(Count(text, "time="), 1);
    EXPECT_EQ(Count(text, "\na\n") + Count(text, "\nb\n"), 2);
}

TEST_F(DebugLog, DeleteRemovesTheFileAndIgnoresAMissingOne)
{
    AppendDebugLog("debuglog.txt", 1, "%s", "x");
    ASSERT_TRUE(std::filesystem::exists(mGameDir / "debuglog.txt"));
    DeleteDebugLog();
    EXPECT_FALSE(std::filesystem::exists(mGameDir / "debuglog.txt"));
    DeleteDebugLog();
    // The run's first write is already made: no new header.
    AppendDebugLog("debuglog.txt", 1, "%s", "y");
    EXPECT_EQ(LogText(), "y\n");
}

}  // namespace
