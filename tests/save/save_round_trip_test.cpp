// Records saved and loaded back, through a file and through a memory slot:
// whole variables, scalars, elements, groups and the packed slots; the
// loader's refusals of records that do not fit their target.
#include "save/save_game.h"

namespace {

const char kDecls[] =
    "int ia[10] = 0\nint ib[10] = 0\nreal ra[2, 3] = 0\nreal rb[2, 3] = 0\n"
    "string sa[4] = \"\"\nstring sb[4] = \"old\"\n"
    "int si = 0\nint ti = 0\nreal sr = 0\nreal tr = 0\nstring ss = \"\"\nstring ts = \"\"\n"
    "real re[6] = 0\nreal rf[8] = 0\nstring se[3] = \"\"\nstring sf[3] = \"\"\n"
    "int big[11] = 0\n";
// Ids of kDecls in declaration order.
enum : int32_t { kIa = 1000, kIb, kRa, kRb, kSa, kSb, kSi, kTi, kSr, kTr, kSs, kTs, kRe, kRf, kSe, kSf, kBig };

const char kSaveAll[] =
    "    ia[0] = -5\n    ia[9] = 1234567890123\n    ra[1, 2] = 2.5\n    ra[0, 0] = -0.125\n"
    "    si = 42\n    sr = 1.5\n    ss = \"表示\"\n    re[3] = 7.75\n    se[1] = \"あい\"\n"
    "    save_data dno = 1, var = ia[]\n    save_data dno = 2, var = ra[]\n    save_data dno = 3, var = sa[]\n"
    "    save_data dno = 4, var = si[]\n    save_data dno = 5, var = sr\n    save_data dno = 6, var = ss[]\n"
    "    save_data dno = 7, var = re[3]\n    save_data dno = 8, var = se[1]\n";

std::string LoadAll(const std::string& from)
{
    return "    load " + from + ", dno = 1, var = ib[]\n    load " + from + ", dno = 2, var = rb[]\n" +
           "    load " + from + ", dno = 3, var = sb[]\n    load " + from + ", dno = 4, var = ti[]\n" +
           "    load " + from + ", dno = 5, var = tr\n    load " + from + ", dno = 6, var = ts[]\n" +
           "    load " + from + ", dno = 7, var = rf[5]\n    load " + from + ", dno = 8, var = sf[2]\n";
}

struct Road {
    const char* mWrite;   // the save command's target
    const char* mFrom;    // the load command's source
};
const Road kRoads[] = {{"file = \"rt\"", "file = \"rt\""}, {"slot = 3", "slot = 3"}};

TEST_F(SaveGame, EveryKindOfVariableComesBack)
{
    const std::string longText(4096, 'L');
    for (const Road& road : kRoads) {
        TearDown();
        SetUp();
        ASSERT_TRUE(Start(kDecls, std::string(kSaveAll) + "    save_data " + road.mWrite + "\n" + LoadAll(road.mFrom)));
        // Texts of two bytes, none and 4,096 bytes (longer than a script's literal).
        ASSERT_EQ(SetVarString(kSa, 0, Sj("漢字").c_str()), 0);
        ASSERT_EQ(SetVarStringBytesChecked(kSa, 2, longText.data(), longText.size()), 0);
        ASSERT_EQ(SetVarString(kSa, 3, "x"), 0);
        ASSERT_GT(RunFrames(5), 0);
        EXPECT_EQ(Report(), "") << road.mWrite;
        EXPECT_EQ(AllBoxes(), "") << road.mWrite;
        for (int64_t i = 0; i < 10; ++i) EXPECT_EQ(Int(kIb, i), Int(kIa, i)) << road.mWrite << " " << i;
        EXPECT_EQ(Int(kIb, 9), 1234567890123);
        for (int64_t i = 0; i < 6; ++i) EXPECT_EQ(Real(kRb, i), Real(kRa, i)) << road.mWrite << " " << i;
        EXPECT_EQ(Real(kRb, 5), 2.5);
        EXPECT_EQ(Str(kSb, 0), Sj("漢字"));
        EXPECT_EQ(Str(kSb, 1), "");
        EXPECT_EQ(Str(kSb, 2), longText);
        EXPECT_EQ(Str(kSb, 3), "x");
        EXPECT_EQ(Int(kTi), 42);
        EXPECT_EQ(Real(kTr), 1.5);
        EXPECT_EQ(Str(kTs), Sj("表示"));
        for (int64_t i = 0; i < 8; ++i) EXPECT_EQ(Real(kRf, i), i == 5 ? 7.75 : 0.0) << road.mWrite << " " << i;
        EXPECT_EQ(Str(kSf, 2), Sj("あい"));
        EXPECT_EQ(Str(kSf, 1), "");
    }
}

TEST_F(SaveGame, RecordsThatDoNotFitTheirTargetAreRefused)
{
    struct Case {
        const char* mLoad;
        int32_t mReport;
    };
    const Case cases[] = {
        {"dno = 1, var = big[]", 108090},   // int[10] into int[11]
        {"dno = 1, var = ib[4]", 108080},   // a whole array into one element
        {"dno = 4, var = ib[]", 108080},    // a scalar into an array
        {"dno = 7, var = rf[]", 108080},    // an element into a whole array
        {"dno = 1, var = rb[]", 102120},    // integers into reals
        {"dno = 40, var = ib[]", 102110},   // no such record
    };
    for (const Road& road : kRoads) {
        for (const Case& c : cases) {
            TearDown();
            SetUp();
            const std::string load = std::string("    load ") + road.mFrom + ", " + c.mLoad + "\n";
            ASSERT_GT(Play(kDecls, std::string(kSaveAll) + "    save_data " + road.mWrite + "\n" + load), 0);
            EXPECT_TRUE(Reported(c.mReport)) << road.mWrite << " " << c.mLoad << ": " << Report();
            for (int64_t i = 0; i < 10; ++i) EXPECT_EQ(Int(kIb, i), 0) << c.mLoad;
            for (int64_t i = 0; i < 11; ++i) EXPECT_EQ(Int(kBig, i), 0) << c.mLoad;
            EXPECT_EQ(Real(kRb, 5), 0.0) << c.mLoad;
        }
    }
    EXPECT_NE(Report().find("#102110|load|dno|"), std::string::npos) << Report();
}

TEST_F(SaveGame, GroupLoadRestoresEveryVariableAndEndsTheTurn)
{
    const char* decls = "int g1 = 1 group 3\nint g2[3] = 2 group 3\nint other = 5 group 1\n"
                        "int before = 0\nint after = 0\n";
    for (const Road& road : kRoads) {
        TearDown();
        SetUp();
        ASSERT_GT(Play(decls, std::string("    g2[1] = 20\n    save_data dno = 12, int_group3 = 1\n") +
                                  "    save_data " + road.mWrite + "\n" +
                                  "    g1 = 0\n    g2[] = 0\n    other = 0\n" +
                                  "    before = sys_frame_count\n" + "    load " + road.mFrom + ", dno = 12\n" +
                                  "    after = sys_frame_count\n"),
                  0);
        EXPECT_EQ(Report(), "") << road.mWrite;
        EXPECT_EQ(Int(1000), 1);
        EXPECT_EQ(Int(1001, 0), 2);
        EXPECT_EQ(Int(1001, 1), 20);
        EXPECT_EQ(Int(1002), 0);   // another group
        EXPECT_EQ(Int(1004), Int(1003) + 1) << road.mWrite;
    }
}

TEST_F(SaveGame, PackedSlotsTravelThroughAFile)
{
    ASSERT_GT(Play("int a = 1\nint b = 0\n",
                   "    save_data dno = 3, var = a\n    save_data slot = 2\n"
                   "    a = 2\n    save_data dno = 3, var = a\n    save_data slot = 499\n"
                   "    save_data slot = 99999\n    save_data file = \"slots\"\n"
                   // The slots change after the pack ...
                   "    a = 9\n    save_data dno = 3, var = a\n    save_data slot = 2\n    save_data slot = 7\n"
                   // ... and come back from the file.
                   "    load file = \"slots\", dno = 1024\n"
                   "    load slot = 2, dno = 3, var = b\n"),
              0);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Int(1001), 1);
    const auto slot499 = Records(SlotImage(499));
    ASSERT_EQ(slot499.count(3), 1u);
    EXPECT_EQ(slot499.at(3).mPayload, IntPayload({}, {2}));
    // Slot 7 was empty when packed: it is empty again, its buffer kept.
    EXPECT_EQ(g_anMemSlotSize[7], 0);
    EXPECT_NE(g_apMemSlot[7], nullptr);
    EXPECT_EQ(g_anMemSlotCapacity[2], g_anMemSlotSize[2]);
    // The record of DNO 1024 holds every slot: raw size, stored size, bytes.
    const auto recs = Records(ReadSave("slots.sd"));
    const SaveRecord& r = recs.at(1024);
    EXPECT_EQ(r.mKind, kRecordVariable);
    EXPECT_EQ(r.mId, 0);
    uint32_t rawSum = 0;
    size_t p = 0;
    for (int32_t s = 0; s < 500; ++s) {
        ASSERT_LE(p + 8, r.mPayload.size());
        const uint32_t raw = ReadLe32(&r.mPayload[p]), stored = ReadLe32(&r.mPayload[p + 4]);
        EXPECT_EQ(raw != 0, s == 2 || s == 499) << s;
        rawSum += raw + 8;
        p += 8 + stored;
    }
    EXPECT_EQ(p, r.mPayload.size());
    EXPECT_EQ(r.mRaw, rawSum);
}

