// MPEG movies over the main window, headless: placement on both roads, the
// volume and kind tables, the end of a movie on both roads, the failures, the
// close, the frame tick's drawing and a resize.
#include <cmath>
#include <filesystem>

#include "media/media_game.h"
#include "shell/frame.h"

namespace {

// Runs short game scripts that play, query, stop and close an MPEG movie, then checks the result
// on two playback roads: the graph when g_nMovieBackend is 1 and MCI when it is 0. Restart loads a
// script body, Frames lets it run, and Pump lets a movie's end or error arrive. The outcome is
// read from the game's globals, the platform's movie state and its call log. The backend, movie
// and log are shared globals, so tests that loop over cases set or clear them on each pass.
class MpegMovies : public MediaGame {
protected:
    // A short MPEG-1 program stream header is all the headless player needs.
    void SetUp() override
    {
        MediaGame::SetUp();
        // The first four bytes are the MPEG pack start code. The top bits of the fifth, 0x21, are
        // 0010, which marks an MPEG-1 pack.
        GameBytes("movie.mpg", {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01});
    }
    // Returns a snapshot by value, so a copy taken before a resize or a close does not follow it;
    // call again after each change.
    static PlatMovieState Movie()
    {
        PlatMovieState s;
        PlatGetMovieState(&s);
        return s;
    }
};

// Both roads scale the movie's size, but they place it differently. Doubled, x = 100 becomes 200
// on the graph and stays 100 on MCI, while the width becomes 800 on both. With an offset of 100
// and no scaling, both give x = 200.
TEST_F(MpegMovies, PlacementOnBothRoads)
{
    struct Case {
        const char* mWhat;
        int32_t mBackend, mScaling;
        int32_t mClientW, mClientH, mDisplayW, mDisplayH, mOffsetX, mOffsetY;
        int32_t mX, mY, mW, mH;
    };
    // In the cover rows MCI ignores the display rectangle. For an 800 x 600 game in a 1000 x 600
    // client the fitting scale is 1 and the side bars are 100 wide, so x = 100 + 100 = 200. In an
    // 800 x 900 client the bars are 150 high, so y = 50 + 150 = 200.
    const Case kCases[] = {
        // 800 x 600 shown at 1600 x 1200: the graph scales the position, MCI does not.
        {"graph, doubled", 1, 1, 1600, 1200, 1600, 1200, 0, 0, 200, 100, 800, 600},
        {"mci, doubled", 0, 1, 1600, 1200, 1600, 1200, 0, 0, 100, 50, 800, 600},
        {"graph, offset", 1, 1, 1000, 600, 800, 600, 100, 0, 200, 50, 400, 300},
        {"mci, offset", 0, 1, 1000, 600, 800, 600, 100, 0, 200, 50, 400, 300},
        // Scaling mode 2: MCI fits the game's aspect inside the client area itself.
        {"mci, cover, wide client", 0, 2, 1000, 600, 1000, 750, 0, -75, 200, 50, 400, 300},
        {"mci, cover, tall client", 0, 2, 800, 900, 1200, 900, -200, 0, 100, 200, 400, 300},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        g_nMovieBackend = c.mBackend;
        g_nScalingMode = c.mScaling;
        SetDisplay(c.mClientW, c.mClientH, c.mDisplayW, c.mDisplayH, c.mOffsetX, c.mOffsetY);
        // The script's mixed-case name must end up stored in lower case, as the path check below
        // expects.
        ASSERT_TRUE(Restart("", "    mpeg_play file = \"Movie.MPG\", x = 100, y = 50, width = 400, height = 300, play = 1"));
        Frames(1);
        EXPECT_EQ(g_bMpegPlaying, 1);
        EXPECT_STREQ(g_mpegMovie.mPath, "movie.mpg");
        const PlatMovieState s = Movie();
        ASSERT_TRUE(s.mOpen);
        EXPECT_EQ(s.mMci, c.mBackend == 0);
        EXPECT_EQ(s.mOwner, g_apWindows[0]->mHwnd);
        EXPECT_EQ(s.mX, c.mX);
        EXPECT_EQ(s.mY, c.mY);
        EXPECT_EQ(s.mWidth, c.mW);
        EXPECT_EQ(s.mHeight, c.mH);
        EXPECT_TRUE(s.mVisible);
        EXPECT_TRUE(s.mRunning);
        // The picture's child window lies there in the main window.
        int32_t x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(PlatGetWindowPos(s.mVideoWindow, &x, &y));
        ASSERT_TRUE(PlatGetClientSize(s.mVideoWindow, &w, &h));
        EXPECT_EQ(x, c.mX);
        EXPECT_EQ(y, c.mY);
        EXPECT_EQ(w, c.mW);
        EXPECT_EQ(h, c.mH);
        EXPECT_TRUE(PlatIsWindowVisible(s.mVideoWindow));
        // Both roads are released whichever one played, and the flags are zeroed by hand, so the
        // next row starts with no movie open or marked as playing.
        DShowRelease();
        MciCloseMovie();
        g_nMciOpen = 0;
        g_bMpegPlaying = 0;
    }
}

// The graph takes hundredths of a decibel, 4000 * log10(volume / 256): 128 gives -1204 and 64
// gives -2408, with silence pinned at -10000. MCI takes volume * 1000 / 256, so 128 gives 500.
TEST_F(MpegMovies, VolumeOnBothRoads)
{
    struct Case {
        int32_t mVolume, mHundredthsDb, mMci;
    };
    for (const Case& c : {Case{256, 0, 1000}, Case{128, -1204, 500}, Case{0, -10000, 0}, Case{64, -2408, 250}}) {
        SCOPED_TRACE(c.mVolume);
        EXPECT_EQ(DShowVolumeOf(c.mVolume), c.mHundredthsDb);
        for (int32_t backend : {1, 0}) {
            g_nMovieBackend = backend;
            // The log is emptied before each play, so a volume call found below belongs to this
            // backend and this volume.
            PlatClearCallLog();
            ASSERT_TRUE(Restart("", "    mpeg_play file = \"movie.mpg\", play = 1, volume = " + std::to_string(c.mVolume)));
            Frames(1);
            EXPECT_EQ(g_mpegMovie.mVolume, c.mVolume);
            if (backend == 1) EXPECT_TRUE(LogHas("Graph.SetVolume(" + std::to_string(c.mHundredthsDb) + ")"));
            else EXPECT_TRUE(LogHas("setaudio kvmcimovie volume to " + std::to_string(c.mMci) + ")"));
            // The platform reports a linear gain, so the decibel figure is converted back: -1204
            // gives 10^(-0.602), about 0.25. On MCI the same volume of 128 gives 0.5. Zero is
            // handled apart because 10^(-5) is not exactly 0 and would miss the 1e-9 tolerance.
            const double linear = backend == 1 ? (c.mVolume == 0 ? 0.0 : std::pow(10.0, c.mHundredthsDb / 2000.0))
                                               : c.mMci / 1000.0;
            EXPECT_NEAR(Movie().mVolume, linear, 1e-9);
            DShowRelease();
            MciCloseMovie();
        }
    }
}

// The kind comes from the byte after the pack start code: 0x44 gives 2 and 0x21 gives 1. Content
// that is too short, has another start code or matches neither pattern gives 255, while a file
// that does not exist gives 0.
TEST_F(MpegMovies, KindOfAFile)
{
    struct Case {
        const char* mName;
        std::vector<uint8_t> mBytes;
        int64_t mKind;
    };
    const Case kCases[] = {
        {"mpeg2.mpg", {0x00, 0x00, 0x01, 0xBA, 0x44}, 2},
        {"mpeg1.mpg", {0x00, 0x00, 0x01, 0xBA, 0x21}, 1},
        {"four.mpg", {0x00, 0x00, 0x01, 0xBA}, 255},
        {"other.mpg", {0x00, 0x00, 0x01, 0xB3, 0x21}, 255},
        {"neither.mpg", {0x00, 0x00, 0x01, 0xBA, 0x84}, 255},
        {"empty.mpg", {}, 255},
    };
    std::string body;
    int32_t n = 0;
    for (const Case& c : kCases) {
        GameBytes(c.mName, c.mBytes);
        body += "    mpeg_query q_kind_file = \"" + std::string(c.mName) + "\", out = &k[" + std::to_string(n++) + "]\n";
    }
    // After the loop n is 6, the first slot of k the table did not use, so the missing file's
    // answer goes to k[6].
    body += "    mpeg_query q_kind_file = \"missing.mpg\", out = &k[" + std::to_string(n) + "]\n";
    // theora_query answers the same question, and the upper-case name must still find mpeg1.mpg.
    body += "    theora_query q_kind_file = \"MPEG1.MPG\", out = &t";
    ASSERT_TRUE(Start("int k[8]\nint t", body));
    Frames(1);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kCases)); ++i) EXPECT_EQ(Int(1000, i), kCases[i].mKind) << kCases[i].mName;
    EXPECT_EQ(Int(1000, n), 0);
    EXPECT_EQ(Int(1001), 1);
}

