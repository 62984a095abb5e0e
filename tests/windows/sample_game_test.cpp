// The sample game run headless as a whole, watched from outside: numbered
// PNG frames of both windows, the call log file, and the close box's text on
// standard error.
#include <filesystem>
#include <fstream>
#include <thread>

#include "images/image_files.h"
#include "include/game_window.h"
#include "shell/shell_fixture.h"

#include "support/frame_watch.h"
#include "support/sample_sequence.h"

namespace {

class SampleGame : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        const std::filesystem::path sample = std::filesystem::path(KAVREN_SOURCE_DIR) / "samples" / "game";
        std::error_code ec;
        std::filesystem::remove(mGameDir / "data.kpf", ec);
        GameBuildOptions options;
        std::vector<AsmDiagnostic> diags;
        ASSERT_TRUE(BuildGameFolder(sample.string(), mGameDir.string(), options, diags));
        ASSERT_TRUE(WriteSampleSequence(sample, mGameDir));
        mWatch = MakeTempDir("watch");
    }
    void TearDown() override
    {
        unsetenv("KAVREN_FRAMES");
        unsetenv("KAVREN_FRAMES_EVERY");
        unsetenv("KAVREN_CALL_LOG");
        PlatShutdown();
        PlatInit("kavren");
        std::error_code ec;
        std::filesystem::remove_all(mWatch, ec);
        ShellTest::TearDown();
    }
    std::filesystem::path mWatch;
};

std::vector<uint8_t> ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(SampleGame, HeadlessRunIsWatchedThroughFramesLogAndStandardError)
{
    // The variables are read when the back end starts.
    PlatShutdown();
    setenv("KAVREN_FRAMES", mWatch.c_str(), 1);
    setenv("KAVREN_FRAMES_EVERY", "10", 1);
    setenv("KAVREN_CALL_LOG", (mWatch / "calls.log").c_str(), 1);
    PlatInit("kavren");
    PlatUseVirtualClock(true, 1000);
    std::thread closer([] {
        // The close box: the game asks, and the box answers Yes by itself.
        if (WaitUntil([] { return FramesRun() >= 45; }, kEventWaitMs, 1))
            PlatPostMessage(g_apWindows[0]->mHwnd, WM_SYSCOMMAND, 0xF060, 0);
        else
            RequestOutsideClose();
    });
    testing::internal::CaptureStderr();
    const int32_t rc = RunEntry();
    const std::string err = testing::internal::GetCapturedStderr();
    closer.join();
    EXPECT_EQ(rc, 0);
    // Nobody sees the box here: its words went to standard error.
    EXPECT_NE(err.find("[KAVREN サンプル] 終了します。よろしいですか？"), std::string::npos) << err;

    int32_t main = 0, sub = 0;
    for (const auto& e : std::filesystem::directory_iterator(mWatch)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("w0-", 0) == 0) ++main;
        if (name.rfind("w1-", 0) == 0) ++sub;
    }
    // The main window's pictures change every frame; window 1's set never
    // changes once it is shown, so it is not painted again (far fewer than
    // ten paints), though it was presented (the log below).
    EXPECT_GE(main, 4);
    EXPECT_EQ(sub, 0);
    RgbaImage img;
    std::string error;
    ASSERT_TRUE(ReadPictureFile(ReadAll(mWatch / "w0-000010.png"), &img, &error)) << error;
    EXPECT_EQ(img.mWidth, 640);
    EXPECT_EQ(img.mHeight, 480);
    EXPECT_FALSE(std::filesystem::exists(mWatch / "w0-000005.png"));  // every tenth paint only

    // The log file holds every line of the in-memory log, in order.
    std::vector<std::string> lines;
    std::ifstream in(mWatch / "calls.log");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::vector<std::string> memory = PlatGetCallLog();
    ASSERT_FALSE(memory.empty());
    EXPECT_EQ(lines, memory);
    auto has = [&](const std::string& prefix) {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("StretchDIBits(window=w0, dst=0,0,640,480, src=0,0,640,480, image=640x-480)"));
    EXPECT_TRUE(has("StretchDIBits(window=w1, dst=0,0,320,240, src=0,0,320,240, image=320x-240)"));
    EXPECT_TRUE(has("MessageBox(caption=\"KAVREN サンプル\", text=\"終了します。よろしいですか？\""));
}
