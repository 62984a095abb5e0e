// Flash movies, headless: without a host the engine takes its "host missing"
// road; with the test host registered as "atl.dll" the control's answers
// reach the scripts.
#include <filesystem>

#include "../support/atl/test_atl.h"
#include "media/media_game.h"

namespace {

class FlashMovies : public MediaGame {
protected:
    void SetUp() override
    {
        MediaGame::SetUp();
        GameBytes("intro.swf", {'F', 'W', 'S', 9});
    }
    // Registers the test host and returns its state, scripted afresh.
    TestAtlState* UseTestHost()
    {
        PlatRegisterLibraryMap({"atl.dll", "libkvtestatl.so", nullptr});
        if (mHostLib == nullptr) mHostLib = PlatLoadLibrary("atl.dll");
        auto fn = reinterpret_cast<TestAtlStateFn>(PlatGetProcByName(mHostLib, "KvTestAtl_State"));
        if (fn == nullptr) return nullptr;
        TestAtlState* s = fn();
        *s = TestAtlState();
        return s;
    }
    void TearDown() override
    {
        MediaGame::TearDown();
        PlatFreeLibrary(mHostLib);
        PlatRegisterLibraryMap({"atl.dll", "libkv-no-such-host.so", nullptr});
    }
    PlatLibrary* mHostLib = nullptr;
};

TEST_F(FlashMovies, WithoutAHostTheBoxComesOnceAndTheWindowStays)
{
    PlatRegisterLibraryMap({"atl.dll", "libkv-no-such-host.so", nullptr});
    ASSERT_TRUE(Start("int frames\nint open2", "    flash_open file = \"intro.swf\", play = 1\n"
                                              "    flash_query q_frames = 1, out = &frames\n"
                                              "    flash_open play = 1"));
    Frames(1);
    EXPECT_EQ(LogCount("MessageBox("), 1);
    EXPECT_TRUE(LogHas("ATL.DLLが見つかりませんでした。"));
    EXPECT_TRUE(LogHas("LoadLibrary(atl.dll) -> missing"));
    EXPECT_EQ(g_flashMovie.mOpen, 1);
    EXPECT_EQ(g_flashMovie.mTotalFrames, 0);
    EXPECT_EQ(Int(1000), 0);
    EXPECT_TRUE(PlatIsWindow(g_flashMovie.mWindow));
    EXPECT_EQ(g_bQuitRequested.load(), 0);
}

TEST_F(FlashMovies, PlacementAndTheControlsAnswers)
{
    TestAtlState* host = UseTestHost();
    ASSERT_NE(host, nullptr);
    host->mTotalFrames = 240;
    host->mCurrentFrame = 17;
    host->mVariables = {{u"kavrin", u"42"}};
    SetDisplay(1600, 1200, 1600, 1200, 0, 0);
    ASSERT_TRUE(Start("int q[9]", "    flash_open file = \"Intro.SWF\", x = 100, y = 50, width = 400, height = 300, "
                                  "play = 1, user = 77\n"
                                  "    flash_query q_playing = 1, out = &q[0]\n"
                                  "    flash_query q_root_var = 1, out = &q[1]\n"
                                  "    flash_query q_x = 1, out = &q[2]\n"
                                  "    flash_query q_y = 1, out = &q[3]\n"
                                  "    flash_query q_width = 1, out = &q[4]\n"
                                  "    flash_query q_height = 1, out = &q[5]\n"
                                  "    flash_query q_frame = 1, out = &q[6]\n"
                                  "    flash_query q_user = 1, out = &q[7]\n"
                                  "    flash_query q_frames = 1, out = &q[8]"));
    Frames(1);
    const int64_t kWant[] = {1, 42, 100, 50, 400, 300, 17, 77, 240};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Int(1000, i), kWant[i]) << i;
    EXPECT_EQ(LogCount("MessageBox("), 0);
    // The window: the engine's class, "kv_fls", a child of the main window at
    // the offset position (not scaled) with the scaled size.
    const PlatWnd w = g_flashMovie.mWindow;
    ASSERT_TRUE(PlatIsWindow(w));
    EXPECT_EQ(PlatFindWindow("kv_media_test"), g_apWindows[0]->mHwnd);
    EXPECT_EQ(PlatGetWindowText(w), "kv_fls");
    int32_t x = 0, y = 0, cw = 0, ch = 0;
    PlatGetWindowPos(w, &x, &y);
    PlatGetClientSize(w, &cw, &ch);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(cw, 800);
    EXPECT_EQ(ch, 600);
    EXPECT_TRUE(PlatIsWindowVisible(w));
    // The control got the class, the window and the movie's full path, and plays.
    EXPECT_EQ(host->mClassText, u"{d27cdb6e-ae6d-11cf-96b8-444553540000}");
    EXPECT_EQ(host->mWindow, w);
    EXPECT_EQ(host->mMovie, u"intro.swf");
    EXPECT_EQ(host->mPlays, 1);
    EXPECT_EQ(host->mLiveRefs, 1);
    EXPECT_EQ(g_flashMovie.mUseCount, 1);
}