// Each road is taken through a normal end and an injected error, and both must clear the playing
// flag. They differ afterwards: the graph is torn down at once, while the MCI movie stays open and
// keeps drawing blocked until the script closes it.
TEST_F(MpegMovies, TheEndOfAMovieOnBothRoads)
{
    PlatSetMovieDuration(1500);
    for (int32_t backend : {1, 0}) {
        for (bool error : {false, true}) {
            SCOPED_TRACE(std::to_string(backend) + (error ? " error" : " end"));
            g_nMovieBackend = backend;
            ASSERT_TRUE(Restart("int playing",
                                "    mpeg_play file = \"movie.mpg\", play = 1\n"
                                "    loop\n        mpeg_query q_playing = 1, out = &playing\n        wait frames = 1\n    endloop"));
            Frames(1);
            ASSERT_EQ(g_bMpegPlaying, 1);
            EXPECT_EQ(g_nMciOpen, backend == 0 ? 1 : 0);
            EXPECT_FALSE(FrameDrawAllowed());
            // At 1000 ms of a 1500 ms movie nothing may end yet. The later step of 600 ms brings
            // the clock to 1600 ms, just past the end.
            PlatAdvanceVirtualClock(1000);
            EXPECT_FALSE(Pump());
            EXPECT_EQ(g_bMpegPlaying, 1);
            if (error) PlatInjectMovieError();
            else PlatAdvanceVirtualClock(600);
            EXPECT_FALSE(Pump());
            EXPECT_EQ(g_bMpegPlaying, 0);
            // Only the graph has to allow drawing again at this point; the MCI side is checked
            // further down, before and after its close.
            EXPECT_TRUE(FrameDrawAllowed() || backend == 0);
            // The script stored its last answer while the movie was still playing, so its loop
            // needs one more frame to read the cleared flag.
            Frames(1);
            EXPECT_EQ(Int(1000), 0);
            if (backend == 1) {
                // The graph is gone with its window.
                EXPECT_EQ(g_pMpegGraph, nullptr);
                EXPECT_FALSE(Movie().mOpen);
            } else {
                // An ended MCI movie stays until it is closed, and covers the windows.
                EXPECT_TRUE(Movie().mOpen);
                EXPECT_FALSE(FrameDrawAllowed());
                ASSERT_TRUE(Restart("", "    mpeg_close"));
                Frames(1);
                EXPECT_FALSE(Movie().mOpen);
                EXPECT_TRUE(FrameDrawAllowed());
            }
        }
    }
}

