#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d/d3d_calls.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/pixel_kernels.h"
#include "objects/layer_frame.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/platform.h"
#include "shell/messages.h"

namespace {

bool SameRect(const Rect64& a, const Rect64& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// A layer tree of its own: root, "W0" (200 x 150), a set "W0/s" at (5, 5)
// of 120 x 80, and leaves created by the tests.
class DirtyRectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
    }
    void SetUp() override
    {
        ResetReportState();
        mSavedRoot = g_pLayerRoot;
        g_pLayerRoot = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        mW0 = Node("W0", 1, 200, 150, 0, 0);
        mSet = Node("W0/s", 1, 120, 80, 5, 5);
        ResetDirtyRects(g_pLayerRoot->mFirstChild);
    }
    void TearDown() override
    {
        FreeTree(g_pLayerRoot);
        g_pLayerRoot = mSavedRoot;
    }
    static void FreeTree(ObjectNode* node)
    {
        while (node->mFirstChild != nullptr) {
            ObjectNode* c = node->mFirstChild;
            DetachObjectNode(c);
            FreeTree(c);
        }
        LayerRecord* rec = static_cast<LayerRecord*>(node->mPayload);
        if (rec != nullptr && --rec->mRefCount <= 0) FreeLayerRecordData(rec);
        FreeObjectNode(node);
    }
    ObjectNode* Node(const char* path, uint8_t group, int32_t w, int32_t h, int64_t x, int64_t y)
    {
        ObjectNode* n = CreateObjectNode(g_pLayerRoot, path, group, 0);
        LayerRecord* rec = CreateLayerRecord(n);
        rec->mWidth = w;
        rec->mHeight = h;
        rec->mX = x;
        rec->mY = y;
        return n;
    }
    static LayerRecord* Rec(ObjectNode* n) { return static_cast<LayerRecord*>(n->mPayload); }

    ObjectNode* mSavedRoot = nullptr;
    ObjectNode* mW0 = nullptr;
    ObjectNode* mSet = nullptr;
};

TEST_F(DirtyRectTest, LayerMarksEachEnclosingSetInItsOwnCoordinates)
{
    ObjectNode* leaf = Node("W0/s/a", 0, 100, 50, 10, 20);
    ASSERT_EQ(MarkLayerDirty(leaf), 0);
    EXPECT_TRUE(SameRect(Rec(mSet)->mDirtyRect, Rect64{10, 20, 109, 69}));
    EXPECT_TRUE(SameRect(Rec(mW0)->mDirtyRect, Rect64{15, 25, 114, 74}));
    EXPECT_EQ(Rec(mSet)->mChanged, 1);
    EXPECT_EQ(Rec(mW0)->mDirtyCount, 1);

    // Moved partly outside: each set takes the part inside itself.
    Rec(leaf)->mX = 90;
    Rec(leaf)->mY = 60;
    ASSERT_EQ(MarkLayerDirty(leaf), 0);
    EXPECT_TRUE(SameRect(Rec(mSet)->mDirtyRect, Rect64{10, 20, 119, 79}));
    EXPECT_TRUE(SameRect(Rec(mW0)->mDirtyRect, Rect64{15, 25, 124, 84}));
    EXPECT_EQ(Rec(mSet)->mDirtyCount, 1);  // the bounding box of both

    // A set directly below the root marks nothing by itself.
    ResetDirtyRects(g_pLayerRoot->mFirstChild);
    EXPECT_EQ(MarkLayerDirty(mW0), 0);
    EXPECT_EQ(Rec(mW0)->mDirtyValid, 0);
    EXPECT_EQ(MarkLayerDirty(nullptr), -1);
}

TEST_F(DirtyRectTest, LayerOutsideItsSetMarksNothing)
{
    ObjectNode* leaf = Node("W0/s/far", 0, 10, 10, 500, 5);
    ASSERT_EQ(MarkLayerDirty(leaf), 0);
    EXPECT_EQ(Rec(mSet)->mDirtyValid, 0);
    EXPECT_EQ(Rec(mSet)->mChanged, 0);
    EXPECT_EQ(Rec(mW0)->mDirtyValid, 0);

    Rect64 r = {-20, -20, -1, 3};
    EXPECT_EQ(MergeDirtyRect(mSet, &r), -1);
    EXPECT_TRUE(SameRect(r, kOutsideRect));
    // A set without a size takes the rectangle unclipped.
    ObjectNode* empty = Node("W0/e", 1, 0, 0, 0, 0);
    Rect64 big = {-20, -30, 5000, 6000};
    EXPECT_EQ(MergeDirtyRect(empty, &big), 0);
    EXPECT_TRUE(SameRect(Rec(empty)->mDirtyRect, Rect64{-20, -30, 5000, 6000}));
}

