// Theora movies in layers, headless on the virtual clock, over clips written
// by the clip encoder: the frame shown after each tick, the end of the movie,
// the decoder library's boxes and failures, and layers of other sizes.
#include "media/media_game.h"

namespace {

constexpr int32_t kClipW = 64, kClipH = 32;

std::vector<uint8_t> Clip(int32_t frames, int32_t w = kClipW, int32_t h = kClipH)
{
    TheoraClipParams s;
    s.mPictureWidth = w;
    s.mPictureHeight = h;
    s.mFrames = frames;
    s.mQuality = 48;
    return WriteTheoraClip(s);
}

class TheoraMovies : public MediaGame {};

TEST_F(TheoraMovies, FramesFollowTheClockAndTheMovieEndsAtItsLength)
{
    GameBytes("clip.ogv", Clip(300));
    ObjectNode* layer = MakeLayer("movie", kClipW, kClipH);
    ASSERT_TRUE(Start("", "    theora_play layer = \"movie\", file = \"clip.ogv\""));
    const uint32_t start = PlatTimeGetTime();
    Frames(1);
    ASSERT_EQ(g_bTheoraPlaying, 1);
    EXPECT_EQ(g_theoraMovie.mFrameCount, 300u);
    EXPECT_EQ(ShownFrame(layer, kClipW, kClipH), 0);  // frame 0 at once
    // Slow ticks skip frames; the frame is the time since the start x 30.
    struct Tick {
        uint32_t mAt;
        int32_t mFrame;
    };
    const Tick kTicks[] = {{33, 0}, {34, 1}, {100, 3}, {101, 3}, {1000, 30}, {5017, 150}, {9999, 299}};
    for (const Tick& t : kTicks) {
        PlatAdvanceVirtualClock(start + t.mAt - PlatTimeGetTime());
        TickTheoraMovie();
        ASSERT_EQ(g_bTheoraPlaying, 1) << t.mAt;
        EXPECT_EQ(g_theoraMovie.mFrame, static_cast<uint32_t>(t.mFrame)) << t.mAt;
        EXPECT_EQ(ShownFrame(layer, kClipW, kClipH), t.mFrame) << t.mAt;
    }
    // Far into a (pretended) long movie the frame still follows the clock.
    const uint32_t count = g_theoraMovie.mFrameCount;
    g_theoraMovie.mFrameCount = UINT32_MAX;
    g_theoraMovie.mStartTime -= 150000000u;
    TickTheoraMovie();
    EXPECT_EQ(g_theoraMovie.mFrame, 4500299u);
    EXPECT_EQ(g_bTheoraPlaying, 1);
    g_theoraMovie.mStartTime += 150000000u;
    g_theoraMovie.mFrameCount = count;
    ASSERT_NE(g_theoraEntries.mModule, nullptr);
    PlatAdvanceVirtualClock(1);  // 10 000 ms: frame 300
    TickTheoraMovie();
    EXPECT_EQ(g_bTheoraPlaying, 0);
    EXPECT_EQ(g_theoraMovie.mLayerNode, nullptr);
    EXPECT_EQ(g_theoraEntries.mModule, nullptr);
    EXPECT_EQ(g_theoraMovie.mMovie, nullptr);
    EXPECT_EQ(g_theoraMovie.mFileImage, nullptr);
    EXPECT_EQ(ShownFrame(layer, kClipW, kClipH), 299);  // the last frame stays
}

TEST_F(TheoraMovies, EachPlayShowsTwoAllocationBoxesAndQueriesAnswer)
{
    GameBytes("clip.ogv", Clip(12));
    GameBytes("a.mpg", {0x00, 0x00, 0x01, 0xBA, 0x21});
    MakeLayer("movie.3", kClipW, kClipH);
    ASSERT_TRUE(Start("int playing\nint frame\nint total\nint sample\nint kind",
                      "    theora_play layer = \"movie\", number = 3, file = \"CLIP.ogv\"\n"
                      "    theora_query q_playing = 1, out = &playing\n"
                      "    theora_query q_frame = 1, q_total = 1, out = &frame\n"
                      "    theora_query q_total = 1, out = &total\n"
                      "    theora_query q_sample = 1, out = &sample\n"
                      "    theora_query q_kind_file = \"a.mpg\", out = &kind"));
    Frames(1);
    ASSERT_EQ(g_bTheoraPlaying, 1);
    std::vector<std::string> boxes;
    for (const std::string& l : PlatGetCallLog())
        if (l.rfind("MessageBox(", 0) == 0) boxes.push_back(l);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("OGV_SX = 1, OGV_SY = 1"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("OGV_SX = 64, OGV_SY = 32"), std::string::npos) << boxes[1];
    EXPECT_EQ(Int(1000), 1);
    EXPECT_EQ(Int(1001), 0);  // only the first present id is answered
    EXPECT_EQ(Int(1002), 12);
    EXPECT_EQ(Int(1003), 0);  // the sound track is never played
    EXPECT_EQ(Int(1004), 1);
    // The name with the number targets "movie.3".
    EXPECT_EQ(g_theoraMovie.mLayerNode, FindObject(g_pLayerRoot, "W0/movie.3", FindLeaf));
}

TEST_F(TheoraMovies, WhatDoesNotPlay)
{
    struct Case {
        const char* mWhat;
        std::string mBody;
        bool mReports101250;
        bool mDllBox;
    };
    const Case kCases[] = {
        {"a movie inside the pack only", "    theora_play layer = \"movie\", file = \"packed.ogv\"", false, false},
        {"no file", "    theora_play layer = \"movie\"", false, false},
        {"a missing layer", "    theora_play layer = \"none\", file = \"clip.ogv\"", true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        PlatClearCallLog();
        std::filesystem::create_directories(mRoot / "src" / "files");
        Write("files/packed.ogv", std::string(100, 'x'));
        GameBytes("clip.ogv", Clip(2));
        if (FindObject(g_pLayerRoot, "W0/movie", FindLeaf) == nullptr) MakeLayer("movie", kClipW, kClipH);
        ASSERT_TRUE(Restart("", c.mBody));
        Frames(1);
        EXPECT_EQ(g_bTheoraPlaying, 0);
        EXPECT_EQ(Reported(101250), c.mReports101250) << g_szErrorText;
        EXPECT_EQ(g_bQuitRequested.load(), c.mReports101250 ? 1 : 0);
        EXPECT_EQ(LogCount("MessageBox("), 0);
        EXPECT_EQ(LogCount("LoadLibrary(TheoraLib.dll)"), 0);
    }
}

TEST_F(TheoraMovies, AMissingLibraryOrEntryTakesTheLoadFailureBox)
{
    GameBytes("clip.ogv", Clip(2));
    MakeLayer("movie", kClipW, kClipH);
    // An empty folder has no library; a library without the entries is no decoder either.
    const std::string empty = (mRoot / "nolib").string();
    std::filesystem::create_directories(empty);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        PlatClearCallLog();
        if (pass == 0) PlatSetLibraryDir(empty.c_str());
        else PlatRegisterLibraryMap({"TheoraLib.dll", "libkvsnp.so", nullptr});
        ASSERT_TRUE(Restart("", "    theora_play layer = \"movie\", file = \"clip.ogv\""));
        Frames(1);
        EXPECT_EQ(g_bTheoraPlaying, 0);
        EXPECT_EQ(g_theoraEntries.mModule, nullptr);
        EXPECT_TRUE(LogHas("DLLの読み込みに失敗しました。"));
        EXPECT_EQ(LogCount("MessageBox("), 1);
        PlatSetLibraryDir("");
    }
    PlatRegisterLibraryMap({"TheoraLib.dll", "libtheoralib.so", nullptr});
}

// A layer of another size gets the overlapping top-left part at its own row
// length; nothing beyond either image is read or written.
TEST_F(TheoraMovies, LayersOfOtherSizesGetTheOverlappingPart)
{
    GameBytes("clip.ogv", Clip(3));
    ObjectNode* big = MakeLayer("big", kClipW + 16, kClipH + 8, 0xAABBCCDDu);
    ObjectNode* small = MakeLayer("small", 40, 20, 0xAABBCCDDu);
    ObjectNode* exact = MakeLayer("exact", kClipW, kClipH);
    ASSERT_TRUE(Start("", "    theora_play layer = \"exact\", file = \"clip.ogv\""));
    Frames(1);
    ASSERT_EQ(g_bTheoraPlaying, 1);
    for (ObjectNode* target : {big, small}) {
        g_theoraMovie.mLayerNode = target;
        DecodeTheoraFrame(target);  // the frame in the buffer, copied again
        const LayerRecord* r = Record(target);
        for (int32_t y = 0; y < r->mHeight; ++y)
            for (int32_t x = 0; x < r->mWidth; ++x) {
                const uint32_t want = x < kClipW && y < kClipH ? Pixel(exact, x, y) : 0xAABBCCDDu;
                ASSERT_EQ(Pixel(target, x, y), want) << x << "," << y;
            }
    }
    // The spare row and pixel after the image stay as they were.
    const LayerRecord* s = Record(small);
    for (int32_t i = 0; i < s->mWidth + 1; ++i) EXPECT_EQ(s->mOwnedPixels[40 * 20 + i], 0xAABBCCDDu);
}

TEST_F(TheoraMovies, StopWithNothingOpenAndPlayOverPlay)
{
    GameBytes("one.ogv", Clip(5));
    GameBytes("two.ogv", Clip(9, 48, 32));
    ObjectNode* first = MakeLayer("first", kClipW, kClipH);
    ObjectNode* second = MakeLayer("second", 48, 32);
    ASSERT_TRUE(Start("", "    theora_stop\n"
                          "    theora_play layer = \"first\", file = \"one.ogv\"\n"
                          "    theora_play layer = \"second\", file = \"two.ogv\""));
    Frames(1);
    // The stop found nothing to free; the second play replaced the first.
    ASSERT_EQ(g_bTheoraPlaying, 1);
    EXPECT_EQ(g_theoraMovie.mLayerNode, second);
    EXPECT_EQ(g_theoraMovie.mFrameCount, 9u);
    EXPECT_EQ(g_theoraMovie.mOgvSx, 48);
    EXPECT_EQ(ShownFrame(second, 48, 32), 0);
    EXPECT_EQ(LogCount("LoadLibrary(TheoraLib.dll)"), 2);
    EXPECT_EQ(LogCount("MessageBox("), 4);
    (void)first;
    PlatAdvanceVirtualClock(200);
    TickTheoraMovie();
    EXPECT_EQ(ShownFrame(second, 48, 32), 6);
    // A stop closes it as its end would.
    ASSERT_TRUE(Restart("", "    theora_stop"));
    Frames(1);
    EXPECT_EQ(g_bTheoraPlaying, 0);
    EXPECT_EQ(g_theoraEntries.mModule, nullptr);
}

// The decoder's callbacks: the file read never leaves the image, the resize
// refuses sides outside 1..8192, the row table answers only its rows.
TEST_F(TheoraMovies, CallbacksRefuseWhatIsOutside)
{
    uint8_t image[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    g_theoraMovie.mFileImage = static_cast<uint8_t*>(std::malloc(sizeof image));
    std::memcpy(g_theoraMovie.mFileImage, image, sizeof image);
    g_theoraMovie.mFileSize = sizeof image;
    uint8_t out[16] = {};
    struct Read {
        int64_t mOffset, mLength, mCount;
    };
    for (const Read& r : {Read{0, 4, 4}, Read{8, 8, 2}, Read{10, 1, 0}, Read{11, 1, 0}, Read{-1, 4, 0},
                          Read{3, 0, 0}, Read{3, -5, 0}}) {
        EXPECT_EQ(TheoraReadFile(g_theoraMovie.mFileImage, out, r.mOffset, r.mLength), r.mCount) << r.mOffset;
        if (r.mCount > 0) { EXPECT_EQ(out[0], image[r.mOffset]); }
    }
    EXPECT_EQ(TheoraFileSize(), 10);
    struct Size {
        int32_t mW, mH, mResult;
    };
    for (const Size& z : {Size{0, 5, -1}, Size{5, 0, -1}, Size{-3, 5, -1}, Size{8193, 1, -1}, Size{1, 8193, -1},
                          Size{8192, 1, 0}, Size{16, 8, 0}}) {
        EXPECT_EQ(TheoraResizeFrame(nullptr, z.mW, z.mH), z.mResult) << z.mW << "x" << z.mH;
    }
    ASSERT_EQ(g_theoraMovie.mOgvSy, 8);
    EXPECT_EQ(TheoraFrameRow(nullptr, 7), g_theoraMovie.mFrameBuffer + 7 * 16 * 4);
    EXPECT_EQ(TheoraFrameRow(nullptr, 8), nullptr);
    EXPECT_EQ(TheoraFrameRow(nullptr, -1), nullptr);
    // The same size again allocates nothing (no box).
    PlatClearCallLog();
    EXPECT_EQ(TheoraResizeFrame(nullptr, 16, 8), 0);
    EXPECT_EQ(LogCount("MessageBox("), 0);
}

}  // namespace