// The failures run in sequence within one game, each with a fresh script. Every graph failure here
// must leave its error code, and the first two also check that no quit was requested.
TEST_F(MpegMovies, FailuresOfTheGraphAndOfTheDevice)
{
    // No movie named yet: 101510; the graph cannot render: 101520. Neither stops the game.
    ASSERT_TRUE(Restart("", "    mpeg_play play = 1"));
    Frames(1);
    EXPECT_TRUE(Reported(101510)) << g_szErrorText;
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    EXPECT_EQ(g_bMpegPlaying, 0);
    PlatInjectMovieFailure(PlatMovieFailure::Render);
    ASSERT_TRUE(Restart("", "    mpeg_play file = \"movie.mpg\", play = 1"));
    Frames(1);
    EXPECT_TRUE(Reported(101520)) << g_szErrorText;
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    EXPECT_EQ(g_bMpegPlaying, 0);
    // A graph that renders but will not run is reported with the same code as one that cannot
    // render.
    PlatInjectMovieFailure(PlatMovieFailure::Run);
    ASSERT_TRUE(Restart("", "    mpeg_play file = \"movie.mpg\", play = 1"));
    Frames(1);
    EXPECT_TRUE(Reported(101520));
    // A path too long for the graph is a file it cannot open, never a cut one.
    const std::string longDir = std::string(200, 'a') + "/" + std::string(200, 'b');
    // The path is 556 characters long, but each part stays short enough for the file system to
    // create it. The file really exists, so its length is what makes the play fail.
    const std::string longName = longDir + "/" + std::string(150, 'c') + ".mpg";
    std::filesystem::create_directories(mRoot / "game" / longDir);
    GameBytes(longName, {0x00, 0x00, 0x01, 0xBA, 0x21});
    PlatClearCallLog();
    ASSERT_TRUE(Restart("", "    mpeg_play file = \"" + longName + "\", play = 1"));
    Frames(1);
    EXPECT_TRUE(Reported(101520));
    // A count of zero shows the path was turned away before it reached the graph. The log was
    // cleared first so that earlier plays do not count.
    EXPECT_EQ(LogCount("Graph.RenderFile("), 0);
    // The MCI device does not open: nothing is shown, so nothing waits for its end.
    g_nMovieBackend = 0;
    PlatInjectMovieFailure(PlatMovieFailure::MciOpen);
    ASSERT_TRUE(Restart("", "    mpeg_play file = \"movie.mpg\", play = 1"));
    Frames(1);
    EXPECT_EQ(g_nMciOpen, 0);
    EXPECT_EQ(g_bMpegPlaying, 0);
    EXPECT_TRUE(FrameDrawAllowed());
    // A file that does not open changes only the geometry.
    ASSERT_TRUE(Restart("", "    mpeg_play file = \"movie.mpg\"\n    mpeg_play file = \"none.mpg\", x = 7, play = 1"));
    Frames(1);
    EXPECT_STREQ(g_mpegMovie.mPath, "movie.mpg");
    EXPECT_EQ(g_mpegMovie.mX, 7);
    EXPECT_EQ(g_bMpegPlaying, 0);
}

