// The sample game's save demo, run headless without a keyboard: it saves
// into a file of its own, "sample_demo.sd", after two seconds and loads it
// back after four, its canvas layer included, and leaves the player's
// "sample.sd" of an earlier run as it was.
#include "cg/cg_calls.h"
#include "include/pixel_kernels.h"
#include "save/save_game.h"
#include "support/sample_sequence.h"

namespace {

// Builds the sample game into the test's game folder and readies it to start.
class SampleSave : public SaveGame {
protected:
    void BuildSample()
    {
        const std::filesystem::path sample = std::filesystem::path(KAVREN_SOURCE_DIR) / "samples" / "game";
        for (const auto& e : std::filesystem::directory_iterator(sample))
            if (e.is_regular_file()) std::filesystem::copy_file(e.path(), mRoot / "src" / e.path().filename());
        ASSERT_TRUE(BuildGame());
        ASSERT_TRUE(WriteSampleSequence(sample, mRoot / "game"));
        InitScrambleTables();
        // Its pictures task makes layers (the pictures themselves are not
        // copied here), and its text box measures and draws characters.
        InstallPixelKernels(3, true);
        EnumerateFonts();
        ASSERT_EQ(LoadProjectConfig(), 0);
        ASSERT_TRUE(UseOwnTaskTree());
        g_llFrameCount = 0;   // the demo's timer counts frames from the start
    }
};

// Variables in declaration order: main.kvs, then save_demo.kvs (then show_pictures.kvs).
constexpr int32_t kFrames = 1000, kMarks = 1005, kSaves = 1006, kLoads = 1007, kNote = 1010;

TEST_F(SampleSave, SampleGameSavesAndLoadsOnItsTimer)
{
    BuildSample();
    if (HasFatalFailure()) return;
    // The player's save of an earlier run (any bytes: the demo must not
    // touch it).
    const std::string earlier = "KVSD: saved with S in an earlier run";
    std::filesystem::create_directories(SavePath(""));
    std::ofstream(SavePath("sample.sd"), std::ios::binary) << earlier;
    ASSERT_EQ(StartScripts(), 0) << g_szErrorText;
    EXPECT_EQ(RunFrames(300), -1);   // the sample never ends by itself
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(AllBoxes(), "");
    EXPECT_EQ(Int(kLoads), 1);
    EXPECT_EQ(Int(kSaves), 1);
    // The counter went back to its value at the save and counted on from there.
    EXPECT_EQ(Int(kMarks, 0) + (300 - 240), Int(kFrames));
    const SaveBytes player = ReadSave("sample.sd");
    EXPECT_EQ(std::string(player.begin(), player.end()), earlier);
    const auto recs = Records(ReadSave("sample_demo.sd"));
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs.at(1).mPayload, IntPayload({}, {Int(kMarks, 0)}));
    EXPECT_EQ(recs.at(4).mKind, kRecordGroup);
    // The canvas came back from its record and went back to its place.
    ASSERT_EQ(recs.at(5).mKind, kRecordImage);
    const LayerRecord* canvas = Layer("save_canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->mX, 16);
    EXPECT_EQ(canvas->mY, 128);
    ASSERT_EQ(canvas->mWidth, 176);
    ASSERT_EQ(canvas->mHeight, 112);
    const std::vector<uint32_t> pixels = Pixels(canvas);
    const SaveBytes& image = recs.at(5).mPayload;
    ASSERT_EQ(image.size(), kImagePayloadHead + pixels.size() * 4);
    EXPECT_EQ(std::memcmp(image.data() + kImagePayloadHead, pixels.data(), pixels.size() * 4), 0);
    EXPECT_EQ(pixels[56 * 176 + 88], 0xFFF4ECD8u);   // the paper
    EXPECT_NE(Str(kNote).find(Sj("からロードしました")), std::string::npos) << Str(kNote);
}

// A few bytes flipped in the canvas record between the save and the load:
// the load's box, then the game ends; the note never says it loaded.
TEST_F(SampleSave, SampleGameStopsOnADamagedSave)
{
    BuildSample();
    if (HasFatalFailure()) return;
    ASSERT_EQ(StartScripts(), 0) << g_szErrorText;
    EXPECT_EQ(RunFrames(200), -1);
    ASSERT_EQ(Int(kSaves), 1);
    SaveBytes f = ReadSave("sample_demo.sd");
    const auto recs = Records(f);
    ASSERT_EQ(recs.size(), 5u);
    const SaveRecord& canvas = recs.at(5);
    for (uint32_t i = 0; i < 4; ++i) f[canvas.mOffset + 16 + canvas.mStored / 2 + i] ^= 0x5A;
    WriteSave("sample_demo.sd", f);
    EXPECT_GE(RunFrames(100), 0);   // the game ended
    EXPECT_TRUE(BoxShown("Uncompress Error.")) << AllBoxes();
    EXPECT_EQ(Int(kLoads), 1);
    EXPECT_EQ(Str(kNote).find(Sj("からロードしました")), std::string::npos) << Str(kNote);
    EXPECT_EQ(ReadSave("sample_demo.sd"), f);
}

}  // namespace