TEST_F(FlashMovies, QueriesBeforeAnOpenAndAMissingRootVariable)
{
    TestAtlState* host = UseTestHost();
    ASSERT_NE(host, nullptr);
    host->mTotalFrames = 5;
    host->mCurrentFrame = 3;
    ASSERT_TRUE(Start("int q[3] = 9\nreal r = 1.5\nint root = 9",
                      "    flash_query q_frame = 1, out = &q[0]\n"
                      "    flash_query q_user = 1, out = &q[1]\n"
                      "    flash_query q_frames = 1, out = &q[2]\n"
                      "    flash_query q_frames = 1, out = &r\n"
                      "    flash_open file = \"intro.swf\", play = 1\n"
                      "    flash_query q_root_var = 1, out = &root"));
    Frames(1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Int(1000, i), 0) << i;
    EXPECT_EQ(GetVarReal(1001, 0), 0.0);
    EXPECT_EQ(g_bQuitRequested.load(), 0) << g_szErrorText;
    // "kavrin" does not exist in this movie: the box names it, the answer is 0.
    EXPECT_EQ(Int(1002), 0);
    EXPECT_EQ(LogCount("MessageBox("), 1);
    EXPECT_TRUE(LogHas("変数 kavrin が見つかりませんでした。"));
}

TEST_F(FlashMovies, CloseKeepsTheEngineRunningAndASecondOpenReplacesTheFirst)
{
    TestAtlState* host = UseTestHost();
    ASSERT_NE(host, nullptr);
    host->mTotalFrames = 10;
    ASSERT_TRUE(Start("", "    flash_open file = \"intro.swf\", play = 1"));
    Frames(1);
    const PlatWnd first = g_flashMovie.mWindow;
    ASSERT_TRUE(PlatIsWindow(first));
    EXPECT_EQ(host->mLiveRefs, 1);
    // A second open without a close: the old window and control go first.
    ASSERT_TRUE(Restart("", "    flash_open file = \"intro.swf\", play = 1, x = 5"));
    Frames(1);
    EXPECT_FALSE(PlatIsWindow(first));
    EXPECT_TRUE(PlatIsWindow(g_flashMovie.mWindow));
    EXPECT_EQ(host->mLiveRefs, 1);
    EXPECT_EQ(g_flashMovie.mUseCount, 1);
    EXPECT_EQ(host->mCreates, 2);
    EXPECT_FALSE(Pump());
    // The close destroys the window; the engine goes on.
    const PlatWnd second = g_flashMovie.mWindow;
    ASSERT_TRUE(Restart("int frames = 9", "    flash_close\n    flash_query q_frames = 1, out = &frames"));
    Frames(1);
    EXPECT_FALSE(PlatIsWindow(second));
    EXPECT_EQ(g_flashMovie.mWindow, kNullWnd);
    EXPECT_EQ(host->mLiveRefs, 0);
    EXPECT_EQ(Int(1000), 0);
    EXPECT_FALSE(Pump());
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    EXPECT_TRUE(PlatIsWindow(g_apWindows[0]->mHwnd));
}

TEST_F(FlashMovies, AResizeMovesTheWindow)
{
    PlatRegisterLibraryMap({"atl.dll", "libkv-no-such-host.so", nullptr});
    ASSERT_TRUE(Start("", "    flash_open file = \"intro.swf\", x = 100, y = 50, width = 400, height = 300, play = 1"));
    Frames(1);
    // The main window's client area grows to 1200 x 900 with the game image
    // centred at 1000 x 750 in it.
    SetDisplay(1200, 900, 1000, 750, 100, 75);
    RescaleEmbeddedWindows(1.25, 1.25);
    int32_t x = 0, y = 0, w = 0, h = 0;
    PlatGetWindowPos(g_flashMovie.mWindow, &x, &y);
    PlatGetClientSize(g_flashMovie.mWindow, &w, &h);
    EXPECT_EQ(x, 225);
    EXPECT_EQ(y, 137);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 375);
}

TEST_F(FlashMovies, AMissingFileStopsTheScript)
{
    ASSERT_TRUE(Start("", "    flash_open file = \"none.swf\", play = 1"));
    Frames(1);
    // 104060 has its own text, naming the file.
    EXPECT_NE(std::string(g_szErrorText).find("none.swf"), std::string::npos);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(g_flashMovie.mWindow, kNullWnd);
}

// A full path too long for the control is a movie that does not load: never
// a cut path handed to the control, and no box.
TEST_F(FlashMovies, APathTooLongForTheControlLoadsNothing)
{
    TestAtlState* host = UseTestHost();
    ASSERT_NE(host, nullptr);
    host->mTotalFrames = 10;
    const std::string dir = std::string(200, 'a');
    const std::string name = dir + "/" + std::string(80, 'b') + ".swf";
    std::filesystem::create_directories(mRoot / "game" / dir);
    GameBytes(name, {'F', 'W', 'S', 9});
    ASSERT_TRUE(Start("", "    flash_open file = \"" + name + "\", play = 1"));
    Frames(1);
    EXPECT_EQ(g_bQuitRequested.load(), 0) << g_szErrorText;
    EXPECT_EQ(g_flashMovie.mOpen, 1);
    EXPECT_EQ(g_flashMovie.mTotalFrames, 0);
    EXPECT_TRUE(PlatIsWindow(g_flashMovie.mWindow));
    EXPECT_EQ(host->mCreates, 0);
    EXPECT_TRUE(host->mMovie.empty());
    EXPECT_EQ(LogCount("MessageBox("), 0);
}

}  // namespace
