// The CG-edit command run by scripts: which option runs, the rectangles, the
// checks before an operation and their messages.
#include "cg/layer_script.h"
#include "cg/glyphs.h"
#include "cg/text_styles.h"

namespace {

// Runs cg_edit from script lines and looks at the pixels, the last report and r. The text style
// slot is a global that outlives a test, so it is cleared on both sides to keep one test from
// deciding the next.
class CgEditTest : public LayerScriptTest {
protected:
    void SetUp() override
    {
        LayerScriptTest::SetUp();
        g_nTextStyleSlot = 0;
    }
    void TearDown() override
    {
        g_nTextStyleSlot = 0;
        LayerScriptTest::TearDown();
    }
    // Runs the lines for one frame; r (integer) is set to 1 after them.
    void Run(const std::string& lines)
    {
        // These bare formats stand in for the message texts, so a report can be compared as fields
        // parted by bars. 101000 takes the command, the argument, its value and the two limits;
        // the others take two strings.
        std::vector<std::pair<int32_t, const char*>> texts = {{101000, " %s|%s|%lld|%lld|%lld"}};
        for (int32_t n : {101281, 101282, 101283, 101284, 101291, 101296, 101297, 101298}) texts.push_back({n, " %s|%s"});
        // Because r is set last, 1 means that the script got past every line and 0 that it stopped
        // at one of them. The variable big is 2^32 + 0xFF00FF00, a value that does not fit in 32
        // bits.
        RunLines("int r = 0\nint big = 8573222656\n", lines + "\n    r = 1", texts);
    }
};

TEST_F(CgEditTest, OptionOrderAndFallThrough)
{
    struct Case {
        const char* mWhat;
        const char* mArgs;
        std::vector<uint32_t> mA;   // "a" after (2 x 1, from 10 and 20)
        std::vector<uint32_t> mB;   // "b" after (2 x 1, from 200 and 210)
        int32_t mSlot;
    };
    // The expected pixels tell which option ran. Brightness 138 adds 10, as 128 is neutral, so 10
    // and 20 become 20 and 30; a negate would have given 245 and 235. When a second CG is named,
    // the negated picture goes there and "a" keeps its own.
    const std::vector<uint32_t> a = {Grey(10), Grey(20)}, b = {Grey(200), Grey(210)};
    const Case cases[] = {
        {"brightness before negate", "brightness = 1, negate = 1, value = 138", {Grey(20), Grey(30)}, b, 0},
        {"37 stops before the masks", "cg2 = \"b\", nothing = 1, mask_common = 1", a, b, 0},
        {"37 without a second CG is refused", "nothing = 1", a, b, 0},
        {"a pixel option wins over composition", "cg2 = \"b\", compose = 1, negate = 1", a, {Grey(245), Grey(235)}, 0},
        {"63 with 34 keeps the slot", "cg2 = \"b\", text_style = 3, compose = 1", a, a, 3},
        {"63 alone falls through and resets", "text_style = 5", a, b, 0},
        {"64 draws, then 66 copies", "cg2 = \"b\", draw_text = 1, text = \"xy\", copy_rect = 1", a, a, 0},
        {"resample 30 + 1 is bicubic", "resample30 = 1, target_w = 1, target_h = 1", {Grey(10)}, b, 0},
        {"V reaches the fill as its low 32 bits", "fill3 = 1, value = big", {0xFF00FF00u, 0xFF00FF00u}, b, 0},
    };
    // An operation may change the size and pixels of its CG, as the resample to 1 x 1 does, so
    // each case gets a new tree and a cleared slot.
    for (const Case& c : cases) {
        FreeTree();
        MakeTree();
        ObjectNode* na = Layer("a", 2, 1, a);
        ObjectNode* nb = Layer("b", 2, 1, b);
        g_nTextStyleSlot = 0;
        Run(std::string("    cg_edit cg1 = \"a\", ") + c.mArgs);
        EXPECT_EQ(Pixels(na), c.mA) << c.mWhat;
        EXPECT_EQ(Pixels(nb), c.mB) << c.mWhat;
        EXPECT_EQ(g_nTextStyleSlot, c.mSlot) << c.mWhat;
    }
}

TEST_F(CgEditTest, NoOptionCreatesTheCgsAndResetsTheSlot)
{
    Layer("a", 2, 1, {Grey(1), Grey(2)});
    // Starting from a value other than 0 makes the reset visible.
    g_nTextStyleSlot = 6;
    Run("    cg_edit cg1 = \"a\", cg2 = \"new\", cg3 = \"other\", num3 = 4");
    EXPECT_NE(Leaf("W0/new"), nullptr);
    // The number given as num3 becomes part of the name, after a dot.
    EXPECT_NE(Leaf("W0/other.4"), nullptr);
    EXPECT_EQ(g_nTextStyleSlot, 0);
    EXPECT_EQ(R(), 1);
    // Without a first CG, or with one that does not exist, nothing happens.
    Run("    cg_edit negate = 1, cg2 = \"made\"");
    // The first CG is checked before the second is created, so a call that ends there leaves no
    // empty "made" behind. The script still goes on, as r shows.
    EXPECT_EQ(Leaf("W0/made"), nullptr);
    EXPECT_EQ(R(), 1);
    Run("    cg_edit cg1 = \"missing\", cg2 = \"made\", negate = 1");
    EXPECT_EQ(Leaf("W0/made"), nullptr);
    EXPECT_EQ(R(), 1);
}

TEST_F(CgEditTest, DrawTextWithoutTextEndsTheTurnSilently)
{
    Layer("a", 2, 1, {Grey(1), Grey(2)});
    Run("    cg_edit cg1 = \"a\", draw_text = 1");
    // The line after the command has not run in this frame, yet there is neither a report nor a
    // quit request, unlike the refusals in ChecksAndTheirMessages.
    EXPECT_EQ(R(), 0);
    EXPECT_EQ(LastReport(), "");
    EXPECT_EQ(g_bQuitRequested.load(), 0);
}

TEST_F(CgEditTest, RectanglesAreClampedUnlessTheOperationPlaces)
{
    ObjectNode* a = Layer("a", 4, 1, {Grey(1), Grey(2), Grey(3), Grey(4)});
    Run("    cg_edit cg1 = \"a\", x0 = -3, x1 = 5000, negate = 1");
    // The rectangle -3 to 5000 is clamped to columns 0 to 3, so all four pixels are negated.
    EXPECT_EQ(Pixels(a), (std::vector<uint32_t>{Grey(254), Grey(253), Grey(252), Grey(251)}));
    Run("    cg_edit cg1 = \"a\", x1 = 5000, extend_canvas = 1");
    // Here x1 is a margin to add and not a corner, so it must escape the clamp: 4 + 5000 = 5004.
    // The bottom margin defaults to height - 1 = 0, which keeps the height at 1.
    EXPECT_EQ(Size(a), (std::vector<int32_t>{5004, 1}));
    // Without right and bottom margins the defaults width - 1 and height - 1 apply.
    ObjectNode* c = Layer("c", 3, 2, {});
    Run("    cg_edit cg1 = \"c\", x0 = 1, extend_canvas = 1");
    EXPECT_EQ(Size(c), (std::vector<int32_t>{1 + 3 + 2, 2 + 1}));
    // Composition at a place beyond the target draws nothing.
    ObjectNode* d = Layer("d", 2, 1, {Grey(5), Grey(6)});
    Layer("e", 2, 1, {Grey(7), Grey(8)});
    Run("    cg_edit cg1 = \"e\", cg2 = \"d\", x0 = 5000, compose = 1");
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{Grey(5), Grey(6)}));
    Run("    cg_edit cg1 = \"e\", cg2 = \"d\", x0 = 1, compose = 1");
    // The first CG is the source and the second the target. At x0 = 1 the 7 lands in column 1, and
    // the 8 would fall in column 2, outside the target, and is dropped.
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{Grey(5), Grey(7)}));
}