TEST_F(SaveGame, FreeCommandAndPendingBlocks)
{
    // 87 with nothing pending; a DNO built again after a save and after 87;
    // a DNO built twice is refused; a slot never written reads as empty.
    ASSERT_GT(Play("int a = 1\nint b = 0\n",
                   "    free_data_blocks\n"
                   "    save_data dno = 1, var = a\n    save_data file = \"f\"\n"
                   "    save_data dno = 1, var = a\n    free_data_blocks\n"
                   "    save_data dno = 1, var = a\n    check_args88\n"
                   "    load slot = 9, dno = 1, var = b\n"),
              0);
    EXPECT_TRUE(Reported(108030)) << Report();
    EXPECT_GT(g_anDataBlockSize[0], 0);
    EXPECT_EQ(g_apMemSlot[9], nullptr);
    EXPECT_EQ(g_anMemSlotCapacity[9], 0);
    NextRun();
    ASSERT_GT(Play("int a = 1\n", "    save_data dno = 1, var = a\n"), 0);
    EXPECT_NE(Report().find("#102170|save_data|dno|1|"), std::string::npos) << Report();
}

TEST_F(SaveGame, SlotAndDnoOutsideTheirTablesAreRefused)
{
    const char* cases[] = {
        "save_data slot = 500",      "save_data slot = -1", "load slot = 500, dno = 1, var = a",
        "load slot = 99999, dno = 1, var = a",
    };
    for (const char* c : cases) {
        TearDown();
        SetUp();
        ASSERT_GT(Play("int a = 1\n", std::string("    ") + c + "\n"), 0);
        EXPECT_TRUE(Reported(101000)) << c << ": " << Report();
        EXPECT_NE(Report().find("|0|499"), std::string::npos) << c << ": " << Report();
    }
}

}  // namespace
