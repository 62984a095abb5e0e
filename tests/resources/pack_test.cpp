#include <random>

#include "resource_fixture.h"
#include "include/safe_math.h"
#include "resources/checksums.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % 7);  // compressible
    return v;
}

// Offset of the size field of an index record (after hash, length code,
// name, type and method).
uint64_t SizeFieldPos(const PackLayout& layout, size_t entry, size_t nameLength)
{
    return layout.mRecordPos[entry] + 4 + 1 + nameLength + 2;
}

TEST_F(ResourceTest, StoredAndCompressedEntriesRoundTrip)
{
    const size_t sizes[] = {0, 1, 1023, 1024, 1025, 3000, 100000};
    std::vector<PackWriterEntry> entries;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        for (uint8_t method = 0; method < 2; ++method) {
            PackWriterEntry e;
            e.mName = "d\\f" + std::to_string(i) + "_" + std::to_string(method) + ".bin";
            e.mData = RandomBytes(sizes[i], static_cast<uint32_t>(i));
            e.mMethod = method;
            e.mRepair = (i % 2) == 0;
            entries.push_back(e);
        }
    }
    WritePack("a.kpf", entries);
    ASSERT_EQ(RegisterPacks(), 0);
    EXPECT_EQ(g_nPackEntryCount, static_cast<int32_t>(entries.size()));
    for (size_t i = 1; i < static_cast<size_t>(g_nPackEntryCount); ++i) {
        EXPECT_LE(g_adwPackEntryHash[i - 1], g_adwPackEntryHash[i]);
    }
    for (const auto& e : entries) {
        FileLookup lookup;
        ASSERT_EQ(LocateFile(&lookup, e.mName.c_str(), 1), SourcePack) << e.mName;
        ASSERT_EQ(ReadPackEntry(&lookup, e.mName.c_str()), 0) << e.mName;
        ASSERT_EQ(lookup.mSize, e.mData.size());
        EXPECT_TRUE(std::equal(e.mData.begin(), e.mData.end(), lookup.mpData)) << e.mName;
        free(lookup.mpData);
    }
    EXPECT_TRUE(NothingReported());
}

// The scan numbers packs in folder order (game folder, then "pac"), sets the
// update packs aside for last, and an update pack's entry replaces the
// earlier one.
TEST_F(ResourceTest, UpdatePacksComeLastAndReplaceEntries)
{
    WritePack("update2.kpf", {Entry("bg\\x.png", "new")});
    WritePack("a.kpf", {Entry("bg\\x.png", "old"), Entry("bg\\y.png", "y")});
    WritePack("pac\\b.kpf", {Entry("b.txt", "b")});
    WritePack("pac\\pac\\c.kpf", {Entry("c.txt", "c")});
    WritePack("Z.KPF", {Entry("z.txt", "z")});
    WriteText("notes.txt", "x");
    ASSERT_EQ(RegisterPacks(), 0);
    ASSERT_EQ(g_nPackCount, 4);
    EXPECT_STREQ(g_apszPackPath[0], ".\\a.kpf");
    EXPECT_STREQ(g_apszPackPath[1], ".\\z.kpf");
    EXPECT_STREQ(g_apszPackPath[2], ".\\pac\\b.kpf");
    EXPECT_STREQ(g_apszPackPath[3], ".\\update2.kpf");
    std::string data;
    ASSERT_EQ(LoadFile("bg\\x.png", &data), 0);
    EXPECT_EQ(data, "new");
    FileLookup lookup;
    ASSERT_EQ(LocateFile(&lookup, "bg\\x.png", 1), SourcePack);
    EXPECT_EQ(lookup.mPackIndex, 3);
    ASSERT_EQ(LoadFile("bg\\y.png", &data), 0);
    EXPECT_EQ(data, "y");
    EXPECT_EQ(LoadFile("c.txt", &data), 1);  // "pac" inside "pac" is not searched
    EXPECT_TRUE(NothingReported());
    EXPECT_EQ(g_bDataPacked, 0);
}

TEST_F(ResourceTest, ProjectFileMarksTheDataPacked)
{
    WritePack("data.kpf", {Entry("kvbin\\kvcfg.kbn", "cfg")});
    ASSERT_EQ(RegisterPacks(), 0);
    EXPECT_EQ(g_bDataPacked, 1);
    std::string data;
    ASSERT_EQ(LoadFile("kvbin\\kvcfg.kbn", &data), 0);
    EXPECT_EQ(data, "cfg");
}

