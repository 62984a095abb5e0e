// The image dispatcher: lookups, the blank image, the steps every load
// shares, blank layer sets.
#include <gtest/gtest.h>

#include "codecs/image_buffer.h"
#include "include/file_lookup.h"
#include "pack/pack_writer.h"
#include "resources/packs.h"
#include "codecs/decoder_fixture.h"

namespace {

using DispatcherTest = DecoderTest;

// A name that resolves to no file is not an error: the load returns 0 and gives a 1 x 1 image in
// the transparent colour, with no report and no message box. Callers therefore cannot tell a
// missing picture from its return value.
TEST_F(DispatcherTest, EmptyAndMissingNamesGiveTheBlankPixelSilently)
{
    for (const char* name : {"", "nothing_here", "no/such/picture.png"}) {
        ClearReports();
        // Set beforehand, so the 0 expected below shows that the load itself resets the flag.
        mRec->mHasAlpha = 1;
        ASSERT_EQ(LoadLayerImage(mRec, name), 0) << name;
        EXPECT_EQ(mRec->mWidth, 1);
        EXPECT_EQ(mRec->mHeight, 1);
        EXPECT_EQ(mRec->mBufferWidth, 1);
        EXPECT_EQ(mRec->mBufferHeight, 1);
        EXPECT_EQ(mRec->mHasAlpha, 0);
        ASSERT_NE(mRec->mPixels, nullptr);
        EXPECT_EQ(mRec->mPixels, mRec->mOwnedPixels);
        EXPECT_EQ(mRec->mPixels[0], 0x00808080u);
        EXPECT_FALSE(AnyReport()) << name;
        EXPECT_TRUE(Boxes().empty()) << name;
    }
}

TEST_F(DispatcherTest, FullyTransparentPixelsTakeTheTransparentColourAndOthersStay)
{
    const RgbaImage image = Pattern(5, 4, 0);
    ASSERT_EQ(Load("alpha.bmp", WriteBmp(5, 4, image.mPixels, BmpOptions{32})), 0);
    EXPECT_EQ(ImagePixels(mRec), AsLoaded(image.mPixels));
    EXPECT_EQ(mRec->mHasAlpha, 1);
    // The buffer size is the image size; the spare row and pixel of the block are not counted in
    // it.
    EXPECT_EQ(mRec->mBufferWidth, 5);
    EXPECT_EQ(mRec->mBufferHeight, 4);
}

TEST_F(DispatcherTest, AReloadDropsTheToneCopyAndKeepsOneBlock)
{
    ASSERT_EQ(Load("a.bmp", WriteBmp(3, 3, Pattern(3, 3).mPixels)), 0);
    // The compositor's tone copy of the old image is shown instead of it.
    mRec->mToneCopy = static_cast<uint32_t*>(malloc(ImageBufferBytes(3, 3)));
    mRec->mPixels = mRec->mToneCopy;
    // 12 pixels instead of 9 and another shape, so the owned block has to change size and the old
    // row length cannot pass unnoticed.
    const RgbaImage second = Pattern(2, 6);
    ASSERT_EQ(Load("b.bmp", WriteBmp(2, 6, second.mPixels)), 0);
    EXPECT_EQ(mRec->mToneCopy, nullptr);
    EXPECT_EQ(mRec->mPixels, mRec->mOwnedPixels);
    EXPECT_EQ(ImagePixels(mRec), second.mPixels);
}

TEST_F(DispatcherTest, AFileOfAKindWithoutDecoderReports100030WithCommandAndFile)
{
    // A pack entry keeps the type its writer gave it: here a sound.
    PackWriterEntry e;
    // The name says picture while the type says sound, and the dispatcher goes by the type. The
    // load asks for the name without its extension, and the report gives the entry's full name.
    e.mName = "voice.png";
    e.mData = {1, 2, 3, 4};
    e.mType = FileTypeWav;
    ASSERT_TRUE(WritePackFile((mDir / "data.kpf").string(), {e}));
    ASSERT_EQ(RegisterPacks(), 0);
    ClearReports();
    EXPECT_EQ(LoadImageFile(mRec, "voice"), -1);
    // The command's name comes from the command definitions, which this test does not load.
    EXPECT_NE(LastReportText().find("#100030 |voice.png"), std::string::npos) << LastReportText();
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(DispatcherTest, ABlankLayerSetIsClearedBlackAndWhollyDirty)
{
    LayerRecord* set = CreateBlankLayer("W0/panel", 6, 3, 5);
    ASSERT_NE(set, nullptr);
    ObjectNode* node = FindObject(g_pLayerRoot, "W0/panel", FindGroup);
    ASSERT_NE(node, nullptr);
    // The last argument of CreateBlankLayer becomes the node's order key.
    EXPECT_EQ(node->mOrderKey, 5);
    EXPECT_EQ(node->mPayload, set);
    EXPECT_EQ(set->mWidth, 6);
    EXPECT_EQ(set->mBufferHeight, 3);
    EXPECT_EQ(ImagePixels(set), std::vector<uint32_t>(18, 0u));
    EXPECT_EQ(set->mDirtyValid, 1);
    // The dirty rectangle's ends are inclusive: a width of 6 ends at 5, a height of 3 at 2.
    EXPECT_EQ(set->mDirtyRect.x1, 5);
    EXPECT_EQ(set->mDirtyRect.y1, 2);
}

TEST_F(DispatcherTest, ABlankLayerSetTooWideShowsTheBoxReports100010AndLeavesNoNode)
{
    // One pixel over the widest row allowed, 8192. The refusal must come before a node is left in
    // the tree, or the tree would hold a set without an image.
    EXPECT_EQ(CreateBlankLayer("W0/wide", 8193, 2, 1), nullptr);
    EXPECT_TRUE(BoxShown("ＣＧサイズが大きすぎます。X=8193, Y=2"));
    EXPECT_TRUE(Reported(100010));
    EXPECT_EQ(FindObject(g_pLayerRoot, "W0/wide", FindGroup), nullptr);
}

}  // namespace
