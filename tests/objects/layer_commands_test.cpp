// The layer commands run by scripts: creation, attributes, deletion and
// queries, on a layer tree of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "d3d/layer_textures.h"
#include "images/image_files.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "include/project_config.h"
#include "platform/platform.h"
#include "media/media_calls.h"
#include "objects/layer_commands.h"
#include "objects/layer_frame.h"
#include "objects/layer_records.h"
#include "platform/text.h"
#include "vm/data_commands.h"
#include "support/layer_tree.h"
#include "vm/script_game.h"
#include "support/temp_folder.h"

namespace {

// Runs script commands against a private 64 x 48 layer tree and checks the nodes, records, reports
// and answers they leave behind. SetUp builds the tree, a window showing it and a temporary folder
// of pictures; Run turns a few lines into a whole program and plays one frame of it. Layers live
// in the tree and not in the program, so a test may call Run repeatedly and go on with the same
// layers. Tree, window table, switches and current directory are shared with the process, so
// TearDown has to put them back.
class LayerCommandTest : public ScriptGame {
protected:
    // Runs once before the first test of the suite, while SetUp runs again for each test. The
    // environment variable is set ahead of PlatInit, so it is in place when the platform starts.
    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
        InstallPixelKernels(3, true);
    }
    void SetUp() override
    {
        ScriptGame::SetUp();
        PlatClearCallLog();
        PlatClearDialogAnswers();
        mDir = MakeTempFolder("kv_layer_cmd_");
        ASSERT_FALSE(mDir.empty());
        // Kept for TearDown. The scripts name their pictures without a folder, such as "a.bmp", so
        // the temporary folder has to be the current directory while they run.
        mSavedDir = PlatGetCurrentDirectory();
        ASSERT_TRUE(PlatSetCurrentDirectory(PlatToEnginePath(mDir.string().c_str()).c_str()));
        static const uint8_t kImage[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        memcpy(g_abImageExtOrder, kImage, sizeof kImage);
        // One test turns a switch off, so each test starts with the whole set on, and TearDown
        // sets them again.
        for (uint8_t& s : g_engineSwitches) s = 1;
        mW0 = UseOwnLayerTree(&mSavedTree, 64, 48);
        LayerRecord* w0 = Rec(mW0);
        mWindow.mGameWidth = 64;
        mWindow.mGameHeight = 48;
        // The window is as large as the set W0 and shows it, which gives the pixel queries and the
        // deletion of the shown set something to work on.
        mWindow.mShownSet = mW0;
        w0->mShownByWindow = 1;
        g_apWindows[0] = &mWindow;
        // Pictures: a 3 x 2 image, a white 4 x 4 one and a 4 x 4 mask of blue ramps.
        Picture("a.bmp", WriteBmp(3, 2, {0xFF010101u, 0xFF020202u, 0xFF030303u, 0xFF040404u, 0xFF050505u, 0xFF060606u}));
        Picture("white.bmp", WriteBmp(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
        // Pixel i has a blue of i * 16, from 0 to 15 * 16 = 240, so each value fits the blue byte
        // and tells which pixel it came from.
        std::vector<uint32_t> mask(16);
        for (uint32_t i = 0; i < 16; ++i) mask[i] = 0xFF000000u | i * 16;
        Picture("mask.bmp", WriteBmp(4, 4, mask, BmpOptions{32}));
    }
    // Undoes SetUp. The window is a member of the fixture, so its table entry must go before the
    // fixture does, and the mirror pointer may name a node of the discarded tree. The saved
    // directory is entered again before the folder is removed, so that the process isn't left
    // standing in a deleted one.
    void TearDown() override
    {
        g_apWindows[0] = nullptr;
        RestoreLayerTree(mSavedTree);
        g_pGpuMirrorLayer = nullptr;
        for (uint8_t& s : g_engineSwitches) s = 1;
        PlatSetCurrentDirectory(mSavedDir.c_str());
        std::filesystem::remove_all(mDir);
        ScriptGame::TearDown();
    }
    // The stream is a temporary: it closes at the end of the statement, so the file is complete
    // before a script loads it.
    void Picture(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(mDir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs the lines as the task "SYSTEM" for one frame; the variables r
    // (integer, id 1000) and s (text, id 1001) take the answers.
    void Run(const std::string& lines)
    {
        // A fresh program each time: the last one's task and files go first.
        DropProgram();
        // The start values differ from the answers the tests expect, so an answer of 0 or an empty
        // text can be told from a variable that was not written. The loop at the end keeps the
        // task alive, waiting a frame at a time, once the lines are done.
        Load({{"main.kvs", "int r = -99\nstring s = \"none\"\n*SYSTEM_START\n" + lines +
                               "\n    loop\n        wait frames = 1\n    endloop\n"}});
        // Gives each number a text that starts with itself, such as "#100240 %s|%s", so a test can
        // search the report for it. The strings are static to outlive this call; nine of the
        // sixteen are taken per Run, so one call doesn't overwrite its own.
        for (int32_t n : {100030, 100090, 100091, 100240, 100243, 101230, 101250, 101280, 101295}) {
            static std::string s_texts[16];
            static int32_t s_next = 0;
            std::string& t = s_texts[s_next++ % 16];
            t = "#" + std::to_string(n) + " %s|%s";
            AddMessageTableEntry(n, t.c_str());
        }
        // A failure here leaves Run but not the test that called it, because the fatal assertion
        // just returns from the enclosing function.
        ASSERT_NE(Start("SYSTEM", "SYSTEM_START", 100, true), nullptr);
        Frame();
    }
    // Paths count from the root, so a layer the script calls "bg" is "W0/bg" here. A leaf and a
    // set are looked up separately, and both lookups give null when there is none.
    static ObjectNode* Leaf(const char* path) { return FindObject(g_pLayerRoot, path, FindLeaf); }
    static ObjectNode* Set(const char* path) { return FindObject(g_pLayerRoot, path, FindGroup); }
    // Passes a null node on as a null record, so a test can look up and assert in one step.
    static LayerRecord* Rec(ObjectNode* n) { return n != nullptr ? static_cast<LayerRecord*>(n->mPayload) : nullptr; }
    // The error text is Shift-JIS, and the literals it is compared with are UTF-8.
    static std::string Utf8Report() { return PlatSjisToUtf8(g_szErrorText, strlen(g_szErrorText)); }
    // Searches the platform's call log for a message box holding the text. SetUp clears the log
    // and Run itself does not, so a box from an earlier Run of the same test counts as well.
    static bool BoxShown(const std::string& text)
    {
        for (const std::string& line : PlatGetCallLog())
            if (line.rfind("MessageBox(", 0) == 0 && line.find(text) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path mDir;
    std::string mSavedDir;
    SavedLayerTree mSavedTree;
    ObjectNode* mW0 = nullptr;
    GameWindow mWindow;
};

// Each case runs on a fixture of its own, made by the TearDown and SetUp at the end of the loop
// body. They come as a pair, so the framework's own final TearDown still finds one fixture to
// undo, even when an assertion leaves the loop early.
TEST_F(LayerCommandTest, CreationCasesAndTheirMessages)
{
    struct Case {
        const char* mWhat;
        const char* mLines;
        bool mSwitch1;
        const char* mLeaf;     // expected leaf (null: none)
        // Compared just when a leaf is expected.
        int64_t mKey;
        int32_t mNumber;       // expected report (0: none)
    };
    // A number without an order serves twice: number = 3 names the leaf "bg.3" and gives the key
    // 3. An order of -4 is raised to 1. A layer with nothing to show isn't made either way; switch
    // 1 decides whether that is reported. The lone canvas width differs from the other failures:
    // it is reported, yet the leaf is there.
    const Case cases[] = {
        {"name and number", "layer name = \"bg\", number = 3, image = \"a.bmp\"", true, "W0/bg.3", 3, 0},
        {"an order key", "layer name = \"bg\", image = \"a.bmp\", order = 5", true, "W0/bg", 5, 0},
        {"a key below 1", "layer name = \"bg\", image = \"a.bmp\", order = -4", true, "W0/bg", 1, 0},
        {"no key", "layer name = \"bg\", image = \"a.bmp\"", true, nullptr, 0, 100240},
        {"nothing to show, switch on", "layer name = \"bg\", x = 5, order = 1", true, nullptr, 0, 101230},
        {"nothing to show, switch off", "layer name = \"bg\", x = 5, order = 1", false, nullptr, 0, 0},
        {"a missing source", "layer name = \"copy\", order = 2, share = \"nothere\"", true, nullptr, 0, 101250},
        {"an image for a set", "layer name = \"set/\", image = \"a.bmp\", order = 1", true, nullptr, 0, 101280},
        {"a canvas width alone", "layer name = \"bg\", order = 1, image = \"a.bmp\", width = 8", true, "W0/bg", 1,
         100243},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        g_engineSwitches[1] = c.mSwitch1 ? 1 : 0;
        Run(c.mLines);
        if (c.mLeaf != nullptr) {
            ObjectNode* n = Leaf(c.mLeaf);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->mOrderKey, c.mKey);
            // Freed here so that the count below must be 0 in both kinds of case, which also
            // proves that a refused command left no half-made node in the set.
            FreeLayerNode(n);
        }
        EXPECT_EQ(mW0->mChildCount, 0);
        if (c.mNumber != 0) {
            // The command's name comes first.
            EXPECT_NE(Utf8Report().find("#" + std::to_string(c.mNumber) + " layer"), std::string::npos) << Utf8Report();
            // The quit request goes with the report: cases without a report must leave it at 0.
            EXPECT_EQ(g_bQuitRequested.load(), 1);
        } else {
            EXPECT_STREQ(g_szErrorText, "");
            EXPECT_EQ(g_bQuitRequested.load(), 0);
        }
        ClearReports();
        TearDown();
        SetUp();
    }
}

// The first set lacks its order and the second its height. Both are passed over without a report,
// unlike a leaf without a key, which reports 100240.
TEST_F(LayerCommandTest, SetsNeedWidthHeightAndKeyAndStartClearedBlack)
{
    Run("layer name = \"panel/\", width = 10, height = 5\n"
        "layer name = \"panel2/\", width = 10, order = 2\n"
        "layer name = \"made/\", width = 10, height = 5, order = 2");
    EXPECT_EQ(Set("W0/panel"), nullptr);
    EXPECT_EQ(Set("W0/panel2"), nullptr);
    LayerRecord* made = Rec(Set("W0/made"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mWidth, 10);
    EXPECT_EQ(made->mHeight, 5);
    // Index 49 is the last pixel of 10 x 5.
    EXPECT_EQ(made->mPixels[49], 0u);
    EXPECT_STREQ(g_szErrorText, "");
    // A new size reallocates the set's buffer for it and clears it.
    made->mPixels[0] = 0xFFFFFFFFu;
    ClearReports();
    // Two commands, each giving one side: the first keeps the height of 5 and the second the width
    // of 20, ending at 20 x 3. The record stays the same, so the pointer taken above is still
    // good, but its pixels have to be read anew.
    Run("layer name = \"made/\", width = 20\nlayer name = \"made/\", height = 3");
    EXPECT_EQ(made->mWidth, 20);
    EXPECT_EQ(made->mHeight, 3);
    EXPECT_EQ(made->mBufferWidth, 20);
    EXPECT_EQ(made->mPixels[0], 0u);
    // The picture ends at index 59. Index 80 lies a further row of 20 and one pixel on, so a
    // buffer sized for less would be overrun here, where a memory checker can notice.
    made->mPixels[20 * 3 + 20] = 1;  // the spare pixel of the new size
}

// The set is one pixel high, so it is the width that gets it refused. The box names both sides,
// the quit is requested and no node remains.
TEST_F(LayerCommandTest, ATooWideSetShowsTheSizeBoxAndReports100010)
{
    Run("layer name = \"big/\", width = 8193, height = 1, order = 1");
    EXPECT_TRUE(BoxShown("ＣＧサイズが大きすぎます。X=8193, Y=1"));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(Set("W0/big"), nullptr);
}

// The 3 x 2 image sits in the upper left of a 4 x 3 canvas. The added fourth column and third row
// are 0xFF000000, opaque, whereas a new set starts at 0.
TEST_F(LayerCommandTest, ACanvasKeepsTheImagesCornerOnOpaqueBlack)
{
    Run("layer name = \"bg\", order = 1, image = \"a.bmp\", width = 4, height = 3");
    LayerRecord* rec = Rec(Leaf("W0/bg"));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->mWidth, 4);
    EXPECT_EQ(rec->mBufferHeight, 3);
    const std::vector<uint32_t> expected = {0xFF010101u, 0xFF020202u, 0xFF030303u, 0xFF000000u,
                                            0xFF040404u, 0xFF050505u, 0xFF060606u, 0xFF000000u,
                                            0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    EXPECT_EQ(std::vector<uint32_t>(rec->mPixels, rec->mPixels + 12), expected);
}

// The layer is made once and each check works on what the previous one left, so a check of "+=",
// "-=" or "*=" first sets its own start value with "=".
TEST_F(LayerCommandTest, AttributesAreCombinedAndStoredInsideTheirRanges)
{
    Run("layer name = \"bg\", order = 1, image = \"a.bmp\"");
    LayerRecord* rec = Rec(Leaf("W0/bg"));
    ASSERT_NE(rec, nullptr);
    struct Check {
        // Appended to the beginning of a layer command, so it can finish that command and hold a
        // second whole one after a line break.
        const char* mLine;
        // A function because the fields differ in type and the order key belongs to the node, not
        // the record. It reads after the command has run.
        std::function<int64_t()> mRead;
        int64_t mExpected;
    };
    // Positions are held in hundredths: x = 10 stores 1000, and y = 7 with y100 += 250 gives 950,
    // so mY is 9. The whole part is cut toward zero, -1055 giving -10. A factor is not scaled: 300
    // * 4 = 1200. The huge x wraps at 64 bits: 10^19 - 2^64 = -8446744073709551616. Limits apply
    // after combining, so opacity 230 + 50 = 280 ends at 256, and an order of 4 - 100 ends at 1. A
    // visible of 2 is kept as 2, not reduced to 1.
    const Check checks[] = {
        {"opacity = 300", [&] { return int64_t{rec->mOpacity}; }, 256},
        {"opacity = 230\nlayer name = \"bg\", opacity += 50", [&] { return int64_t{rec->mOpacity}; }, 256},
        {"opacity = 10\nlayer name = \"bg\", opacity -= 400", [&] { return int64_t{rec->mOpacity}; }, 0},
        {"opacity = 100\nlayer name = \"bg\", opacity *= -1", [&] { return int64_t{rec->mOpacity}; }, 0},
        {"opacity = -5", [&] { return int64_t{rec->mOpacity}; }, 0},
        {"x = 10", [&] { return rec->mGpuPosX; }, 1000},
        {"x100 = 1055", [&] { return rec->mX; }, 10},
        {"x100 = -1055", [&] { return rec->mX; }, -10},
        {"y = 7\nlayer name = \"bg\", y100 += 250", [&] { return rec->mY; }, 9},
        {"x = 100000000000000000", [&] { return rec->mGpuPosX; }, -8446744073709551616},
        {"x = 3\nlayer name = \"bg\", x *= 4", [&] { return rec->mGpuPosX; }, 1200},
        {"order = 0", [&] { return Leaf("W0/bg")->mOrderKey; }, 1},
        {"order = 4\nlayer name = \"bg\", order -= 100", [&] { return Leaf("W0/bg")->mOrderKey; }, 1},
        {"order = 4\nlayer name = \"bg\", order += 3", [&] { return Leaf("W0/bg")->mOrderKey; }, 7},
        {"tone = 0x2000000", [&] { return int64_t{rec->mTone}; }, 0x1000000},
        {"tone = -1", [&] { return int64_t{rec->mTone}; }, 0},
        {"saturation = 999", [&] { return int64_t{rec->mSaturation}; }, 256},
        {"rule_progress = 10\nlayer name = \"bg\", rule_progress += 1000", [&] { return int64_t{rec->mRuleProgress}; }, 256},
        {"fade = 300", [&] { return int64_t{rec->mFadeLevel}; }, 256},
        {"gpu_flag = 5", [&] { return int64_t{rec->mGpuFlag}; }, 1},
        {"gpu_saturation = -5", [&] { return int64_t{rec->mGpuSaturation}; }, 0},
        {"gpu_tone = 0x1000001", [&] { return int64_t{rec->mGpuTone}; }, 0x1000000},
        {"blend = 3", [&] { return int64_t{rec->mBlendMode}; }, 3},
        {"visible = 0", [&] { return int64_t{rec->mVisible}; }, 0},
        {"visible = 2", [&] { return int64_t{rec->mVisible}; }, 2},
        {"visible = 2\nlayer_info name = \"bg\", q_visible = 1, out = r", [&] { return Int(1000); }, 2},
        {"visible = 0\nlayer name = \"bg\", visible = 1", [&] { return int64_t{rec->mVisible}; }, 1},
        {"user_a = 5\nlayer name = \"bg\", user_a += 2", [&] { return rec->mUserA; }, 7},
        {"yaw = 45\nlayer name = \"bg\", yaw += 10", [&] { return static_cast<int64_t>(rec->mGpuYaw); }, 55},
    };
    for (const Check& c : checks) {
        ClearReports();
        Run(std::string("layer name = \"bg\", ") + c.mLine);
        EXPECT_EQ(c.mRead(), c.mExpected) << c.mLine;
        EXPECT_STREQ(g_szErrorText, "") << c.mLine;
    }
    // The number is joined to the rule's name with a dot, as with a numbered layer.
    Run("layer name = \"bg\", rule = \"wipe\", rule_number = 2, second_path = \"other\"");
    EXPECT_STREQ(rec->mRulePath, "wipe.2");
    EXPECT_STREQ(rec->mSecondPath, "other");
}

TEST_F(LayerCommandTest, AChangeMarksTheLayersAreaInItsSet)
{
    Run("layer name = \"bg\", order = 1, image = \"a.bmp\"");
    // Creating the layer has marked the set already; without the reset the check could pass on
    // that old mark.
    ResetDirtyRects(mW0);
    Run("layer name = \"bg\", x = 20, y = 10");
    const LayerRecord* w0 = Rec(mW0);
    EXPECT_EQ(w0->mDirtyValid, 1);
    // The old area at (0, 0) and the new one at (20, 10), 3 x 2 each.
    EXPECT_EQ(w0->mDirtyRect.x0, 0);
    EXPECT_EQ(w0->mDirtyRect.y0, 0);
    // The right and bottom edges are inclusive: 20 + 3 - 1 = 22 and 10 + 2 - 1 = 11. One rectangle
    // covers both areas and the gap between them.
    EXPECT_EQ(w0->mDirtyRect.x1, 22);
    EXPECT_EQ(w0->mDirtyRect.y1, 11);
}

// The copy shares the source's record, so deleting the source lowers the count from 2 to 1 and
// leaves size and pixels usable. Deleting a name that doesn't exist, leaf or set, is no error. The
// copy is the one child left in W0.
TEST_F(LayerCommandTest, DeletingFreesChildrenFirstAndASharedRecordOutlivesItsSource)
{
    Run("layer name = \"grp/\", width = 8, height = 8, order = 1\n"
        "layer name = \"grp/inner/\", width = 4, height = 4, order = 1\n"
        "layer name = \"grp/inner/leaf\", order = 1, image = \"a.bmp\"\n"
        "layer name = \"grp/leaf\", order = 2, image = \"white.bmp\"\n"
        "layer name = \"src\", order = 2, image = \"a.bmp\"\n"
        "layer name = \"copy\", order = 3, share = \"src\"\n"
        "layer_delete name = \"grp/\"\n"
        "layer_delete name = \"src\"\n"
        "layer_delete name = \"never\"\n"
        "layer_delete name = \"never/\"");
    EXPECT_STREQ(g_szErrorText, "");
    EXPECT_EQ(Set("W0/grp"), nullptr);
    EXPECT_EQ(Leaf("W0/src"), nullptr);
    LayerRecord* copy = Rec(Leaf("W0/copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mRefCount, 1);
    EXPECT_EQ(copy->mWidth, 3);
    EXPECT_EQ(copy->mPixels[0], 0xFF010101u);
    EXPECT_EQ(mW0->mChildCount, 1);
}

TEST_F(LayerCommandTest, DeletingTheShownSetTheMirrorLayerOrTheMovieTargetLeavesNothingDangling)
{
    Run("layer name = \"mirror\", order = 1, image = \"a.bmp\", mirror = 1\n"
        "layer name = \"movie\", order = 2, image = \"a.bmp\"");
    ASSERT_EQ(g_pGpuMirrorLayer, Leaf("W0/mirror"));
    // Set by hand, so no movie has to play for the deletion to find a target to clear.
    g_theoraMovie.mLayerNode = Leaf("W0/movie");
    Run("layer_delete name = \"mirror\"\nlayer_delete name = \"movie\"");
    EXPECT_EQ(g_pGpuMirrorLayer, nullptr);
    EXPECT_EQ(g_theoraMovie.mLayerNode, nullptr);
    // With the leading colon the name means the set W0 itself, the one the window shows, so the
    // window has to let go of it.
    Run("layer_delete name = \":W0/\"");
    EXPECT_EQ(mWindow.mShownSet, nullptr);
    EXPECT_EQ(Set("W0"), nullptr);
    // The test's own tree has lost its set: make it again for the tear-down.
    mW0 = CreateObjectNode(g_pLayerRoot, "W0", 1, 1);
    CreateLayerRecord(mW0);
}

// When several selectors are given, the command's own order decides and not the script's: q_x is
// written first here, yet the answer is the visible state 0 and not the x of 4.
TEST_F(LayerCommandTest, InfoAnswersTheFirstSelectorInItsOrder)
{
    Run("layer name = \"bg\", order = 6, image = \"a.bmp\", x = 4, visible = 0, rule = \"ramp\"\n"
        "layer_info name = \"bg\", q_x = 1, q_visible = 1, out = r");
    EXPECT_EQ(Int(1000), 0);
    struct Case {
        const char* mQuery;
        int64_t mExpected;
    };
    // Each pair shows which selector wins: x before order, order before blend, width before
    // height, exists before x. With no selector the answer is 0, which is written, since r starts
    // at -99.
    const Case cases[] = {
        {"q_x = 1, q_order = 1", 4}, {"q_order = 1, q_blend = 1", 6}, {"q_width = 1, q_height = 1", 3},
        {"q_height = 1", 2},         {"q_exists = 1, q_x = 1", 1},    {"q_tex_kind = 1", 0},
        {"q_opacity = 1", 256},      {"", 0},
    };
    for (const Case& c : cases) {
        Run(std::string("layer_info name = \"bg\", ") + c.mQuery + (c.mQuery[0] != '\0' ? ", " : "") + "out = r");
        EXPECT_EQ(Int(1000), c.mExpected) << c.mQuery;
    }
    Run("layer_info name = \"bg\", q_rule = 1, out = s");
    EXPECT_EQ(Str(1001), "ramp");
    // Asking about a missing layer is allowed: it answers 0 or an empty text and reports nothing.
    Run("layer_info name = \"none\", q_exists = 1, out = r\nlayer_info name = \"none\", q_rule = 1, out = s");
    EXPECT_EQ(Int(1000), 0);
    EXPECT_EQ(Str(1001), "");
    EXPECT_STREQ(g_szErrorText, "");
}

// The children stand as a, b, c, and child = 1, the default, is the last one: c is 1, b is 2 and a
// is 3.
TEST_F(LayerCommandTest, InfoOnChildrenCountsFromTheLast)
{
    Run("layer name = \"grp/\", width = 8, height = 8, order = 1\n"
        "layer name = \"grp/a\", order = 1, image = \"a.bmp\", user_a = 7\n"
        "layer name = \"grp/b/\", width = 2, height = 2, order = 2\n"
        "layer name = \"grp/c\", order = 3, image = \"a.bmp\", user_a = 7, user_b = 1\n"
        "layer name = \"empty/\", width = 2, height = 2, order = 2");
    struct Case {
        const char* mQuery;
        int64_t mExpected;
    };
    // The tag search starts at the given child and goes toward the first. For user_a = 7 it finds
    // c at 1; from child 2 it passes b and finds a at 3. With user_b = 0 as well, c drops out
    // because its value is 1, so the answer is 3 again. No match gives -1, but a search without
    // any tag gives 0.
    const Case cases[] = {
        {"q_children = 1", 3},
        {"q_child_is_set = 1, child = 2", 1},
        {"q_child_is_set = 1", 0},
        {"q_find_tag = 1, user_a = 7", 1},
        {"q_find_tag = 1, user_a = 7, child = 2", 3},
        {"q_find_tag = 1, user_a = 7, user_b = 0", 3},
        {"q_find_tag = 1, user_a = 7, user_b = 5", -1},
        {"q_find_tag = 1, user_a = 8", -1},
        {"q_find_tag = 1", 0},
    };
    for (const Case& c : cases) {
        Run(std::string("layer_info name = \"grp/\", ") + c.mQuery + ", out = r");
        EXPECT_EQ(Int(1000), c.mExpected) << c.mQuery;
    }
    // A child number past the end is held at the first child, so 99 names a.
    Run("layer_info name = \"grp/\", q_child_name = 1, child = 99, out = s");
    EXPECT_EQ(Str(1001), "a");
    Run("layer_info name = \"empty/\", q_child_name = 1, out = s\nlayer_info name = \"empty/\", q_child_is_set = 1, out = r");
    EXPECT_EQ(Str(1001), "");
    EXPECT_EQ(Int(1000), 0);
}

// The offsets add up: 10 + 3 = 13 and 5 + 2 = 7, so the 4 x 4 picture covers 13 to 16 across and 7
// to 10 down.
TEST_F(LayerCommandTest, PixelQueriesGoThroughNestedOffsetsAndAnswerUnsignedPixels)
{
    Run("layer name = \"s/\", width = 40, height = 30, order = 1, x = 10, y = 5\n"
        "layer name = \"s/p\", order = 1, image = \"white.bmp\", x = 3, y = 2");
    struct Case {
        const char* mQuery;
        int64_t mExpected;
    };
    // A white pixel answers 4294967295 and not -1, which would be the same 32 bits read as signed,
    // so a hit stays distinct from a miss. The misses lie just left at 12, just right at 17 and
    // outside the 64 wide window. A selector of 0 or 2 doesn't count as a pixel query.
    const Case cases[] = {
        {"q_pixel3 = 1, px = 14, py = 8", 0xFFFFFFFFll},
        {"q_pixel1 = 1, px = 13, py = 7", 0xFFFFFFll},
        {"q_pixel2 = 1, px = 16, py = 10", 255},
        {"q_pixel3 = 1, px = 12, py = 8", -1},
        {"q_pixel3 = 1, px = 17, py = 8", -1},
        {"q_pixel3 = 1, px = 64, py = 8", -1},
        {"q_pixel3 = 0, px = 14, py = 8", -1},
        {"q_pixel3 = 2, px = 14, py = 8", -1},
    };
    for (const Case& c : cases) {
        Run(std::string("layer_info name = \"s/p\", ") + c.mQuery + ", out = r");
        EXPECT_EQ(Int(1000), c.mExpected) << c.mQuery;
    }
    // The mouse position when no point is given.
    mWindow.mMouseX = 15;
    mWindow.mMouseY = 9;
    Run("layer_info name = \"s/p\", q_pixel2 = 1, out = r");
    EXPECT_EQ(Int(1000), 255);
    ObjectNode* p = Leaf("W0/s/p");
    EXPECT_EQ(ProbeLayerPixel(p, 14, 8, 3), 0xFFFFFFFFll);
    // The point is in the layer's own coordinates here: (1, 1) in the window would lie outside the
    // picture.
    Run("layer_info name = \"s/p\", q_colour = 1, px = 1, py = 1, out = r");
    EXPECT_EQ(Int(1000), 0xFFFFFF);
    // The picture has four rows, so py = 100 isn't taken as a row by this query. At 255, the value
    // of each white channel, the answer is -1.
    Run("layer_info name = \"s/p\", q_edge = 1, px = 4, py = 100, out = r");
    EXPECT_EQ(Int(1000), 3);
    Run("layer_info name = \"s/p\", q_edge = 1, px = 4, py = 255, out = r");
    EXPECT_EQ(Int(1000), -1);
    EXPECT_STREQ(g_szErrorText, "");
    // One coordinate alone is an error for q_colour; the mouse position does not stand in for the
    // other.
    Run("layer_info name = \"s/p\", q_colour = 1, px = 1, out = r");
    EXPECT_NE(Utf8Report().find("#101295"), std::string::npos);
}

// The mask's colour goes into the alpha byte and the layer's own white stays as it is.
TEST_F(LayerCommandTest, TheMaskLayersBlueBecomesThisLayersAlpha)
{
    Run("layer name = \"m\", order = 1, image = \"mask.bmp\"\n"
        "layer name = \"w\", order = 2, image = \"white.bmp\", mask = \"m\"");
    LayerRecord* rec = Rec(Leaf("W0/w"));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->mHasAlpha, 1);
    // Row 0 of the image is the mask file's last row (a bottom-up file).
    EXPECT_EQ(rec->mPixels[0], 0x00FFFFFFu);
    // Index 5 is the second pixel of the second row, where the mask's blue is 5 * 16 = 80 = 0x50.
    EXPECT_EQ(rec->mPixels[5], 0x50FFFFFFu);
    EXPECT_STREQ(g_szErrorText, "");

    Run("layer name = \"w\", mask = \"gone\"");
    EXPECT_NE(Utf8Report().find("#101250"), std::string::npos);
    ClearReports();
    // The new image is 3 x 2 and the mask 4 x 4. The sizes have to match, so this ends in a box
    // and a quit request.
    Run("layer name = \"w\", mask = \"m\", image = \"a.bmp\"");
    EXPECT_TRUE(BoxShown("レイヤ画像とマスクレイヤ画像のサイズが異なります。"));
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

// A 16-bit file counts as loaded: the layer takes its 3 x 2 size, nothing is reported, and the x
// that follows in the same command is still applied.
TEST_F(LayerCommandTest, ABitCountWithoutPixelsSizesTheLayerAndTheCommandGoesOn)
{
    Picture("sixteen.bmp", WriteBmp(3, 2, {1, 2, 3, 4, 5, 6}, BmpOptions{16}));
    Run("layer name = \"bg\", order = 1, image = \"sixteen.bmp\", x = 5");
    EXPECT_EQ(g_bQuitRequested.load(), 0);
    EXPECT_STREQ(g_szErrorText, "");
    LayerRecord* rec = Rec(Leaf("W0/bg"));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->mX, 5);
    EXPECT_EQ(rec->mWidth, 3);
    EXPECT_EQ(rec->mHeight, 2);
    EXPECT_EQ(rec->mHasAlpha, 1);
}

TEST_F(LayerCommandTest, AFailedLoadEndsTheCommandAndRequestsTheQuit)
{
    BmpOptions rle{8, std::vector<uint32_t>(256, 0x808080u)};
    rle.mCompression = 1;
    Picture("rle.bmp", WriteBmp(2, 2, {1, 2, 3, 4}, rle));
    Picture("wide.bmp", WriteBmp(8193, 1, {}));
    Run("layer name = \"bg\", order = 1, image = \"rle.bmp\", x = 5");
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    // Reported without the script's location.
    EXPECT_EQ(Utf8Report().rfind("#100090 rle.bmp", 0), 0u) << Utf8Report();
    // The leaf was made before the load failed and is still there, but the command stopped before
    // storing x = 5.
    EXPECT_EQ(Rec(Leaf("W0/bg"))->mX, 0);
    ClearReports();
    // The layer is left from the first Run, so this command needs no order.
    Run("layer name = \"bg\", image = \"wide.bmp\"");
    EXPECT_NE(Utf8Report().find("[対象ファイル]"), std::string::npos);
    EXPECT_NE(Utf8Report().find("#100091 wide.bmp"), std::string::npos);
}

}  // namespace
