#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/menu_item.h"
#include "include/task_record.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/platform.h"
#include "shell/messages.h"

namespace {

class ObjectTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KAVREN_PLATFORM", "headless", 1);
        PlatInit("kavren");
    }
    void SetUp() override
    {
        ResetReportState();
        g_bQuitRequested = 0;
        mRoot = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
        mRoot->mIsGroup = 1;
    }
    void TearDown() override { FreeTree(mRoot); }

    static void FreeTree(ObjectNode* node)
    {
        while (node->mFirstChild != nullptr) {
            ObjectNode* c = node->mFirstChild;
            DetachObjectNode(c);
            FreeTree(c);
        }
        FreeObjectNode(node);
    }

    ObjectNode* Make(const char* path, uint8_t group = 0, int64_t key = 0)
    {
        return CreateObjectNode(mRoot, path, group, key);
    }

    static bool LastReportIs(int32_t number)
    {
        return strcmp(g_szErrorFormat, LookupMessageText(number)) == 0;
    }

    // The child index is sorted, its buckets agree with the hashes, and it
    // holds exactly the children.
    static void ExpectIndexConsistent(const ObjectNode* parent)
    {
        ASSERT_NE(parent->mIndexHashes, nullptr);
        ASSERT_EQ(parent->mIndexCount, parent->mChildCount);
        for (int32_t b = 0; b < 256; ++b) {
            for (int32_t i = parent->mBucketStart[b]; i < parent->mBucketStart[b] + parent->mBucketCount[b]; ++i) {
                ASSERT_EQ(parent->mIndexHashes[i] >> 24, static_cast<uint32_t>(b));
            }
            ASSERT_EQ(parent->mBucketStart[b + 1], parent->mBucketStart[b] + parent->mBucketCount[b]);
        }
        ASSERT_EQ(parent->mBucketStart[256], parent->mIndexCount);
        for (int32_t i = 0; i < parent->mIndexCount; ++i) {
            if (i > 0) { ASSERT_LE(parent->mIndexHashes[i - 1], parent->mIndexHashes[i]); }
            ASSERT_EQ(parent->mIndexNodes[i]->mHash, parent->mIndexHashes[i]);
            ASSERT_EQ(parent->mIndexNodes[i]->mParent, parent);
        }
    }

    ObjectNode* mRoot = nullptr;
};

TEST_F(ObjectTreeTest, PathNormalisation)
{
    struct Case {
        const char* mPath;
        const char* mBase;
        int32_t mResult;
        const char* mOut;
    };
    const Case cases[] = {
        {"bg", "W0", 0, "W0/bg"},
        {"bg/", "W0", 1, "W0/bg"},
        {"/bg", "W0", 0, "W0/bg"},
        {":bg", "W0", 0, "bg"},
        {":/bg", "W0", 0, "bg"},
        {"a/./b", "W0", 0, "W0/a/b"},
        {"a/../b", "W0", 0, "W0/b"},
        {"a/..", "W0", 0, "W0/a/.."},
        {"a/.", "W0", 0, "W0/a/."},
        {".hidden/x", "W0", 0, "W0/.hidden/x"},
        {":x/../y", "W0", 0, "y"},
        {":x/../", "W0", 0, ""},
        {"../x", "W0", 0, "x"},
        {"../../x", "W0", 0, "x"},
        {"", "W0", 0, "W0/"},
        {"", "", 0, ""},
        {"bg", "", 0, "bg"},
        {"a//b", "W0", 0, "W0/a//b"},
        {"a b", "W0", 0, "W0/a b"},
        {"ch.12", "W0", 0, "W0/ch.12"},
        {"ch.-3/", "S0", 1, "S0/ch.-3"},
        {"\x83\x5C/x", "W0", 0, "W0/\x83\x5C/x"},   // trail byte "\" is no separator
        {"\x83\x2F" "a", "W0", 0, "W0/\x83\x2F" "a"},  // trail byte "/" neither
        {":", "W0", 0, "untouched"},
    };
    for (const Case& c : cases) {
        char out[kObjectPathBytes] = "untouched";
        if (strcmp(c.mOut, "untouched") != 0) out[0] = '\0';
        EXPECT_EQ(NormalizeObjectPath(out, sizeof(out), c.mPath, c.mBase, 0), c.mResult) << c.mPath;
        EXPECT_STREQ(out, c.mOut) << c.mPath;
    }
    EXPECT_TRUE(g_szErrorFormat[0] == '\0');
}