TEST_F(CgEditTest, ChecksAndTheirMessages)
{
    Layer("a", 4, 2, std::vector<uint32_t>(8, Grey(9)));
    Layer("b", 1, 1, {Grey(9)});
    ObjectNode* grp = CreateObjectNode(g_pLayerRoot, "W0/grp", 1, 50);
    CreateLayerRecord(grp);
    struct Case {
        const char* mArgs;
        const char* mReport;
    };
    // The limits in a 101000 report depend on the option: value may reach 256 for brightness, 1
    // for the flip and 15 for the crop. On the 4 x 2 CG, x1 = 1 leaves two of four columns and y1
    // = 0 one of two rows, and rotation, mosaic and scatter refuse such partial rectangles. The
    // last cases lack a CG that the option needs; blend_pair is refused even with cg2 given.
    const Case cases[] = {
        {"brightness = 1, value = 257", "#101000 cg_edit|value|257|0|256"},
        {"brightness = 1, value = -1", "#101000 cg_edit|value|-1|0|256"},
        {"flip_vertical = 1, value = 2", "#101000 cg_edit|value|2|0|1"},
        {"auto_crop = 1, value = 16", "#101000 cg_edit|value|16|0|15"},
        {"text_style = 8", "#101000 cg_edit|text_style|8|0|7"},
        {"resample_nearest = 1, target_w = 0, target_w100 = 0, target_h = 5", "#101000 cg_edit|target_w|0|1|8192"},
        {"resample40 = 1, target_w = 3, target_h = 8193", "#101000 cg_edit|target_h|8193|1|8192"},
        {"cg2 = \"b\", x0 = 1, swap1 = 1", "#101281 cg_edit|swap1"},
        {"y0 = 1, rotate = 1", "#101282 cg_edit|rotate"},
        {"x1 = 1, rotate_bilinear = 1", "#101282 cg_edit|rotate_bilinear"},
        {"x1 = 1, mosaic = 1", "#101283 cg_edit|mosaic"},
        {"y1 = 0, scatter = 1", "#101284 cg_edit|scatter"},
        {"cg2 = \"grp/\", negate = 1", "#101291 cg_edit|W0/grp"},
        {"copy_rect_attr = 1", "#101296 cg_edit|copy_rect_attr"},
        {"copy_rect = 1", "#101296 cg_edit|copy_rect"},
        {"swap2 = 1", "#101297 cg_edit|swap2"},
        {"compose = 1", "#101298 cg_edit|compose"},
        {"mask_difference = 1", "#101298 cg_edit|mask_difference"},
        {"cg2 = \"b\", blend_pair = 1", "#101298 cg_edit|blend_pair"},
    };
    // All cases share one tree, which works because a refusal comes before the operation touches
    // the CG. The size check would catch a resample or crop that ran all the same.
    for (const Case& c : cases) {
        Run(std::string("    cg_edit cg1 = \"a\", ") + c.mArgs);
        EXPECT_TRUE(Reported(c.mReport)) << c.mArgs << ": " << LastReport();
        EXPECT_EQ(g_bQuitRequested.load(), 1) << c.mArgs;
        EXPECT_EQ(R(), 0) << c.mArgs;
        EXPECT_EQ(Size(Leaf("W0/a")), (std::vector<int32_t>{4, 2})) << c.mArgs;
    }
    // The waves, the swirl and the fills take any V.
    for (const char* option : {"wave_h", "wave_v", "wave", "swirl", "fill1", "fill2", "fill3", "alpha_fade"}) {
        // A value of -7 would be refused by an option with a range check, such as brightness, so
        // an empty report shows that these options have none.
        Run(std::string("    cg_edit cg1 = \"a\", value = -7, ") + option + " = 1");
        EXPECT_EQ(LastReport(), "") << option;
        EXPECT_EQ(R(), 1) << option;
    }
    // GPU paste and capture without a second CG do nothing.
    Run("    cg_edit cg1 = \"a\", gpu_paste = 1\n    cg_edit cg1 = \"a\", gpu_capture = 1");
    // One r covers both commands: had either stopped the script, it would still be 0.
    EXPECT_EQ(R(), 1);
}