TEST_F(DirtyRectTest, SetMarksItsVisibleChildren)
{
    Node("W0/s/a", 0, 10, 10, 0, 0);
    ObjectNode* hidden = Node("W0/s/h", 0, 10, 10, 50, 50);
    ObjectNode* clear = Node("W0/s/o", 0, 10, 10, 60, 60);
    ObjectNode* rule = Node("W0/s/r", 0, 10, 10, 70, 70);
    ObjectNode* tex = Node("W0/s/t", 0, 10, 10, 80, 70);
    ObjectNode* inner = Node("W0/s/in", 1, 40, 40, 20, 20);
    Node("W0/s/in/b", 0, 5, 5, 3, 4);
    Rec(hidden)->mVisible = 0;
    Rec(clear)->mOpacity = 0;
    strcpy(Rec(rule)->mRulePath, "W0/mask");
    Rec(rule)->mRuleProgress = 0;
    Rec(tex)->mTexKind = 1;
    ASSERT_EQ(MarkLayerSetDirty(mSet), 0);
    // "a" reaches the set; "b" merges into its own set, and what it covers
    // travels on into the set (moving the set moves "b" on the screen); the
    // set's rectangle then travels up to "W0".
    EXPECT_TRUE(SameRect(Rec(mSet)->mDirtyRect, Rect64{0, 0, 27, 28}));
    EXPECT_TRUE(SameRect(Rec(inner)->mDirtyRect, Rect64{3, 4, 7, 8}));
    EXPECT_TRUE(SameRect(Rec(mW0)->mDirtyRect, Rect64{5, 5, 32, 33}));
    EXPECT_EQ(MarkLayerSetDirty(nullptr), -1);
}