TEST_F(ObjectTreeTest, PathErrors)
{
    char out[kObjectPathBytes] = "";
    EXPECT_EQ(NormalizeObjectPath(out, sizeof(out), "a b/c", "W0", 0), -1);
    EXPECT_TRUE(LastReportIs(100242));
    EXPECT_EQ(g_bQuitRequested, 1);
    out[0] = '\0';
    EXPECT_EQ(NormalizeObjectPath(out, sizeof(out), "a b/c", "W0", 1), 0);
    EXPECT_STREQ(out, "W0/a b/c");

    // Results that do not fit are refused without writing past the buffer.
    struct Case {
        std::string mPath;
        std::string mBase;
    };
    const Case cases[] = {
        {std::string(300, 'x'), "W0"},
        {std::string(30, 'y'), std::string(20, 'b')},
        {"a/" + std::string(40, 'z'), "W0"},
        {"a//////////////////////////////////////////////b", ""},
    };
    for (const Case& c : cases) {
        std::vector<char> small(40 + 8, '#');
        ResetReportState();
        EXPECT_EQ(NormalizeObjectPath(small.data(), 40, c.mPath.c_str(), c.mBase.c_str(), 0), -1) << c.mPath;
        for (size_t i = 40; i < small.size(); ++i) ASSERT_EQ(small[i], '#') << c.mPath;
        EXPECT_TRUE(LastReportIs(100242));
    }
}

TEST_F(ObjectTreeTest, CreateFindAndOrder)
{
    ObjectNode* w0 = Make("W0", 1, 1);
    ASSERT_NE(w0, nullptr);
    ObjectNode* a = Make("W0/a", 0, 5);
    ObjectNode* b = Make("W0/b", 0, 5);
    ObjectNode* c = Make("W0/c", 0, -2);
    ObjectNode* g = Make("W0/a", 1, 5);  // a group of the same name as a leaf
    ASSERT_TRUE(a && b && c && g);
    // Equal keys keep their creation order; smaller keys go first.
    EXPECT_EQ(GetNthChild(w0, 0), c);
    EXPECT_EQ(GetNthChild(w0, 1), c);
    EXPECT_EQ(GetNthChild(w0, 2), a);
    EXPECT_EQ(GetNthChild(w0, 3), b);
    EXPECT_EQ(GetNthChild(w0, 4), g);
    EXPECT_EQ(GetNthChild(w0, 5), nullptr);
    EXPECT_EQ(w0->mChildCount, 4);

    EXPECT_EQ(FindObject(mRoot, "W0/a", FindLeaf), a);
    EXPECT_EQ(FindObject(mRoot, "W0/a", FindGroup), g);
    EXPECT_EQ(FindObject(mRoot, "W0/a", FindAny), a);
    EXPECT_EQ(FindObject(mRoot, "W0/b", FindGroup), nullptr);
    EXPECT_EQ(FindObject(mRoot, "W0", FindLeaf), nullptr);
    EXPECT_EQ(FindObject(mRoot, "W0", FindGroup), w0);
    EXPECT_EQ(FindObject(mRoot, "W1/a", FindLeaf), nullptr);
    EXPECT_EQ(FindObject(mRoot, "W0/a/x", FindLeaf), nullptr);
    EXPECT_TRUE(g_szErrorFormat[0] == '\0');

    EXPECT_EQ(SetObjectOrder(c, 10), 1);
    EXPECT_EQ(GetNthChild(w0, 4), c);
    EXPECT_EQ(SwapObjectOrder(a, c), 1);
    EXPECT_EQ(a->mOrderKey, 10);
    EXPECT_EQ(c->mOrderKey, 5);
    EXPECT_EQ(GetNthChild(w0, 4), a);
    EXPECT_EQ(SetObjectOrder(nullptr, 1), 0);
    EXPECT_EQ(SetObjectOrder(mRoot, 1), 0);
    EXPECT_EQ(SwapObjectOrder(a, nullptr), 0);
    ExpectIndexConsistent(w0);

    DetachObjectNode(b);
    EXPECT_EQ(FindObject(mRoot, "W0/b", FindLeaf), nullptr);
    EXPECT_EQ(FindObject(mRoot, "W0/b", FindAny), nullptr);
    EXPECT_EQ(w0->mChildCount, 3);
    ExpectIndexConsistent(w0);
    FreeObjectNode(b);
    DetachObjectNode(nullptr);

    ObjectNode* top = Make("SYSTEM", 0, 100);
    DetachObjectNode(top);
    EXPECT_EQ(FindObject(mRoot, "SYSTEM", FindLeaf), nullptr);
    FreeObjectNode(top);
}

