// Image sequences made by the sequence writer and played by commands 109 to
// 111 in a layer tree of the test's own.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cg/layer_script.h"
#include "codecs/image_sequence.h"
#include "codecs/sequence_mask.h"
#include "include/safe_math.h"
#include "platform/text.h"
#include "sequence/sequence_writer.h"
#include "support/image_fixture.h"
#include "support/temp_folder.h"

namespace {

// A w x h frame of one colour and one alpha.
RgbaImage Solid(int32_t w, int32_t h, uint32_t argb)
{
    RgbaImage img;
    img.mWidth = w;
    img.mHeight = h;
    img.mPixels.assign(static_cast<size_t>(w) * h, argb);
    return img;
}
// JPEG is lossy, so colours are compared byte by byte within a tolerance: 0x80 and 0x83 match by
// default, 0x80 and 0x84 do not. Alpha counts like a colour byte; tests that do not care about it
// mask both sides with 0xFFFFFF.
bool Near(uint32_t a, uint32_t b, int32_t tolerance = 3)
{
    for (int32_t s = 0; s < 32; s += 8) {
        const int32_t d = static_cast<int32_t>((a >> s) & 255) - static_cast<int32_t>((b >> s) & 255);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// Gives each test an empty folder as the current directory and a large parent set in the layer
// tree. A test writes its sequence files with File and plays them by plain name through Run, then
// looks at the layer records.
class SequenceTest : public LayerScriptTest {
protected:
    void SetUp() override
    {
        // The base class comes first, as the record of mW0 is changed further down.
        LayerScriptTest::SetUp();
        mDir = MakeTempFolder("kv_seq_");
        ASSERT_FALSE(mDir.empty());
        mSavedDir = PlatGetCurrentDirectory();
        // The scripts name their files without a folder, so they are found through the current
        // directory.
        ASSERT_TRUE(PlatSetCurrentDirectory(PlatToEnginePath(mDir.string().c_str()).c_str()));
        // A wide set, so every area a test marks lies inside it.
        LayerRecord* w0 = Rec(mW0);
        // The record owns its pixels, so the old block is freed before a new one takes its place,
        // and both pointers are set to it; mPixels would otherwise still point at freed memory.
        std::free(w0->mOwnedPixels);
        w0->mWidth = w0->mBufferWidth = 1000;
        w0->mHeight = w0->mBufferHeight = 1000;
        // The size follows the image buffer rule: 1000 * 1000 pixels, a spare row of 1000 and one
        // spare pixel.
        w0->mOwnedPixels = w0->mPixels = static_cast<uint32_t*>(std::calloc(1000 * 1000 + 1001, 4));
        // The negative value shows that the info numbers are read back as signed.
        const int32_t info[3] = {7, -8, 9};
        // Three 8 x 4 frames: dark, middle, light grey with alpha 40, 120, 200.
        File("three.kvq", EncodeImageSequence({Solid(8, 4, Grey(20, 40)), Solid(8, 4, Grey(128, 120)),
                                               Solid(8, 4, Grey(235, 200))},
                                              1, info));
    }
    void TearDown() override
    {
        // The old directory is restored before the folder is removed, since some platforms refuse
        // to remove a current directory.
        PlatSetCurrentDirectory(mSavedDir.c_str());
        std::filesystem::remove_all(mDir);
        LayerScriptTest::TearDown();
    }
    void File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(mDir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs the lines for one frame; r (integer), q (real) and s (text) take answers.
    void Run(const std::string& lines)
    {
        // The variables are declared anew for each run with values no command gives, so an answer
        // that was never written shows as -99, 5.5 or none. The number and text pairs define the
        // reports these tests look for, with the command and the name or file filled in.
        RunLines("int r = -99\nreal q = 5.5\nstring s = \"none\"\n", lines,
                 {{101250, " %s|%s"}, {104010, " %s|%s"}, {104060, " %s|%s"}, {101140, " %s|%s"}});
    }
    // One frame of w x h with the colour JPEG of colour and a grey alpha JPEG of alpha.
    static SequenceFrame AlphaFrame(int32_t w, int32_t h, uint32_t colour, int32_t aw, int32_t ah, uint32_t alpha)
    {
        // The colour and the alpha are two separate JPEGs, which is why their sizes can differ.
        SequenceFrame f;
        f.mColour = WriteJpeg(Solid(w, h, colour));
        JpegOptions grey;
        grey.mGrey = true;
        // The shift binds before the OR, so the alpha sits in the green byte only: 0x40 gives the
        // pixel 0xFF004000. The tests below expect that same 0x40 back as the layer's alpha.
        f.mAlpha = WriteJpeg(Solid(aw, ah, 0xFF000000u | alpha << 8), grey);
        return f;
    }

    std::filesystem::path mDir;
    std::string mSavedDir;
};

TEST_F(SequenceTest, FramesAreClampedIntoTheSequence)
{
    ObjectNode* a = Layer("a", 2, 2, {});
    struct Case {
        int64_t mFrame;
        uint32_t mGrey;
    };
    // With three frames, -5 becomes 0 and 99 becomes 2. 4294967297 is 2 to the power 32 plus 1 and
    // shows frame 1, so the number is cut to 32 bits before it is clamped; clamping first would
    // give frame 2.
    for (const Case& c : {Case{-5, 20}, Case{0, 20}, Case{1, 128}, Case{2, 235}, Case{99, 235}, Case{4294967297, 128}}) {
        // The file was written as three.kvq, so the lookup must ignore case.
        Run("    image_sequence layer = \"a\", file = \"THREE.kvq\", frame = " + std::to_string(c.mFrame));
        ASSERT_EQ(Size(a), (std::vector<int32_t>{8, 4})) << c.mFrame;
        // Pixel 9 is the second one of the second row in an image 8 wide.
        EXPECT_TRUE(Near(Pixels(a)[9] & 0xFFFFFF, Grey(c.mGrey) & 0xFFFFFF)) << c.mFrame << " " << std::hex << Pixels(a)[9];
    }
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SequenceTest, AlphaFlags)
{
    const int32_t info[3] = {0, 0, 0};
    // Flag 0 ignores the alpha given and makes the pixels opaque. Flag 1 stores the alpha and sets
    // mHasAlpha. Flag 2 stores it as well but leaves mHasAlpha at 0, so the flag on the record
    // does not tell whether the pixels carry alpha.
    for (int32_t flag : {0, 1, 2}) {
        File("f.kvq", EncodeImageSequence({Solid(4, 2, Grey(90, 100))}, flag, info));
        ObjectNode* a = Layer("a" + std::to_string(flag), 4, 2, {});
        Run("    image_sequence layer = \"a" + std::to_string(flag) + "\", file = \"f.kvq\", frame = 0");
        const uint32_t px = Pixels(a)[5];
        EXPECT_EQ(Rec(a)->mHasAlpha, flag == 1 ? 1 : 0) << flag;
        EXPECT_TRUE(Near(px >> 24, flag == 0 ? 255u : 100u)) << flag << " alpha " << (px >> 24);
        EXPECT_TRUE(Near(px & 0xFFFFFF, Grey(90) & 0xFFFFFF)) << flag;
    }
}

TEST_F(SequenceTest, LoadingTwiceGivesTheSamePictureAndInfoReadsTheHeader)
{
    ObjectNode* a = Layer("a", 1, 1, {});
    Run("    image_sequence layer = \"a\", file = \"three.kvq\", frame = 1");
    const std::vector<uint32_t> once = Pixels(a);
    // The first command names only the file and the second only the frame: the layer holds its
    // sequence between commands, and loading it over the one already held must not change the
    // picture.
    Run("    image_sequence layer = \"a\", file = \"three.kvq\"\n    image_sequence layer = \"a\", frame = 1");
    EXPECT_EQ(Pixels(a), once);
    struct Case {
        const char* mQuery;
        int64_t mValue;
    };
    // When two queries are given, q_frames wins over q_info3. Without a query the out variable is
    // not written and keeps its -99.
    for (const Case& c : {Case{"q_frames = 1", 3}, Case{"q_info1 = 1", 7}, Case{"q_info2 = 1", -8}, Case{"q_info3 = 1", 9},
                          Case{"q_info3 = 1, q_frames = 1", 3}, Case{"", -99}}) {
        Run(std::string("    image_sequence_info layer = \"a\", ") + c.mQuery + (c.mQuery[0] ? ", " : "") + "out = r");
        EXPECT_EQ(R(), c.mValue) << c.mQuery;
    }
    // Dropped: the picture stays, the info is 0.
    Run("    image_sequence_free layer = \"a\"\n    image_sequence_info layer = \"a\", q_frames = 1, out = r");
    EXPECT_EQ(Rec(a)->mSequence, nullptr);
    EXPECT_EQ(Pixels(a), once);
    EXPECT_EQ(R(), 0);
    // A real variable takes the answer too: 0 replaces the 5.5 it was declared with, as the
    // sequence has been freed.
    Run("    image_sequence_info layer = \"a\", q_frames = 1, out = q");
    EXPECT_EQ(GetVarReal(1001, 0), 0.0);
    // A text variable cannot take the number. This is an error that ends the program, not a silent
    // skip.
    Run("    image_sequence_info layer = \"a\", q_frames = 1, out = s");
    EXPECT_TRUE(Reported("#101140"));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(SequenceTest, ALargerFrameResizesTheLayerAndMarksBothAreas)
{
    const int32_t info[3] = {0, 0, 0};
    File("big.kvq", EncodeImageSequence({Solid(640, 480, Grey(60))}, 0, info));
    ObjectNode* a = Layer("a", 100, 100, {});
    Rec(a)->mX = 300;
    // The set starts with nothing dirty, so the rectangle read below comes from this one command.
    Rec(mW0)->mDirtyValid = 0;
    Rec(mW0)->mDirtyRect = kEmptyRect;
    // The old area is x 300 to 399 and y 0 to 99, the new one x 300 to 939 and y 0 to 479. The new
    // one encloses the old, so the union of both equals it.
    Run("    image_sequence layer = \"a\", file = \"big.kvq\", frame = 0");
    EXPECT_EQ(Size(a), (std::vector<int32_t>{640, 480}));
    const Rect64 d = Rec(mW0)->mDirtyRect;
    EXPECT_EQ(d.x0, 300);
    EXPECT_EQ(d.y0, 0);
    EXPECT_EQ(d.x1, 300 + 639);
    EXPECT_EQ(d.y1, 479);
}

TEST_F(SequenceTest, ACorruptFrameThenAGoodOne)
{
    // The contents are put together by hand because the encoder would only make frames that can be
    // decoded.
    SequenceContents contents;
    contents.mAlphaFlag = 1;
    contents.mFrames.resize(3);
    contents.mFrames[0].mColour = WriteJpeg(Solid(4, 4, Grey(200)));
    contents.mFrames[0].mColour.resize(contents.mFrames[0].mColour.size() / 2);  // cut short
    contents.mFrames[1].mColour = {1, 2, 3, 4, 5};                          // not a JPEG
    contents.mFrames[1].mAlpha = {9, 9};
    contents.mFrames[2] = AlphaFrame(4, 4, Grey(50), 4, 4, 0xA0);
    File("bad.kvq", WriteImageSequence(contents));
    ObjectNode* a = Layer("a", 4, 4, {});
    // All three frames are shown in one run. The damaged ones must neither report nor stop the
    // script, and must leave nothing behind that spoils the third.
    Run("    image_sequence layer = \"a\", file = \"bad.kvq\", frame = 0\n"
        "    image_sequence layer = \"a\", frame = 1\n"
        "    image_sequence layer = \"a\", frame = 2");
    EXPECT_EQ(LastReport(), "");
    EXPECT_TRUE(Near(Pixels(a)[5], Grey(50, 0xA0))) << std::hex << Pixels(a)[5];
}

// The JPEG with the size its start-of-frame states changed.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height)
{
    // Starts behind the two-byte start marker and looks for a baseline (C0) or progressive (C2)
    // frame header. After the marker come two length bytes and one for the precision, then the
    // height at 5 and the width at 7, both high byte first.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    ADD_FAILURE() << "no start-of-frame";
    return jpeg;
}

TEST_F(SequenceTest, AFrameOver8192OnEitherSideIsRefusedBeforeAnyBuffer)
{
    // The real image is 8 x 8; only its header is changed, so the refusal has to come from the
    // stated size and not from the amount of data.
    const std::vector<uint8_t> small = WriteJpeg(Solid(8, 8, Grey(90)));
    struct Case {
        uint16_t mWidth, mHeight;
    };
    // 8192 is still allowed for the width, so the first case is refused for its height alone; the
    // others are one over on one side each.
    for (const Case c : {Case{8192, 65500}, Case{8193, 8}, Case{8, 8193}}) {
        SequenceContents contents;
        contents.mFrames.resize(1);
        contents.mFrames[0].mColour = WithFrameSize(small, c.mWidth, c.mHeight);
        File("huge.kvq", WriteImageSequence(contents));
        // The height is part of the name, which gives each case a fresh layer. Its size and pixels
        // are checked below: a refused frame must leave the old picture whole.
        ObjectNode* a = Layer("h" + std::to_string(c.mHeight), 3, 2, std::vector<uint32_t>(6, Grey(7)));
        Run("    image_sequence layer = \"h" + std::to_string(c.mHeight) + "\", file = \"huge.kvq\", frame = 0");
        // The leading colons pick the free function that takes a number; the Reported of this
        // fixture takes a text.
        EXPECT_TRUE(::Reported(100010)) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(g_bQuitRequested.load(), 1);
        EXPECT_EQ(Size(a), (std::vector<int32_t>{3, 2}));
        EXPECT_EQ(Pixels(a), std::vector<uint32_t>(6, Grey(7)));
    }
    // An alpha image that large writes nothing, and says nothing.
    SequenceContents contents;
    contents.mAlphaFlag = 1;
    contents.mFrames = {AlphaFrame(4, 2, Grey(50), 4, 2, 0x40)};
    // The colour image stays valid, so the frame is still shown, only without its alpha.
    contents.mFrames[0].mAlpha = WithFrameSize(contents.mFrames[0].mAlpha, 8, 65500);
    File("hugealpha.kvq", WriteImageSequence(contents));
    ObjectNode* b = Layer("b", 4, 2, {});
    Run("    image_sequence layer = \"b\", file = \"hugealpha.kvq\", frame = 0");
    EXPECT_EQ(LastReport(), "");
    for (uint32_t p : Pixels(b)) EXPECT_TRUE(Near(p, Grey(50))) << std::hex << p;
}

TEST_F(SequenceTest, CmykFramesAreConvertedToColourAsLayerImagesAre)
{
    const RgbaImage picture = Solid(16, 8, 0xFFC03020u);
    JpegOptions cmyk;
    cmyk.mCmyk = true;
    SequenceContents contents;
    contents.mFrames.resize(1);
    contents.mFrames[0].mColour = WriteJpeg(picture, cmyk);
    File("cmyk.kvq", WriteImageSequence(contents));
    ObjectNode* a = Layer("a", 16, 8, {});
    Run("    image_sequence layer = \"a\", file = \"cmyk.kvq\", frame = 0");
    EXPECT_EQ(LastReport(), "");
    // The tolerance is 6 instead of 3, as the conversion to CMYK and back adds its own rounding to
    // the JPEG loss.
    for (uint32_t p : Pixels(a)) ASSERT_TRUE(Near(p, 0xFFC03020u, 6)) << std::hex << p;
}

TEST_F(SequenceTest, AnAlphaImageWritesOnlyWhereItMeetsTheLayer)
{
    SequenceContents contents;
    contents.mAlphaFlag = 1;
    // The alpha image is 9 x 7 over a 4 x 2 layer. Only the first 4 columns of its first 2 rows
    // may be written; the rest would run past the end of the layer's rows and its block.
    contents.mFrames = {AlphaFrame(4, 2, Grey(50), 9, 7, 0x40)};
    File("wide.kvq", WriteImageSequence(contents));
    ObjectNode* a = Layer("a", 4, 2, {});
    Run("    image_sequence layer = \"a\", file = \"wide.kvq\", frame = 0");
    ASSERT_EQ(Size(a), (std::vector<int32_t>{4, 2}));
    for (uint32_t p : Pixels(a)) EXPECT_TRUE(Near(p, Grey(50, 0x40)));
}

TEST_F(SequenceTest, AToneCopiedLayerTakesTheFrameInItsOwnImage)
{
    ObjectNode* a = Layer("a", 8, 4, std::vector<uint32_t>(32, Grey(1)));
    LayerRecord* r = Rec(a);
    r->mTone = 0x000000;
    // A block of the same kind as the owned image: 32 pixels, a spare row of 8 and one more. It
    // starts as zeros, so any write to it would show.
    r->mToneCopy = static_cast<uint32_t*>(std::calloc(32 + 9, 4));
    // mPixels now points at the copy and not at the owned image. A frame written through mPixels
    // would be lost with the next copy, so it must go to mOwnedPixels.
    r->mPixels = r->mToneCopy;
    Run("    image_sequence layer = \"a\", file = \"three.kvq\", frame = 2");
    // Grey 235 is 0xEB in each colour byte.
    EXPECT_TRUE(Near(r->mOwnedPixels[0] & 0xFFFFFF, 0xEBEBEB));
    EXPECT_EQ(r->mToneCopy[0], 0u);
}

TEST_F(SequenceTest, BadFilesFailAsUnreadableAndKeepTheSequenceHeld)
{
    ObjectNode* a = Layer("a", 1, 1, {});
    Run("    image_sequence layer = \"a\", file = \"three.kvq\"");
    // The pointer is kept to compare with later: a failed load must not replace or free the
    // sequence the layer already has.
    ImageSequence* held = Rec(a)->mSequence;
    ASSERT_NE(held, nullptr);
    const int32_t zero[3] = {0, 0, 0};
    const std::vector<uint8_t> good = EncodeImageSequence({Solid(2, 2, Grey(5))}, 0, zero);
    // Each patched file is a good one with one 32-bit little-endian number changed: at byte 8 the
    // frame count, at 32 the offset of the frame, at 36 its colour length and at 40 its alpha
    // length.
    auto patched = [&](uint32_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        WriteLe32(b.data() + at, value);
        return b;
    };
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
    };
    // The tables reach past byte 40, so an offset of 40 points back into them. The colour length
    // is close to 2 to the power 32, so adding an offset in 32 bits would wrap to a small number:
    // 44 + 0xFFFFFFF0 gives 28, which would seem to lie inside the file.
    const Case cases[] = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"no frames", patched(8, 0)},
        {"a count beyond the file", patched(8, 0x20000000)},
        {"an offset beyond the file", patched(32, static_cast<uint32_t>(good.size()))},
        {"an offset inside the tables", patched(32, 40)},
        {"a colour length beyond the file", patched(36, 0xFFFFFFF0u)},
        {"an alpha length beyond the file", patched(40, 0x7FFFFFFF)},
    };
    for (const Case& c : cases) {
        File("hostile.kvq", c.mBytes);
        Run("    image_sequence layer = \"a\", file = \"hostile.kvq\", frame = 0");
        EXPECT_TRUE(Reported("[hostile.kvq]")) << c.mWhat;
        EXPECT_EQ(g_bQuitRequested.load(), 1) << c.mWhat;
        EXPECT_EQ(Rec(a)->mSequence, held) << c.mWhat;
        // The check is also called directly, which shows that these bytes are refused by it and
        // not by a later step.
        EXPECT_EQ(CheckSequenceFile(c.mBytes.data(), static_cast<uint32_t>(c.mBytes.size())), -1) << c.mWhat;
    }
    // The unpatched file passes, so each refusal above is due to its one change.
    EXPECT_EQ(CheckSequenceFile(good.data(), static_cast<uint32_t>(good.size())), 0);
    Run("    image_sequence layer = \"a\", file = \"missing.kvq\"");
    EXPECT_TRUE(Reported("[missing.kvq]"));
    EXPECT_EQ(Rec(a)->mSequence, held);
}

TEST_F(SequenceTest, LayerNamesOfTheCommands)
{
    Layer("a", 1, 1, {});
    // Without a layer name 109 and 110 do nothing.
    Run("    image_sequence file = \"three.kvq\", frame = 1\n    image_sequence_free number = 3\n    r = 1");
    EXPECT_EQ(R(), 1);
    EXPECT_EQ(LastReport(), "");
    // Plain layer names are looked up below the current set, so the report shows the full path,
    // W0/nothere. A number is added behind a dot, as in W0/a.2.
    Run("    image_sequence layer = \"nothere\", file = \"three.kvq\"");
    EXPECT_TRUE(Reported("#101250 image_sequence|W0/nothere"));
    Run("    image_sequence layer = \"a\", number = 2, frame = 0");
    EXPECT_TRUE(Reported("#101250 image_sequence|W0/a.2"));
    // A layer without a sequence shows nothing.
    Run("    image_sequence layer = \"a\", frame = 3\n    r = 2");
    EXPECT_EQ(R(), 2);
}

// One function both masks and unmasks, so the writer and the reader need no separate steps. This
// works only while the mask depends on the position alone and not on the data or on earlier calls.
TEST(SequenceMask, UndoesItselfAndDependsOnPositionOnly)
{
    // More than 65536 bytes, so positions that no longer fit 16 bits are covered.
    std::vector<uint8_t> a(70000), b;
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7);
    b = a;
    MaskSequenceStream(b.data(), static_cast<uint32_t>(b.size()));
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
    // Some bytes may stay equal by chance, about one in 256 or 273 here. The limit of 1093 leaves
    // room for that and still fails if a long stretch is left unmasked.
    EXPECT_LT(same, a.size() / 64);
    MaskSequenceStream(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(a, b);
}

}  // namespace