TEST_F(ResourceTest, DuplicateNamesInOrdinaryPacksFailRegistration)
{
    WritePack("a.kpf", {Entry("bg\\x.png", "a")});
    WritePack("b.kpf", {Entry("bg\\x.png", "b")});
    EXPECT_EQ(RegisterPacks(), -1);
    EXPECT_TRUE(LastReportIs(104150, "bg\\x.png"));
    EXPECT_EQ(g_bQuitRequested, 0);  // the report itself does not stop
}

TEST_F(ResourceTest, PackHeadersAreChecked)
{
    struct Case {
        const char* mTag;
        uint8_t mMagic[4];
        uint32_t mVersion;
        int32_t mResult;
        int32_t mMessage;
    };
    const Case cases[] = {
        {"good", {'K', 'P', 'F', 0}, 234, 0, 0},
        {"magic", {'K', 'P', 'G', 0}, 234, 0, 0},
        {"nozero", {'K', 'P', 'F', 'X'}, 234, 0, 0},
        {"old", {'K', 'P', 'F', 0}, 233, -1, 104120},
    };
    for (const Case& c : cases) {
        ClearPackRegistry();
        ResetReportState();
        PackWriterOptions o;
        memcpy(o.mMagic, c.mMagic, 4);
        o.mVersion = c.mVersion;
        std::string rel = std::string(c.mTag) + ".kpf";
        WritePack(rel, {Entry("a.txt", "a")}, o);
        EXPECT_EQ(AddPack(rel.c_str()), c.mResult) << c.mTag;
        EXPECT_EQ(g_nPackCount, c.mResult == 0 && c.mMagic[3] == 0 && c.mMagic[2] == 'F' ? 1 : 0) << c.mTag;
        if (c.mMessage != 0) EXPECT_TRUE(LastReportIs(c.mMessage, rel.c_str())) << c.mTag;
        else EXPECT_TRUE(NothingReported()) << c.mTag;
        std::filesystem::remove(RealPath(rel));
    }
    // A pack header cut short after its magic is not a pack of this version.
    WriteFile("short.kpf", {'K', 'P', 'F', 0, 234, 0});
    ResetReportState();
    EXPECT_EQ(AddPack("short.kpf"), -1);
    EXPECT_TRUE(LastReportIs(104120, "short.kpf"));
    EXPECT_EQ(AddPack("missing.kpf"), -2);
    EXPECT_TRUE(LastReportIs(901040, "missing.kpf"));
}

TEST_F(ResourceTest, TooManyEntriesOrPacks)
{
    // Only the header is read when a pack is added.
    std::vector<uint8_t> header = {'K', 'P', 'F', 0, 234, 0, 0, 0};
    uint8_t count[4];
    WriteLe32(count, 199990);
    header.insert(header.end(), count, count + 4);
    header.resize(32, 0);
    WriteFile("big.kpf", header);
    ASSERT_EQ(AddPack("big.kpf"), 0);
    WriteLe32(count, 10);
    std::copy(count, count + 4, header.begin() + 8);
    WriteFile("big2.kpf", header);
    EXPECT_EQ(AddPack("big2.kpf"), -1);
    EXPECT_TRUE(LastReportIs(104140, "200000"));
    EXPECT_EQ(g_nPackEntryCount, 199990);
    EXPECT_EQ(g_nPackCount, 1);

    ClearPackRegistry();
    std::filesystem::remove(RealPath("big.kpf"));
    std::filesystem::remove(RealPath("big2.kpf"));
    for (int i = 0; i < 100; ++i) {
        char rel[32];
        snprintf(rel, sizeof(rel), "p%03d.kpf", i);
        WritePack(rel, {Entry("f" + std::to_string(i), "x")});
    }
    EXPECT_EQ(RegisterPacks(), -1);
    EXPECT_TRUE(LastReportIs(104130, "100"));
    EXPECT_EQ(g_nPackCount, 99);
}

// A stored entry of 3000 bytes (blocks of 1024, 1024 and 952) with one byte
// flipped in block 1.
class DamagedEntryTest : public ResourceTest {
protected:
    void MakePack(bool repair, uint8_t method = 0)
    {
        mData = RandomBytes(3000, 5);
        PackWriterEntry e;
        e.mName = "f.bin";
        e.mData = mData;
        e.mRepair = repair;
        e.mMethod = method;
        WritePack("a.kpf", {e}, PackWriterOptions(), &mLayout);
        mPack = ReadReal("a.kpf");
    }
    void Save() { WriteFile("a.kpf", mPack); }
    int32_t Read(std::vector<uint8_t>* out)
    {
        ClearPackRegistry();
        if (RegisterPacks() != 0) return 99;
        FileLookup lookup;
        if (LocateFile(&lookup, "f.bin", 1) != SourcePack) return 98;
        int32_t r = ReadPackEntry(&lookup, "f.bin");
        if (r == 0) {
            out->assign(lookup.mpData, lookup.mpData + lookup.mSize);
            free(lookup.mpData);
        }
        return r;
    }
    std::vector<uint8_t> mData;
    std::vector<uint8_t> mPack;
    PackLayout mLayout;
};