TEST_F(ObjectTreeTest, CreationFailures)
{
    EXPECT_EQ(Make(nullptr), nullptr);
    EXPECT_TRUE(LastReportIs(900020));
    ResetReportState();
    EXPECT_EQ(Make("nope/x"), nullptr);
    EXPECT_TRUE(LastReportIs(100230));
    Make("leaf");
    ResetReportState();
    EXPECT_EQ(Make("leaf/x"), nullptr);  // only groups have children
    EXPECT_TRUE(LastReportIs(100230));
}

// The child index stays sorted and finds every child, past thousands of
// children and after detaching; a full index refuses the next child.
TEST_F(ObjectTreeTest, ChildIndexPastManyChildren)
{
    ObjectNode* set = Make("set", 1, 0);
    std::vector<ObjectNode*> nodes;
    for (int i = 0; i < kChildIndexCapacity; ++i) {
        std::string path = "set/n." + std::to_string(i);
        ObjectNode* n = Make(path.c_str(), i % 3 == 0 ? 1 : 0, i % 17);
        ASSERT_NE(n, nullptr) << i;
        nodes.push_back(n);
    }
    ExpectIndexConsistent(set);
    for (int i = 0; i < kChildIndexCapacity; i += 7) {
        std::string path = "set/n." + std::to_string(i);
        EXPECT_EQ(FindObject(mRoot, path.c_str(), i % 3 == 0 ? FindGroup : FindLeaf), nodes[i]);
        EXPECT_EQ(FindObject(mRoot, path.c_str(), i % 3 == 0 ? FindLeaf : FindGroup), nullptr);
    }
    EXPECT_EQ(Make("set/overflow"), nullptr);
    EXPECT_TRUE(LastReportIs(100010));

    std::mt19937 rng(3);
    std::shuffle(nodes.begin(), nodes.end(), rng);
    for (int i = 0; i < 3000; ++i) {
        DetachObjectNode(nodes[i]);
        FreeObjectNode(nodes[i]);
    }
    ExpectIndexConsistent(set);
    for (int i = 3000; i < kChildIndexCapacity; ++i) {
        std::string path = std::string("set/") + nodes[i]->mName;
        EXPECT_EQ(FindObject(mRoot, path.c_str(), FindAny), nodes[i]);
    }
    // Order keys stay ascending in the sibling list.
    for (ObjectNode* n = set->mFirstChild; n != nullptr && n->mNext != nullptr; n = n->mNext) {
        ASSERT_LE(n->mOrderKey, n->mNext->mOrderKey);
    }
}

TEST_F(ObjectTreeTest, SwapLayersExchangesNamesAndByModeAttributes)
{
    ObjectNode* set = Make("W0", 1, 1);
    CreateLayerRecord(set);
    for (int32_t mode = 0; mode < 3; ++mode) {
        ObjectNode* x = Make("W0/x", 0, 1);
        ObjectNode* y = Make("W0/y", 0, 2);
        LayerRecord* rx = CreateLayerRecord(x);
        LayerRecord* ry = CreateLayerRecord(y);
        rx->mX = 1;
        rx->mY = 2;
        rx->mOpacity = 100;
        rx->mBlendMode = 3;
        ry->mX = 30;
        ry->mY = 40;
        ry->mVisible = 0;
        EXPECT_EQ(SwapLayers(x, y, mode), 0);
        EXPECT_EQ(FindObject(mRoot, "W0/x", FindLeaf), y) << mode;
        EXPECT_EQ(FindObject(mRoot, "W0/y", FindLeaf), x) << mode;
        EXPECT_EQ(x->mOrderKey, 2);
        EXPECT_EQ(GetNthChild(set, 1), y);
        EXPECT_EQ(rx->mX, mode == 0 ? 1 : 30) << mode;
        EXPECT_EQ(ry->mY, mode == 0 ? 40 : 2) << mode;
        EXPECT_EQ(rx->mOpacity, mode == 2 ? 256 : 100) << mode;
        EXPECT_EQ(ry->mBlendMode, mode == 2 ? 3 : 0) << mode;
        EXPECT_EQ(rx->mVisible, mode == 2 ? 0 : 1) << mode;
        ExpectIndexConsistent(set);
        for (ObjectNode* n : {x, y}) {
            DetachObjectNode(n);
            FreeLayerRecordData(static_cast<LayerRecord*>(n->mPayload));
            FreeObjectNode(n);
        }
    }
    FreeLayerRecordData(static_cast<LayerRecord*>(set->mPayload));
}

