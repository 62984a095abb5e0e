// The byte layout of ".sd" files and slot images as the save command writes
// them: record order, offsets, the directory, record heads and payloads
// (compared after decompression).
#include "save/save_game.h"

namespace {

uint32_t U32(const SaveBytes& f, size_t at) { return ReadLe32(&f[at]); }
uint32_t DirEntry(const SaveBytes& f, uint32_t dno) { return U32(f, 12 + 4 * dno); }
SaveBytes Slice(const SaveBytes& f, size_t at, size_t n) { return SaveBytes(f.begin() + at, f.begin() + at + n); }

TEST_F(SaveGame, NewFileHoldsRecordsInDnoOrder)
{
    ASSERT_GT(Play("int a = 7\nint b[3] = 2\n",
                   "    save_data dno = 5, var = a[]\n"
                   "    save_data dno = 3, var = b[]\n"
                   "    save_data file = \"lay\"\n"),
              0);
    EXPECT_EQ(Report(), "");
    const SaveBytes f = ReadSave("lay.sd");
    ASSERT_GE(f.size(), 4112u);
    EXPECT_EQ(Slice(f, 0, 4), SaveBytes({'K', 'V', 'S', 'D'}));
    EXPECT_EQ(U32(f, 4), 480u);
    EXPECT_EQ(U32(f, 8), 2u);
    EXPECT_EQ(U32(f, 12), 1024u);
    auto recs = Records(f);
    ASSERT_EQ(recs.size(), 2u);
    const uint32_t size3 = 12 + recs[3].mStored;
    EXPECT_EQ(DirEntry(f, 3), 4112u);
    EXPECT_EQ(DirEntry(f, 5), 4112u + 4 + size3);
    EXPECT_EQ(f.size(), DirEntry(f, 5) + 16 + recs[5].mStored);
    for (uint32_t dno : {3u, 5u}) {
        EXPECT_EQ(recs[dno].mDno, dno);
        EXPECT_EQ(recs[dno].mKind, kRecordVariable);
        EXPECT_EQ(f[recs[dno].mOffset + 5], 1);
        EXPECT_EQ(recs[dno].mRaw, recs[dno].mPayload.size());
    }
    EXPECT_EQ(recs[3].mId, 1001);
    EXPECT_EQ(recs[3].mPayload, IntPayload({3}, {2, 2, 2}));
    // A scalar saved whole has no dimensions.
    EXPECT_EQ(recs[5].mPayload, IntPayload({}, {7}));
    // The blocks are gone once written.
    for (int32_t b = 0; b < kDataBlockCount; ++b) EXPECT_EQ(g_anDataBlockSize[b], 0) << b;
}

TEST_F(SaveGame, ElementsAndStringsHaveTheirPayloads)
{
    ASSERT_GT(Play("real r[5] = 0.5\nstring s[2] = \"\"\n",
                   "    r[3] = 2.25\n"
                   "    s[1] = \"表示x\"\n"
                   "    save_data dno = 1, var = r[3]\n"
                   "    save_data dno = 2, var = s[1]\n"
                   "    save_data dno = 3, var = s[]\n"
                   "    save_data file = \"el\"\n"),
              0);
    EXPECT_EQ(Report(), "");
    auto recs = Records(ReadSave("el.sd"));
    const std::string text = Sj("表示x");
    EXPECT_EQ(recs[1].mPayload, RealPayload({}, {2.25}));
    EXPECT_EQ(recs[2].mPayload, StringPayload({}, {text}));
    EXPECT_EQ(recs[3].mPayload, StringPayload({2}, {"", text}));
}

TEST_F(SaveGame, AppendGivesEachNewRecordItsOwnOffset)
{
    ASSERT_GT(Play("int a = 1\n", "    save_data file = \"app\", dno = 1, var = a[]\n"), 0);
    const SaveBytes before = ReadSave("app.sd");
    NextRun();
    ASSERT_GT(Play("int a = 2\nstring s = \"xyz\"\n",
                   "    save_data dno = 4, var = s[]\n"
                   "    save_data dno = 2, var = a[]\n"
                   "    save_data file = \"app\"\n"),
              0);
    EXPECT_EQ(Report(), "");
    const SaveBytes f = ReadSave("app.sd");
    ASSERT_GT(f.size(), before.size());
    EXPECT_EQ(U32(f, 8), 3u);
    EXPECT_EQ(Slice(f, 4112, before.size() - 4112), Slice(before, 4112, before.size() - 4112));
    auto recs = Records(f);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(DirEntry(f, 1), 4112u);
    EXPECT_EQ(DirEntry(f, 2), before.size());
    EXPECT_EQ(DirEntry(f, 4), before.size() + 16 + recs[2].mStored);
    for (auto& [dno, r] : recs) EXPECT_EQ(r.mDno, dno);
    EXPECT_EQ(recs[1].mPayload, IntPayload({}, {1}));
    EXPECT_EQ(recs[2].mPayload, IntPayload({}, {2}));
    EXPECT_EQ(recs[4].mPayload, StringPayload({}, {"xyz"}));
}

TEST_F(SaveGame, RewriteReplacesInPlaceAndMovesTheRecordsBehind)
{
    ASSERT_GT(Play("int a = 1\nint b = 3\nstring s = \"five\"\n",
                   "    save_data dno = 1, var = a[]\n"
                   "    save_data dno = 5, var = s[]\n"
                   "    save_data dno = 3, var = b[]\n"
                   "    save_data file = \"rw\"\n"),
              0);
    const SaveBytes before = ReadSave("rw.sd");
    auto old = Records(before);
    NextRun();
    ASSERT_GT(Play("int big[100] = 9\nint a = 4\n",
                   "    save_data dno = 7, var = a[]\n"
                   "    save_data dno = 3, var = big[]\n"
                   "    save_data file = \"rw\"\n"),
              0);
    EXPECT_EQ(Report(), "");
    const SaveBytes f = ReadSave("rw.sd");
    auto recs = Records(f);
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(U32(f, 8), 4u);
    // The old order (1, 5, 3 as written in DNO order: 1, 3, 5), the new record last.
    EXPECT_EQ(DirEntry(f, 1), 4112u);
    EXPECT_EQ(DirEntry(f, 3), DirEntry(before, 3));
    EXPECT_EQ(DirEntry(f, 5), DirEntry(f, 3) + 16 + recs[3].mStored);
    EXPECT_EQ(DirEntry(f, 7), DirEntry(f, 5) + 16 + recs[5].mStored);
    EXPECT_EQ(f.size(), DirEntry(f, 7) + 16 + recs[7].mStored);
    EXPECT_GT(recs[3].mStored, old[3].mStored);
    EXPECT_EQ(Slice(f, DirEntry(f, 1), 16 + old[1].mStored), Slice(before, DirEntry(before, 1), 16 + old[1].mStored));
    EXPECT_EQ(Slice(f, DirEntry(f, 5), 16 + old[5].mStored), Slice(before, DirEntry(before, 5), 16 + old[5].mStored));
    EXPECT_EQ(recs[3].mPayload, IntPayload({100}, std::vector<int64_t>(100, 9)));
    EXPECT_EQ(recs[7].mPayload, IntPayload({}, {4}));
}

TEST_F(SaveGame, SlotImagesHoldDnoOneTo1022)
{
    ASSERT_GT(Play("int a = 5\n", "    save_data slot = 4\n"), 0);
    EXPECT_EQ(Report(), "");
    SaveBytes empty = SlotImage(4);
    ASSERT_EQ(empty.size(), 4112u);
    EXPECT_EQ(g_anMemSlotCapacity[4], 51200);
    EXPECT_EQ(U32(empty, 0), kSaveMagic);
    EXPECT_EQ(U32(empty, 4), 480u);
    EXPECT_EQ(U32(empty, 8), 0u);
    EXPECT_EQ(U32(empty, 12), 1024u);
    EXPECT_EQ(SaveBytes(empty.begin() + 16, empty.end()), SaveBytes(4096, 0));

    NextRun();
    ASSERT_GT(Play("int a = 5\n",
                   "    save_data dno = 1023, var = a[]\n"
                   "    save_data dno = 2, var = a[]\n"
                   "    save_data slot = 99999\n"
                   "    save_data slot = 4\n"),
              0);
    EXPECT_EQ(Report(), "");
    const SaveBytes image = SlotImage(4);
    auto recs = Records(image);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(DirEntry(image, 2), 4112u);
    EXPECT_EQ(U32(image, 8), 1u);
    EXPECT_EQ(recs[2].mPayload, IntPayload({}, {5}));
    EXPECT_EQ(g_anMemSlotCapacity[4], 51200);
    for (int32_t b = 0; b < kDataBlockCount; ++b) EXPECT_EQ(g_anDataBlockSize[b], 0) << b;
}

TEST_F(SaveGame, GroupRecordsTakeTheHighestGroupAndType)
{
    ASSERT_GT(Play("int i1 = 1 group 1\nreal r2 = 2.5 group 2\nreal r2b[2] = 0.25 group 2\nreal r3 = 3.5 group 3\n"
                   "string s1 = \"s\" group 1\n",
                   "    save_data dno = 8, int_group1 = 1, real_group2 = 1\n"
                   "    save_data dno = 9, string_group2 = 1\n"
                   "    save_data file = \"grp\"\n"),
              0);
    EXPECT_EQ(Report(), "");
    auto recs = Records(ReadSave("grp.sd"));
    // Group 2 of reals: the two real variables of group 2, in id order.
    const SaveRecord& g = recs[8];
    EXPECT_EQ(g.mKind, kRecordGroup);
    EXPECT_EQ(g.mId, 0);
    EXPECT_EQ(g.mStored, g.mPayload.size());
    std::vector<uint16_t> ids;
    uint32_t rawSum = 0;
    std::vector<SaveBytes> payloads;
    for (size_t p = 0; p + 12 <= g.mPayload.size();) {
        const uint8_t* h = &g.mPayload[p];
        EXPECT_EQ(h[0], kRecordVariable);
        EXPECT_EQ(h[1], 1);
        ids.push_back(ReadLe16(h + 2));
        const uint32_t stored = ReadLe32(h + 4), raw = ReadLe32(h + 8);
        rawSum += raw + 12;
        payloads.push_back(Decompress(kMethodSnappy, h + 12, stored, raw));
        p += 12 + stored;
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{1001, 1002}));
    EXPECT_EQ(g.mRaw, rawSum);
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], RealPayload({}, {2.5}));
    EXPECT_EQ(payloads[1], RealPayload({2}, {0.25, 0.25}));
    // No string of group 2: an empty group.
    EXPECT_EQ(recs[9].mKind, kRecordGroup);
    EXPECT_EQ(recs[9].mStored, 0u);
    EXPECT_EQ(recs[9].mRaw, 0u);
}