TEST_F(DamagedEntryTest, OneDamagedBlockIsRepaired)
{
    for (size_t at : {0u, 1500u, 2999u}) {
        MakePack(true);
        mPack[mLayout.mDataOffset[0] + at] ^= 0x5A;
        Save();
        std::vector<uint8_t> out;
        ASSERT_EQ(Read(&out), 0) << at;
        EXPECT_EQ(out, mData) << at;
    }
    EXPECT_TRUE(NothingReported());
}

TEST_F(DamagedEntryTest, DamageBeyondRepair)
{
    struct Case {
        const char* mTag;
        bool mRepair;
        std::vector<size_t> mFlips;      // offsets in the stored bytes
        int64_t mTrailerPatch;           // offset in the trailer to change, -1 none
        uint32_t mPatchValue;
    };
    const Case cases[] = {
        {"no repair data", false, {1500}, -1, 0},
        {"two blocks", true, {10, 2000}, -1, 0},
        {"parity size 512", true, {1500}, 0, 512},
        {"block count 4", true, {1500}, 4, 4},
        {"block count 2", true, {1500}, 4, 2},
    };
    for (const Case& c : cases) {
        MakePack(c.mRepair);
        for (size_t at : c.mFlips) mPack[mLayout.mDataOffset[0] + at] ^= 0x5A;
        if (c.mTrailerPatch >= 0) WriteLe32(&mPack[mLayout.mTrailerPos[0] + c.mTrailerPatch], c.mPatchValue);
        Save();
        ResetReportState();
        std::vector<uint8_t> out;
        EXPECT_EQ(Read(&out), -2) << c.mTag;
        EXPECT_TRUE(LastReportIs(104100, "f.bin")) << c.mTag;
        EXPECT_NE(strstr(g_szErrorText, "a.kpf"), nullptr) << c.mTag;
    }
}

TEST_F(DamagedEntryTest, CompressedEntryRepairedAfterDataError)
{
    MakePack(true, 1);
    ASSERT_GT(mLayout.mStoredSize[0], 10u);
    mPack[mLayout.mDataOffset[0] + mLayout.mStoredSize[0] / 2] ^= 0xFF;
    Save();
    std::vector<uint8_t> out;
    ASSERT_EQ(Read(&out), 0);
    EXPECT_EQ(out, mData);
    EXPECT_TRUE(NothingReported());
}

TEST_F(DamagedEntryTest, RecordsThatDoNotFitTheirEntry)
{
    // A compressed entry whose declared size is too small: 900040.
    MakePack(false, 1);
    WriteLe32(&mPack[SizeFieldPos(mLayout, 0, 5)], 100);
    Save();
    std::vector<uint8_t> out;
    EXPECT_EQ(Read(&out), -2);
    EXPECT_TRUE(LastReportIs(900040, "f.bin"));

    // A compressed entry whose declared size is larger than its stream gives.
    MakePack(false, 1);
    WriteLe32(&mPack[SizeFieldPos(mLayout, 0, 5)], 3100);
    Save();
    ResetReportState();
    EXPECT_EQ(Read(&out), -2);
    EXPECT_TRUE(LastReportIs(104100, "f.bin"));

    // A stored entry whose two sizes differ.
    MakePack(true, 0);
    WriteLe32(&mPack[SizeFieldPos(mLayout, 0, 5)], 2000);
    Save();
    ResetReportState();
    EXPECT_EQ(Read(&out), -2);
    EXPECT_TRUE(LastReportIs(104100, "f.bin"));

    // An unknown method.
    MakePack(false, 0);
    mPack[SizeFieldPos(mLayout, 0, 5) - 1] = 7;
    Save();
    ResetReportState();
    EXPECT_EQ(Read(&out), -3);
    EXPECT_TRUE(LastReportIs(901040, "a.kpf"));

    // Without the zlib companion a compressed entry cannot be read (and
    // memory is not what is missing).
    MakePack(false, 1);
    ZUncompressFn saved = g_pfnZUncompress;
    g_pfnZUncompress = nullptr;
    ResetReportState();
    EXPECT_EQ(Read(&out), -2);
    EXPECT_TRUE(LastReportIs(104010, "f.bin"));
    g_pfnZUncompress = saved;
}