TEST_F(DirtyRectTest, PositionsAtTheEndsOfTheRangeMarkNothingOutside)
{
    // Positions are any 64-bit values a script stores; a rectangle moved past
    // either end of the range lands outside every set (and never overflows).
    struct Case {
        const char* mWhat;
        int64_t mLeafX, mLeafY;   // the leaf in "W0/s"
        int64_t mSetX, mSetY;     // "W0/s" in "W0"
        bool mSetMarked;          // the leaf reaches "W0/s"
    };
    const Case kCases[] = {
        {"leaf near the top end", INT64_MAX - 3, 0, 5, 5, false},
        {"leaf at the top end", INT64_MAX, INT64_MAX, 5, 5, false},
        {"leaf near the bottom end", INT64_MIN + 3, 2, 5, 5, false},
        {"leaf at the bottom end", INT64_MIN, INT64_MIN, 5, 5, false},
        {"set near the top end", 0, 0, INT64_MAX - 3, 0, true},
        {"set near the bottom end", 0, 0, INT64_MIN + 2, INT64_MIN, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        ObjectNode* leaf = Node("W0/s/a", 0, 10, 10, c.mLeafX, c.mLeafY);
        Rec(mSet)->mX = c.mSetX;
        Rec(mSet)->mY = c.mSetY;
        for (int32_t way = 0; way < 3; ++way) {
            ResetDirtyRects(g_pLayerRoot->mFirstChild);
            const int32_t r = way == 0 ? MarkLayerDirty(leaf) : way == 1 ? MarkVisibleChildrenDirty(mSet)
                                                                         : MarkLayerSetDirty(mSet);
            EXPECT_EQ(r, 0);
            EXPECT_EQ(Rec(mSet)->mDirtyValid, (c.mSetMarked || way == 2) ? 1 : 0) << way;
            // The set's own rectangle reaches "W0" only from a set inside it.
            const bool setInside = c.mSetX == 5;
            EXPECT_EQ(Rec(mW0)->mDirtyValid, way == 2 && setInside ? 1 : 0) << way;
        }
        DetachObjectNode(leaf);
        FreeTree(leaf);
    }
}

TEST_F(DirtyRectTest, FreshSetMadeVisibleMarksItsPixel)
{
    // Nothing has marked the new set: its rectangle is the one at 0, which
    // travels up as the set's first pixel.
    ObjectNode* fresh = Node("W0/f", 1, 20, 20, 7, 9);
    EXPECT_TRUE(SameRect(Rec(fresh)->mDirtyRect, Rect64{0, 0, 0, 0}));
    ASSERT_EQ(MarkLayerSetDirty(fresh), 0);
    EXPECT_TRUE(SameRect(Rec(fresh)->mDirtyRect, Rect64{0, 0, 0, 0}));
    EXPECT_TRUE(SameRect(Rec(mW0)->mDirtyRect, Rect64{7, 9, 7, 9}));
    EXPECT_EQ(Rec(mW0)->mChanged, 1);
}

TEST_F(DirtyRectTest, ResetAndCommit)
{
    ObjectNode* leaf = Node("W0/s/a", 0, 10, 10, 0, 0);
    MarkLayerDirty(leaf);
    LayerRecord screen = {};
    screen.mDirtyCount = 3;
    screen.mChanged = 1;
    GameWindow* window = new GameWindow();
    window->mScreenLayer = &screen;
    GameWindow* saved = g_apWindows[2];
    g_apWindows[2] = window;
    ResetDirtyRects(g_pLayerRoot->mFirstChild);
    for (LayerRecord* r : {Rec(mSet), Rec(mW0), &screen}) {
        EXPECT_EQ(r->mDirtyCount, 0);
        EXPECT_EQ(r->mChanged, 0);
        EXPECT_EQ(r->mDirtyValid, 0);
    }
    EXPECT_EQ(Rec(mSet)->mPrevDirtyCount, 1);
    EXPECT_EQ(screen.mPrevDirtyCount, 3);
    g_apWindows[2] = saved;
    delete window;

    // Pending values apply at the commit and mark the layer.
    g_bRedrawRequested = 0;
    Rec(leaf)->mPendingVisible = 0;
    Rec(leaf)->mPendingVisibleSet = 1;
    CommitLayerChanges(g_pLayerRoot->mFirstChild);
    EXPECT_EQ(Rec(leaf)->mVisible, 0);
    EXPECT_EQ(Rec(leaf)->mPendingVisibleSet, 0);
    EXPECT_EQ(g_bRedrawRequested, 1);
    EXPECT_TRUE(SameRect(Rec(mSet)->mDirtyRect, Rect64{0, 0, 9, 9}));
    // A pending value equal to the current one changes nothing.
    ResetDirtyRects(g_pLayerRoot->mFirstChild);
    g_bRedrawRequested = 0;
    Rec(leaf)->mPendingOpacity = 256;
    Rec(leaf)->mPendingOpacitySet = 1;
    CommitLayerChanges(g_pLayerRoot->mFirstChild);
    EXPECT_EQ(g_bRedrawRequested, 0);
    EXPECT_EQ(Rec(mSet)->mDirtyValid, 0);
}

TEST_F(DirtyRectTest, SharedRecordsAreCounted)
{
    ObjectNode* a = Node("W0/a", 0, 4, 4, 0, 0);
    ObjectNode* b = CreateObjectNode(g_pLayerRoot, "W0/b", 0, 0);
    EXPECT_EQ(ShareLayerRecord(b, Rec(a)), Rec(a));
    EXPECT_EQ(Rec(a)->mRefCount, 2);
    EXPECT_EQ(ShareLayerRecord(nullptr, Rec(a)), nullptr);
    LayerRecord* fresh = CreateLayerRecord(CreateObjectNode(g_pLayerRoot, "W0/c", 0, 0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->mVisible, 1);
    EXPECT_EQ(fresh->mOpacity, 256);
    EXPECT_EQ(fresh->mRuleProgress, 256);
    EXPECT_EQ(fresh->mGpuScaleX, 10000);
    EXPECT_EQ(fresh->mTone, 0x808080u);
    EXPECT_EQ(fresh->mSaturation, 128);
    EXPECT_EQ(fresh->mDefaultOne, 1);
    EXPECT_STREQ(fresh->mRulePath, "");
    EXPECT_EQ(CreateLayerRecord(nullptr), nullptr);
}

}  // namespace

namespace {

// Flattening composes a set's layers into the set's own pixels (its dirty
// area).
TEST_F(DirtyRectTest, FlattenLayerSetDrawsTheSetIntoItsOwnPixels)
{
    SelectPixelKernels();
    ObjectNode* set = Node("W0/flat", 1, 4, 4, 0, 0);
    ObjectNode* leaf = Node("W0/flat/a", 0, 2, 2, 1, 1);
    std::vector<uint32_t> setPixels(4 * 4 * 4 + 4 * 4 + 4, 0);
    std::vector<uint32_t> leafPixels(2 * 2 * 4 + 2 * 4 + 4, 0xFF0000FFu);
    Rec(set)->mPixels = setPixels.data();
    Rec(leaf)->mPixels = leafPixels.data();
    MarkLayerDirty(leaf);  // the composition redraws what is dirty
    EXPECT_EQ(FlattenLayerSet(set), 0);
    EXPECT_EQ(setPixels[1 * 4 + 1], 0xFF0000FFu);
    EXPECT_EQ(setPixels[2 * 4 + 2], 0xFF0000FFu);
    EXPECT_NE(setPixels[0], 0xFF0000FFu);
    Rec(set)->mPixels = nullptr;
    Rec(leaf)->mPixels = nullptr;
    EXPECT_EQ(FlattenLayerSet(nullptr), -1);
}

}  // namespace