TEST_F(CgEditTest, ASetIsFlattenedBeforeItsBlur)
{
    ObjectNode* grp = CreateObjectNode(g_pLayerRoot, "W0/grp", 1, 50);
    LayerRecord* set = CreateLayerRecord(grp);
    set->mWidth = set->mBufferWidth = 2;
    set->mHeight = set->mBufferHeight = 1;
    // The set's own pixels start as zeros and differ from what its child shows. A blur of this
    // buffer alone would therefore give 0, not 50.
    set->mOwnedPixels = set->mPixels = static_cast<uint32_t*>(std::calloc(2 + 2 + 1, 4));
    ObjectNode* child = CreateObjectNode(g_pLayerRoot, "W0/grp/c", 0, 1);
    LayerRecord* c = CreateLayerRecord(child);
    c->mWidth = c->mBufferWidth = 2;
    c->mHeight = c->mBufferHeight = 1;
    c->mOwnedPixels = c->mPixels = static_cast<uint32_t*>(std::calloc(2 + 2 + 1, 4));
    c->mOwnedPixels[0] = Grey(0);
    c->mOwnedPixels[1] = Grey(100);
    Run("    cg_edit cg1 = \"grp/\", blur_h = 1, value = 1");
    // With radius 1 on two pixels, both windows hold the child's 0 and 100, so each result is (0 +
    // 100) / 2 = 50.
    EXPECT_EQ(Pixels(grp), (std::vector<uint32_t>{Grey(50), Grey(50)}));
}

}  // namespace
