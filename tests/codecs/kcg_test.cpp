// kcg images on one worker and on two, and the PSD refusal.
#include <gtest/gtest.h>

#include "codecs/decoder_fixture.h"
#include "compositor/frame_calls.h"
#include "include/file_lookup.h"
#include "include/worker_job.h"
#include "kvbin/byte_writer.h"
#include "pack/pack_writer.h"
#include "resources/packs.h"
#include "resources/zlib_link.h"

namespace {

class KcgTest : public DecoderTest {
protected:
    void TearDown() override
    {
        StopWorkerThreads();
        g_nWorkers = 1;
        DecoderTest::TearDown();
    }
    // 1: decode in line; 2: on workers 0 and 1.
    static void UseWorkers(int32_t n)
    {
        StopWorkerThreads();
        g_nWorkers = n;
        if (n >= 2) {
            ASSERT_EQ(StartWorkerThreads(), 0);
        }
    }
    // kcg images are found only as pack entries of their type, under a ".png" name.
    int32_t LoadKcg(const std::vector<uint8_t>& bytes)
    {
        PackWriterEntry e;
        e.mName = "pic.png";
        e.mData = bytes;
        e.mType = FileTypeKcg;
        ClearPackRegistry();
        EXPECT_TRUE(WritePackFile((mDir / "data.kpf").string(), {e}));
        EXPECT_EQ(RegisterPacks(), 0);
        ClearReports();
        return LoadImageFile(mRec, "pic.png");
    }
    static constexpr int32_t kWorkerCounts[2] = {1, 2};
};

TEST_F(KcgTest, EveryCompressionAndRowSplitDecodesToTheWritersInputOnOneAndTwoWorkers)
{
    const RgbaImage image = Pattern(19, 10, 0);
    for (int32_t workers : kWorkerCounts) {
        UseWorkers(workers);
        for (uint32_t compression = 0; compression < 4; ++compression) {
            for (int32_t split : {5, 0, 1, 10}) {
                KcgOptions o;
                o.mCompression = compression;
                o.mSplitRow = split;
                ASSERT_EQ(LoadKcg(WriteKcg(image, o)), 0)
                    << workers << " workers, compression " << compression << ", split " << split;
                EXPECT_EQ(mRec->mHasAlpha, 1);
                EXPECT_EQ(ImagePixels(mRec), AsLoaded(image.mPixels))
                    << workers << " workers, compression " << compression << ", split " << split;
                EXPECT_TRUE(Boxes().empty());
                EXPECT_FALSE(AnyReport());
            }
        }
    }
}

TEST_F(KcgTest, AWrongMagicShowsFileCheckErrorAndLeavesTheLayerAsItWas)
{
    ASSERT_EQ(Load("good.bmp", WriteBmp(2, 2, Pattern(2, 2).mPixels)), 0);
    const std::vector<uint32_t> before = ImagePixels(mRec);
    std::vector<uint8_t> bytes = WriteKcg(Pattern(4, 4));
    bytes[2] = 'X';
    EXPECT_EQ(LoadKcg(bytes), -1);
    EXPECT_TRUE(BoxShown("File Check Error."));
    EXPECT_FALSE(AnyReport());
    EXPECT_EQ(mRec->mWidth, 2);
    EXPECT_EQ(ImagePixels(mRec), before);
}

TEST_F(KcgTest, ADamagedBlockGivesItsUncompressErrorOnBothPaths)
{
    const RgbaImage image = Pattern(32, 16, 0);
    for (int32_t workers : kWorkerCounts) {
        UseWorkers(workers);
        for (uint32_t compression : {1u, 2u, 3u}) {
            for (int32_t block : {1, 2}) {
                KcgOptions o;
                o.mCompression = compression;
                std::vector<uint8_t> bytes = WriteKcg(image, o);
                const uint32_t packed1 = PeekU32(&bytes[36]);
                const size_t start = 56 + (block == 1 ? 0 : packed1);
                // The first byte of a block: the zlib header, the length Snappy
                // announces, the RIFF tag.
                bytes[start] ^= 0x01;
                EXPECT_EQ(LoadKcg(bytes), -1) << workers << " " << compression << " " << block;
                EXPECT_TRUE(BoxShown("Uncompress Status Error " + std::to_string(block) + "."))
                    << workers << " workers, compression " << compression << ", block " << block;
                EXPECT_EQ(Boxes().size(), 1u);
                EXPECT_FALSE(AnyReport());
            }
        }
    }
}

TEST_F(KcgTest, HeadersWhoseSizesDoNotFitShowFileCheckError)
{
    const RgbaImage image = Pattern(8, 4);
    struct Case {
        const char* mWhat;
        uint32_t mCompression;
        FieldOverrides mOverrides;
    };
    const Case cases[] = {
        {"unpacked sizes below the image", 1, {{48, 8 * 4}}},
        {"unpacked sizes above the image", 0, {{32, 8 * 4 * 3}}},
        {"block 1 past the end of the file", 1, {{36, 100000}}},
        {"block 2 past the end of the file", 2, {{52, 0xFFFFFFF0u}}},
        {"stored block packed shorter than unpacked", 0, {{36, 8}}},
        {"compression 4", 0, {{16, 4}}},
        {"compression far above 3", 0, {{16, 0x80000001u}}},
        {"header only", 0, {}},
    };
    for (int32_t workers : kWorkerCounts) {
        UseWorkers(workers);
        for (const Case& c : cases) {
            KcgOptions o;
            o.mCompression = c.mCompression;
            o.mOverrides = c.mOverrides;
            std::vector<uint8_t> bytes = WriteKcg(image, o);
            if (c.mOverrides.empty()) bytes.resize(60);
            EXPECT_EQ(LoadKcg(bytes), -1) << c.mWhat;
            EXPECT_TRUE(BoxShown("File Check Error.")) << c.mWhat;
            EXPECT_FALSE(AnyReport()) << c.mWhat;
        }
    }
}

TEST_F(KcgTest, SizesOutsideTheLimitsReport100091)
{
    for (uint32_t width : {8193u, 0xFFFFFFFFu}) {
        KcgOptions o;
        o.mOverrides = {{4, width}};
        EXPECT_EQ(LoadKcg(WriteKcg(Pattern(2, 2), o)), -1);
        EXPECT_NE(LastReportText().find("#100091 pic.png"), std::string::npos) << LastReportText();
    }
}

TEST_F(KcgTest, AMissingCompanionEntryIsTheBlocksUncompressError)
{
    for (int32_t workers : kWorkerCounts) {
        UseWorkers(workers);
        ZUncompressFn saved = g_pfnZUncompress;
        g_pfnZUncompress = nullptr;
        KcgOptions o;
        o.mCompression = 1;
        EXPECT_EQ(LoadKcg(WriteKcg(Pattern(4, 4), o)), -1);
        g_pfnZUncompress = saved;
        EXPECT_TRUE(BoxShown("Uncompress Status Error 1."));
    }
}

TEST_F(KcgTest, KcgAndPsdComeByTheirPackTypeByte)
{
    PackWriterEntry kcg;
    kcg.mName = "face.png";
    kcg.mData = WriteKcg(Pattern(3, 3, 0), KcgOptions{2});
    kcg.mType = FileTypeKcg;
    PackWriterEntry psd;
    psd.mName = "layers.png";
    psd.mData = {'8', 'B', 'P', 'S', 0, 1};
    psd.mType = FileTypePsd;
    ASSERT_TRUE(WritePackFile((mDir / "data.kpf").string(), {kcg, psd}));
    ASSERT_EQ(RegisterPacks(), 0);
    ClearReports();
    ASSERT_EQ(LoadImageFile(mRec, "face"), 0);
    EXPECT_EQ(ImagePixels(mRec), AsLoaded(Pattern(3, 3, 0).mPixels));
    EXPECT_EQ(LoadImageFile(mRec, "layers"), -1);
    EXPECT_NE(LastReportText().find("#100220 layers.png"), std::string::npos) << LastReportText();
}

}  // namespace
