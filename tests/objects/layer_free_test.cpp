// Freeing layers: every record goes once, with everything it owns, and
// nothing keeps pointing at a freed node.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/gif_frames.h"
#include "d3d/layer_textures.h"
#include "include/game_window.h"
#include "media/media_calls.h"
#include "objects/layer_commands.h"
#include "support/image_fixture.h"

namespace {

// Builds small layers directly through the object and record functions, without a script, and
// frees them by node or by subtree. Leaf and Set make a node and its record in one step under the
// fixture's set W0. The tests then check two things: that a record lives exactly as long as some
// node counts on it, and that the global pointers to a node are cleared with it. Part of the proof
// is left to a leak checker, so some tests end without an expectation.
class LayerFreeTest : public ImageTest {
protected:
    ObjectNode* Leaf(const char* path, int64_t key = 1)
    {
        ObjectNode* n = CreateObjectNode(g_pLayerRoot, path, 0, key);
        LayerRecord* rec = CreateLayerRecord(n);
        // Seven pixels: 2 * 2 for the picture, a spare row of 2 and one more. Both pointers name
        // the same block, which goes with the record.
        rec->mOwnedPixels = rec->mPixels = static_cast<uint32_t*>(calloc(2 * 2 + 2 + 1, 4));
        rec->mWidth = rec->mHeight = 2;
        return n;
    }
    ObjectNode* Set(const char* path, int64_t key = 1)
    {
        ObjectNode* n = CreateObjectNode(g_pLayerRoot, path, 1, key);
        CreateLayerRecord(n);
        return n;
    }
    static LayerRecord* Rec(ObjectNode* n) { return static_cast<LayerRecord*>(n->mPayload); }
};

TEST_F(LayerFreeTest, ASetGoesWithItsWholeSubtreeChildrenFirst)
{
    ObjectNode* set = Set("W0/a");
    Leaf("W0/a/x");
    Set("W0/a/b");
    Leaf("W0/a/b/y");
    Leaf("W0/a/b/z", 2);
    Leaf("W0/keep");
    // Counts direct children, a and keep; the nodes below a are not included.
    ASSERT_EQ(mW0->mChildCount, 2);
    FreeLayerSubtree(set);
    EXPECT_EQ(mW0->mChildCount, 1);
    EXPECT_EQ(FindObject(g_pLayerRoot, "W0/a", FindGroup), nullptr);
    EXPECT_NE(FindObject(g_pLayerRoot, "W0/keep", FindLeaf), nullptr);
    // The leak checker sees that every node and record of the subtree went.
}

// Freeing the source removes its node and takes one from the count; the record goes when the copy,
// its last node, is freed.
TEST_F(LayerFreeTest, ASharedRecordOutlivesItsSourceAndGoesWithItsLastNode)
{
    ObjectNode* src = Leaf("W0/src");
    ObjectNode* copy = CreateObjectNode(g_pLayerRoot, "W0/copy", 0, 2);
    LayerRecord* rec = ShareLayerRecord(copy, Rec(src));
    // A value of its own, so the later check shows that the pixels were neither cleared nor
    // replaced.
    rec->mPixels[0] = 0xFF112233u;
    ASSERT_EQ(rec->mRefCount, 2);
    FreeLayerNode(src);
    ASSERT_EQ(FindObject(g_pLayerRoot, "W0/src", FindLeaf), nullptr);
    EXPECT_EQ(Rec(copy), rec);
    EXPECT_EQ(rec->mRefCount, 1);
    EXPECT_EQ(rec->mPixels[0], 0xFF112233u);
    FreeLayerNode(copy);
}

TEST_F(LayerFreeTest, NoWindowMirrorOrMovieKeepsPointingAtAFreedNode)
{
    ObjectNode* shown = Set("W0/shown");
    ObjectNode* other = Set("W0/other", 2);
    ObjectNode* mirror = Leaf("W0/mirror", 3);
    ObjectNode* movie = Leaf("W0/movie", 4);
    GameWindow w0, w2, w3;
    g_apWindows[0] = &w0;
    g_apWindows[2] = &w2;
    g_apWindows[3] = &w3;
    // The record's shown byte is not what decides: every window showing the node lets go.
    w0.mShownSet = shown;
    w2.mShownSet = shown;
    // This window shows another set and must keep it when the first one is freed.
    w3.mShownSet = other;
    Rec(shown)->mShownByWindow = 0;
    g_pGpuMirrorLayer = mirror;
    g_theoraMovie.mLayerNode = movie;

    FreeLayerNode(shown);
    EXPECT_EQ(w0.mShownSet, nullptr);
    EXPECT_EQ(w2.mShownSet, nullptr);
    EXPECT_EQ(w3.mShownSet, other);
    FreeLayerNode(movie);
    EXPECT_EQ(g_theoraMovie.mLayerNode, nullptr);
    // Freeing the movie's layer must not touch the mirror, which names a different node.
    EXPECT_EQ(g_pGpuMirrorLayer, mirror);
    FreeLayerNode(mirror);
    EXPECT_EQ(g_pGpuMirrorLayer, nullptr);
    // The windows are local to this test, so the table must drop them before they go out of scope.
    g_apWindows[0] = g_apWindows[2] = g_apWindows[3] = nullptr;
}

TEST_F(LayerFreeTest, TheRecordTakesItsGifFramesAlong)
{
    ObjectNode* gif = Leaf("W0/gif");
    LayerRecord* rec = Rec(gif);
    // The empty slots are null from calloc. Filling the first two and the very last leaves a gap,
    // so a release that stopped at the first null would leak the last frame.
    rec->mGifFrames = static_cast<void**>(calloc(kGifFrameSlots, sizeof(void*)));
    rec->mGifFrames[0] = malloc(1024 + 16);
    rec->mGifFrames[1] = malloc(1024 + 64);
    rec->mGifFrames[kGifFrameSlots - 1] = malloc(1024 + 4);
    FreeLayerNode(gif);
}

TEST_F(LayerFreeTest, ARecordWhoseCountIsNotPositiveIsLeftAlone)
{
    // With a count of 0 or -3 the node goes but the record stays, unchanged and still readable.
    // The test then has to release it itself, and the name is free again for the second round.
    for (int64_t count : {0, -3}) {
        ObjectNode* n = Leaf("W0/odd");
        LayerRecord* rec = Rec(n);
        rec->mRefCount = count;
        FreeLayerNode(n);
        EXPECT_EQ(rec->mRefCount, count);
        FreeLayerRecordData(rec);
    }
}

}  // namespace