TEST_F(DamagedEntryTest, CompressedEntryThatInflatesPastItsSizeIsDamage)
{
    // Text that compresses well: a flipped bit in its stream can make it
    // inflate to more than its size (zlib's buffer error), which the check
    // value tells apart from a size declared too small.
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i % 17) + " of the damaged entry\n";
    PackWriterEntry e = Entry("f.bin", text, 1, true);
    PackLayout layout;
    WritePack("a.kpf", {e}, PackWriterOptions(), &layout);
    std::vector<uint8_t> pack = ReadReal("a.kpf");
    const uint64_t at = layout.mDataOffset[0];
    const uint32_t stored = layout.mStoredSize[0];
    std::vector<uint8_t> out(text.size());
    int64_t flipAt = -1;
    uint8_t flipBit = 0;
    for (uint32_t i = 2; i < stored && flipAt < 0; ++i) {
        for (int bit = 0; bit < 8 && flipAt < 0; ++bit) {
            pack[at + i] ^= static_cast<uint8_t>(1u << bit);
            uint32_t n = static_cast<uint32_t>(text.size());
            if (g_pfnZUncompress(out.data(), &n, &pack[at], stored) == -5) {
                flipAt = static_cast<int64_t>(at + i);
                flipBit = static_cast<uint8_t>(1u << bit);
            }
            pack[at + i] ^= static_cast<uint8_t>(1u << bit);
        }
    }
    ASSERT_GE(flipAt, 0) << "no flipped bit makes the stream overrun";
    pack[static_cast<size_t>(flipAt)] ^= flipBit;

    // With repair data the block is rebuilt and the entry reads back.
    WriteFile("a.kpf", pack);
    std::vector<uint8_t> read;
    ClearPackRegistry();
    ASSERT_EQ(RegisterPacks(), 0);
    FileLookup lookup;
    ASSERT_EQ(LocateFile(&lookup, "f.bin", 1), SourcePack);
    ASSERT_EQ(ReadPackEntry(&lookup, "f.bin"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(lookup.mpData), lookup.mSize), text);
    free(lookup.mpData);
    EXPECT_TRUE(NothingReported());

    // Without it the entry is damaged: 104100 naming the pack and the file.
    WriteLe32(&pack[layout.mTrailerPos[0]], 0);
    WriteFile("a.kpf", pack);
    ResetReportState();
    EXPECT_EQ(Read(&read), -2);
    EXPECT_TRUE(LastReportIs(104100, "f.bin"));
    EXPECT_NE(strstr(g_szErrorText, "a.kpf"), nullptr);
}

TEST_F(DamagedEntryTest, TruncatedPacks)
{
    // Cut inside the stored bytes: the entry is damaged, never half-read.
    MakePack(false, 0);
    mPack.resize(mLayout.mDataOffset[0] + 100);
    Save();
    std::vector<uint8_t> out;
    EXPECT_EQ(Read(&out), -2);
    EXPECT_TRUE(LastReportIs(104100, "f.bin"));

    // Cut inside the repair trailer: the trailer cannot be used.
    MakePack(true, 0);
    mPack[mLayout.mDataOffset[0] + 5] ^= 1;
    mPack.resize(mLayout.mTrailerPos[0] + 20);
    Save();
    ResetReportState();
    EXPECT_EQ(Read(&out), -2);
    EXPECT_TRUE(LastReportIs(104100, "f.bin"));

    // Cut inside the index: registration refuses the pack.
    MakePack(false, 0);
    mPack.resize(mLayout.mRecordPos[0] + 10);
    Save();
    ClearPackRegistry();
    ResetReportState();
    EXPECT_EQ(RegisterPacks(), -1);
    EXPECT_TRUE(LastReportIs(104120, "a.kpf"));
}

TEST_F(ResourceTest, LooseFilesReadWhole)
{
    WriteFile("empty.dat", {});
    FileLookup lookup;
    ASSERT_EQ(LocateFile(&lookup, "empty.dat", 0), SourceLoose);
    ASSERT_EQ(ReadLooseFile(&lookup, "empty.dat"), 0);
    EXPECT_EQ(lookup.mSize, 0u);
    EXPECT_NE(lookup.mpData, nullptr);
    free(lookup.mpData);
    EXPECT_EQ(ReadLooseFile(&lookup, "missing.dat"), -3);
    EXPECT_TRUE(LastReportIs(104010, "missing.dat"));
}

}  // namespace