TEST_F(SaveGame, FileNamesAreCheckedLowerCasedAndGetTheirExtension)
{
    struct Case {
        const char* mName;       // as the script gives it (UTF-8)
        int32_t mReport;         // 0: saved
        const char* mFile;       // the file written (UTF-8)
    };
    const Case cases[] = {
        {"Foo/Bar", 102150, nullptr},
        {"a\\\\b", 102150, nullptr},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 102160, nullptr},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.sd"},
        {"ABC", 0, "abc.sd"},
        {"x.SD", 0, "x.sd"},
        {"表", 0, "表.sd"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ASSERT_GT(Play("int a = 1\n", std::string("    save_data file = \"") + c.mName + "\", dno = 1, var = a\n"), 0);
        if (c.mReport) {
            EXPECT_TRUE(Reported(c.mReport)) << c.mName << ": " << Report();
            EXPECT_FALSE(std::filesystem::exists(SavePath(""))) << c.mName;
            continue;
        }
        EXPECT_EQ(Report(), "") << c.mName;
        std::vector<std::string> files;
        for (auto& e : std::filesystem::directory_iterator(SavePath(""))) files.push_back(e.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{c.mFile}) << c.mName;
    }
    TearDown();
    SetUp();
    ASSERT_GT(Play("int a = 1\n", "    save_data file = \"Foo/Bar\", dno = 1, var = a\n"), 0);
    EXPECT_NE(Report().find("#102150|save_data|foo\\bar|"), std::string::npos) << Report();
}

}  // namespace