TEST_F(ObjectTreeTest, MenuItemRecords)
{
    ObjectNode* m = Make("M0", 1, 0);
    MenuItemRecord* rec = CreateMenuItemRecord(m, "File");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(m->mPayload, rec);
    EXPECT_STREQ(rec->mCaption, "File");
    EXPECT_EQ(rec->mItemVisible, 1);
    EXPECT_EQ(rec->mItemEnabled, 256);
    EXPECT_EQ(rec->mItemChecked, 0);
    EXPECT_EQ(CreateMenuItemRecord(nullptr, "x"), nullptr);
    std::string longCaption(400, 'c');
    MenuItemRecord* rec2 = CreateMenuItemRecord(m, longCaption.c_str());
    EXPECT_EQ(strlen(rec2->mCaption), static_cast<size_t>(kMenuCaptionBytes - 1));
    for (MenuItemRecord* r : {rec, rec2}) {
        free(r->mCaption);
        free(r);
    }
    m->mPayload = nullptr;
}

TEST_F(ObjectTreeTest, RootTrees)
{
    GameWindow* main = new GameWindow();
    main->mGameWidth = 64;
    main->mGameHeight = 48;
    GameWindow* saved = g_apWindows[0];
    g_apWindows[0] = main;
    CreateRootTrees();
    ASSERT_NE(g_pLayerRoot, nullptr);
    ObjectNode* w0 = FindObject(g_pLayerRoot, "W0", FindGroup);
    ASSERT_NE(w0, nullptr);
    EXPECT_EQ(w0->mOrderKey, 1);
    EXPECT_EQ(main->mShownSet, w0);
    LayerRecord* rec = static_cast<LayerRecord*>(w0->mPayload);
    EXPECT_EQ(rec->mWidth, 64);
    EXPECT_EQ(rec->mHeight, 48);
    EXPECT_NE(rec->mOwnedPixels, nullptr);
    EXPECT_EQ(rec->mDirtyValid, 1);
    EXPECT_EQ(rec->mDirtyRect.x1, 63);
    EXPECT_EQ(rec->mDirtyRect.y1, 47);
    EXPECT_EQ(static_cast<LayerRecord*>(g_pLayerRoot->mPayload)->mWidth, 64);
    EXPECT_STREQ(g_szLayerPath, "W0");
    EXPECT_STREQ(g_szTaskPath, "");
    EXPECT_STREQ(g_szSoundPath, "S0");
    EXPECT_STREQ(g_szMenuPath, "M0");

    ObjectNode* system = FindObject(g_pTaskRoot, "SYSTEM", FindLeaf);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->mOrderKey, 100);
    ASSERT_NE(system->mPayload, nullptr);
    EXPECT_EQ(static_cast<TaskRecord*>(system->mPayload)->mIsSystem, 1);
    ObjectNode* taskGroup = FindObject(g_pTaskRoot, "", FindGroup);
    ASSERT_NE(taskGroup, nullptr);
    EXPECT_EQ(GetNthChild(g_pTaskRoot, 1), taskGroup);
    EXPECT_NE(FindObject(g_pSoundRoot, "S0", FindGroup), nullptr);
    ObjectNode* m0 = FindObject(g_pMenuRoot, "M0", FindGroup);
    ASSERT_NE(m0, nullptr);
    EXPECT_EQ(m0->mOrderKey, 0);
    EXPECT_STREQ(static_cast<MenuItemRecord*>(m0->mPayload)->mCaption, "M0");
    g_apWindows[0] = saved;
    delete main;
}

}  // namespace