// Stopping only halts the movie: its placement and volume can still be queried and its window
// stays visible. Closing destroys the window, empties the path and puts the volume back to 256.
TEST_F(MpegMovies, StopKeepsTheGraphAndCloseResetsEverything)
{
    ASSERT_TRUE(Restart("int q[6]", "    mpeg_play file = \"movie.mpg\", x = 10, y = 20, width = 30, height = 40, "
                                     "volume = 100, play = 1\n"
                                     "    mpeg_play play = 0\n"
                                     "    mpeg_query q_x = 1, out = &q[0]\n"
                                     "    mpeg_query q_y = 1, out = &q[1]\n"
                                     "    mpeg_query q_width = 1, out = &q[2]\n"
                                     "    mpeg_query q_height = 1, out = &q[3]\n"
                                     "    mpeg_query q_volume = 1, out = &q[4]\n"
                                     "    mpeg_query q_playing = 1, out = &q[5]"));
    Frames(1);
    const int64_t kWant[] = {10, 20, 30, 40, 100, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Int(1000, i), kWant[i]) << i;
    // A stopped graph's window stays until the close.
    EXPECT_NE(g_pMpegGraph, nullptr);
    EXPECT_TRUE(Movie().mOpen);
    EXPECT_FALSE(Movie().mRunning);
    EXPECT_TRUE(PlatIsWindowVisible(Movie().mVideoWindow));
    // The window handle is kept from before the close, so the check afterwards asks about that
    // same window.
    const PlatWnd video = Movie().mVideoWindow;
    ASSERT_TRUE(Restart("", "    mpeg_close"));
    Frames(1);
    EXPECT_EQ(g_pMpegGraph, nullptr);
    EXPECT_FALSE(PlatIsWindow(video));
    EXPECT_STREQ(g_mpegMovie.mPath, "");
    EXPECT_EQ(g_mpegMovie.mVolume, 256);
    EXPECT_EQ(g_bMpegPlaying, 0);
    EXPECT_EQ(g_nMciOpen, 0);
}

TEST_F(MpegMovies, DrawingPausesWhileTheGraphPlaysUnlessAsked)
{
    ASSERT_TRUE(Restart("", "    mpeg_play file = \"movie.mpg\", play = 1"));
    // Drawing is still allowed here because the script's play only takes effect in the frame that
    // follows.
    EXPECT_TRUE(FrameDrawAllowed());
    Frames(1);
    EXPECT_FALSE(FrameDrawAllowed());
    g_bDrawDuringMovie = 1;
    EXPECT_TRUE(FrameDrawAllowed());
    g_bDrawDuringMovie = 0;
    // Moving the clock does not deliver the end by itself; the Pump after it does, and only then
    // is drawing allowed again without the override.
    PlatAdvanceVirtualClock(5000);
    Pump();
    EXPECT_TRUE(FrameDrawAllowed());
}

// Growing by 1.5 takes the size from 400 x 300 to 600 x 450 on both roads. The graph also scales
// the position, 100, 50 to 150, 75, while MCI keeps it, matching the placement rule for a new
// movie.
TEST_F(MpegMovies, AResizeMovesTheMovie)
{
    for (int32_t backend : {1, 0}) {
        SCOPED_TRACE(backend);
        g_nMovieBackend = backend;
        SetDisplay(800, 600, 800, 600, 0, 0);
        ASSERT_TRUE(Restart("", "    mpeg_play file = \"movie.mpg\", x = 100, y = 50, width = 400, height = 300, play = 1"));
        Frames(1);
        // The window grows to 1200 x 900.
        SetDisplay(1200, 900, 1200, 900, 0, 0);
        RescaleEmbeddedWindows(1.5, 1.5);
        const PlatMovieState s = Movie();
        EXPECT_EQ(s.mX, backend == 1 ? 150 : 100);
        EXPECT_EQ(s.mY, backend == 1 ? 75 : 50);
        EXPECT_EQ(s.mWidth, 600);
        EXPECT_EQ(s.mHeight, 450);
        DShowRelease();
        MciCloseMovie();
        g_bMpegPlaying = 0;
    }
}

}  // namespace
