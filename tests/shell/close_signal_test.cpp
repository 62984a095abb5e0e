// The runtime as its own process on the headless back end: a termination or
// interrupt signal ends it through the usual shutdown, and one that arrives
// while the game saves leaves the save file whole, old or new.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "images/image_files.h"
#include "shell_fixture.h"
#include "support/runtime_process.h"

namespace {

class CloseSignal : public ShellTest {
protected:
    bool StartRuntime(RuntimeProcess* game, bool quiet = false) const
    {
        return game->Start(RuntimeBinary(),
                           {"KAVREN_PLATFORM=headless", "KAVREN_GAME_DIR=" + mGameDir.string(),
                            "KAVREN_CALL_LOG=" + (mGameDir / "calls.log").string()},
                           {"KAVREN_FRAMES"}, quiet);
    }
    std::string CallLog() const
    {
        std::ifstream in(mGameDir / "calls.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits (up to a minute) until the call log holds the text.
    bool WaitForLog(const std::string& part) const
    {
        for (int i = 0; i < 6000; ++i) {
            if (CallLog().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A save file is whole when its header, directory and records agree and the
// records end exactly where the file ends. Empty when whole, else what is wrong.
std::string SaveFileFault(const std::vector<uint8_t>& b)
{
    if (b.size() < 4112) return "shorter than its header";
    if (!(b[0] == 'K' && b[1] == 'V' && b[2] == 'S' && b[3] == 'D')) return "no magic";
    if (U32(b, 4) != 480 || U32(b, 12) != 1024) return "bad version or directory size";
    size_t at = 4112;
    uint32_t records = 0;
    while (at < b.size()) {
        if (at + 16 > b.size()) return "a record head runs past the end";
        const uint32_t dno = U32(b, at);
        if (dno < 1 || dno > 1024) return "a record with DNO " + std::to_string(dno);
        if (U32(b, 16 + (dno - 1) * 4) != at) return "the directory misses the record of DNO " + std::to_string(dno);
        const uint64_t stored = U32(b, at + 8);
        if (at + 16 + stored > b.size()) return "the record of DNO " + std::to_string(dno) + " runs past the end";
        at += 16 + stored;
        ++records;
    }
    if (records != U32(b, 8)) return "the header counts " + std::to_string(U32(b, 8)) + " records, the file holds " +
                                      std::to_string(records);
    return std::string();
}

TEST_F(CloseSignal, EndsThroughTheUsualShutdownWhileBoxesComeFrameAfterFrame)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    ASSERT_TRUE(WriteGame("int r = 0\n*SYSTEM_START\nloop\n"
                          "    message_box caption = \"sigbox\", text = \"again\", yes_no = 1, result_out = r\n"
                          "    wait frames = 1\nendloop\n"));
    for (int signo : {SIGTERM, SIGINT}) {
        std::error_code ec;
        std::filesystem::remove(mGameDir / "calls.log", ec);
        RuntimeProcess game;
        ASSERT_TRUE(StartRuntime(&game, true));
        ASSERT_TRUE(WaitForLog("MessageBox(caption=\"sigbox\""));
        const int64_t ms = game.SignalAndTimeExit(signo, 5000);
        ASSERT_GE(ms, 0) << "still running 5 s after signal " << signo;
        std::printf("[ figure ] headless, signal %d: ended %lld ms after it\n", signo, static_cast<long long>(ms));
        EXPECT_TRUE(game.ExitedNormally());
        EXPECT_EQ(game.ExitCode(), 0);
        EXPECT_NE(CallLog().find("Mci.SendString(close kvmcimovie)"), std::string::npos);
    }
}

// The game saves a layer of noise (slow to compress) and a counter into one
// file frame after frame; signals sent at several moments never leave that
// file half written, nor its temporary beside it.
TEST_F(CloseSignal, ASignalDuringASaveLeavesTheSaveFileWhole)
{
    if (RuntimeBinary().empty()) GTEST_SKIP() << "the runtime was not built beside the tests";
    RgbaImage noise;
    noise.mWidth = 1024;
    noise.mHeight = 768;
    std::mt19937 random(24);
    for (int32_t i = 0; i < noise.mWidth * noise.mHeight; ++i) noise.mPixels.push_back(random() | 0xFF000000u);
    WriteFile("noise.bmp", WriteBmp(noise.mWidth, noise.mHeight, noise.mPixels));
    ASSERT_TRUE(WriteGame("int n = 0\n*SYSTEM_START\n"
                          "layer name = \"pic\", image = \"noise.bmp\", visible = 0, order = 1\n"
                          "loop\n"
                          "    n += 1\n"
                          "    save_data dno = 1, var = n\n"
                          "    save_data dno = 2, layer = \"pic\"\n"
                          "    save_data file = \"big\"\n"
                          "    wait frames = 1\n"
                          "endloop\n"));
    const std::filesystem::path file = mGameDir / "save" / "big.sd";
    int32_t whole = 0;
    for (int delayMs : {150, 400, 700, 1100, 1600}) {
        RuntimeProcess game;
        ASSERT_TRUE(StartRuntime(&game));
        // Once the first save is there, saves follow one another.
        for (int i = 0; i < 6000 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(file));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ASSERT_GE(game.SignalAndTimeExit(SIGTERM, 5000), 0) << "still running 5 s after the signal";
        EXPECT_TRUE(game.ExitedNormally());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string fault = SaveFileFault(bytes);
        EXPECT_EQ(fault, "") << "after " << delayMs << " ms";
        EXPECT_FALSE(std::filesystem::exists(mGameDir / "save" / "big.sd.tmp"));
        whole += fault.empty() ? 1 : 0;
    }
    EXPECT_EQ(whole, 5);
}

}  // namespace
