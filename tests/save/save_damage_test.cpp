// Damaged and hostile saves: one patched range per case, loaded from a file
// and from a slot image. Each gives its message or box and changes no
// variable or slot; a rewrite over a damaged file leaves it as it was.
#include <functional>

#include "save/save_game.h"
#include "support/own_files.h"

namespace {

const char kDecls[] =
    "int ia[4] = 3\nstring sa[2] = \"s\"\nreal ra[4] = 0.5\nint g1 = 7 group 2\nint g2[2] = 8 group 2\n"
    "string se[2] = \"e\"\n"
    "int ib[4] = 0\nstring sb[2] = \"old\"\nreal rb[4] = 0\nint g3 = 0 group 4\n";
enum : int32_t { kIa = 1000, kSa, kRa, kG1, kG2, kSe, kIb, kSb, kRb };

const char kWriteBase[] =
    "    sa[1] = \"ab\"\n"
    "    save_data dno = 1, var = ia[]\n    save_data dno = 2, var = sa[]\n    save_data dno = 3, var = ra[2]\n"
    "    save_data dno = 4, int_group2 = 1\n    save_data dno = 6, var = se[1]\n"
    "    save_data file = \"base\"\n";

// The targets as the declarations leave them, and the group variables as saved.
void ExpectUntouched(const std::string& what)
{
    for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(GetVarInt(kIb, i), 0) << what;
    for (int64_t i = 0; i < 2; ++i) EXPECT_STREQ(GetVarString(kSb, i), "old") << what;
    for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(GetVarReal(kRb, i), 0.0) << what;
    EXPECT_EQ(GetVarInt(kG1, 0), 0) << what;
    EXPECT_EQ(GetVarInt(kG2, 0), 0) << what;
}

using Patch = std::function<void(SaveBytes&)>;

uint32_t Dir(const SaveBytes& f, uint32_t dno) { return ReadLe32(&f[12 + 4 * dno]); }
void SetDir(SaveBytes& f, uint32_t dno, uint32_t v) { WriteLe32(&f[12 + 4 * dno], v); }
// Fields of a record's head (after its DNO word).
void SetStored(SaveBytes& f, uint32_t dno, uint32_t v) { WriteLe32(&f[Dir(f, dno) + 8], v); }
void SetRaw(SaveBytes& f, uint32_t dno, uint32_t v) { WriteLe32(&f[Dir(f, dno) + 12], v); }
uint32_t Raw(const SaveBytes& f, uint32_t dno) { return ReadLe32(&f[Dir(f, dno) + 12]); }

struct Case {
    const char* mWhat;
    Patch mPatch;
    const char* mLoad;        // the load parameters besides the source
    int32_t mReport;          // a numbered message, or 0
    const char* mBox;         // the start of a box text (UTF-8), or null
};

const char kInvalid[] = "※不正セーブファイルの可能性※";

std::vector<Case> Cases()
{
    std::vector<Case> c;
    c.push_back({"empty", [](SaveBytes& f) { f.clear(); }, "dno = 1, var = ib[]", 108030, nullptr});
    c.push_back({"3 bytes", [](SaveBytes& f) { f.resize(3); }, "dno = 1, var = ib[]", 108030, nullptr});
    c.push_back({"6 bytes", [](SaveBytes& f) { f.resize(6); }, "dno = 1, var = ib[]", 108040, nullptr});
    c.push_back({"header cut", [](SaveBytes& f) { f.resize(4111); }, "dno = 1, var = ib[]", 0, kInvalid});
    c.push_back({"magic", [](SaveBytes& f) { f[3] = 'X'; }, "dno = 1, var = ib[]", 108030, nullptr});
    c.push_back({"version", [](SaveBytes& f) { WriteLe32(&f[4], 481); }, "dno = 1, var = ib[]", 108040, nullptr});
    c.push_back({"entry in the header", [](SaveBytes& f) { SetDir(f, 1, 16); }, "dno = 1, var = ib[]", 0, kInvalid});
    c.push_back({"entry past the end", [](SaveBytes& f) { SetDir(f, 1, static_cast<uint32_t>(f.size())); },
                 "dno = 1, var = ib[]", 0, kInvalid});
    c.push_back({"head past the end", [](SaveBytes& f) { SetDir(f, 1, static_cast<uint32_t>(f.size() - 10)); },
                 "dno = 1, var = ib[]", 0, kInvalid});
    c.push_back({"entry 2^32 - 1", [](SaveBytes& f) { SetDir(f, 1, 0xFFFFFFFFu); }, "dno = 1, var = ib[]", 0,
                 kInvalid});
    c.push_back({"stored past the end", [](SaveBytes& f) { SetStored(f, 6, 1000); }, "dno = 6, var = sb[0]", 0,
                 kInvalid});
    c.push_back({"raw 2^32 - 1", [](SaveBytes& f) { SetRaw(f, 1, 0xFFFFFFFFu); }, "dno = 1, var = ib[]", 0, kInvalid});
    c.push_back({"garbage Snappy",
                 [](SaveBytes& f) {
                     const uint32_t at = Dir(f, 1) + 16;
                     for (uint32_t i = 0; i < ReadLe32(&f[Dir(f, 1) + 8]); ++i) f[at + i] = 0xFF;
                 },
                 "dno = 1, var = ib[]", 0, "Snp Uncompress Error."});
    c.push_back({"short output", [](SaveBytes& f) { SetRaw(f, 1, Raw(f, 1) + 1); }, "dno = 1, var = ib[]", 0,
                 "Snp Uncompress Error."});
    c.push_back({"long output", [](SaveBytes& f) { SetRaw(f, 1, Raw(f, 1) - 1); }, "dno = 1, var = ib[]", 0,
                 "Snp Uncompress Error."});
    c.push_back({"record kind 3", [](SaveBytes& f) { f[Dir(f, 1) + 4] = 3; }, "dno = 1, var = ib[]", 0, kInvalid});
    // Payloads (recompressed as the writer would).
    auto payload = [](uint32_t dno, SaveBytes raw) {
        return [dno, raw](SaveBytes& f) { ReplacePayload(f, dno, raw); };
    };
    auto typed = [](uint32_t type) {
        SaveBytes b = IntPayload({4}, {1, 2, 3, 4});
        WriteLe32(&b[0], type);
        return b;
    };
    c.push_back({"type 0", payload(1, typed(0)), "dno = 1, var = ib[]", 900000, nullptr});
    c.push_back({"type 4", payload(1, typed(4)), "dno = 1, var = ib[]", 900000, nullptr});
    c.push_back({"type of another variable", payload(1, typed(2)), "dno = 1, var = ib[]", 102120, nullptr});
    {
        SaveBytes b;
        Put32(b, 1);
        Put32(b, 9);
        for (int i = 0; i < 9; ++i) Put32(b, 1);
        Put32(b, 8);
        Put64(b, 1);
        c.push_back({"9 dimensions", payload(1, b), "dno = 1, var = ib[]", 900000, nullptr});
    }
    {
        SaveBytes b = IntPayload({4}, {1, 2, 3, 4});
        WriteLe32(&b[12], 40000001);
        c.push_back({"40,000,001 data bytes", payload(1, b), "dno = 1, var = ib[]", 108070, nullptr});
    }
    c.push_back({"data larger than the variable", payload(1, IntPayload({4}, {1, 2, 3, 4, 5})),
                 "dno = 1, var = ib[]", 0, kInvalid});
    c.push_back({"data smaller than the variable", payload(1, IntPayload({4}, {1, 2, 3})),
                 "dno = 1, var = ib[]", 0, kInvalid});
    c.push_back({"data bytes past the payload",
                 [](SaveBytes& f) {
                     SaveBytes b = IntPayload({4}, {1, 2, 3, 4});
                     WriteLe32(&b[12], 40);
                     ReplacePayload(f, 1, b);
                 },
                 "dno = 1, var = ib[]", 0, kInvalid});
    c.push_back({"element of 16 bytes", payload(3, RealPayload({}, {1.0, 2.0})), "dno = 3, var = rb[1]", 0,
                 kInvalid});
    c.push_back({"a text of 4,097 bytes", payload(2, StringPayload({2}, {"ok", std::string(4097, 'x')})),
                 "dno = 2, var = sb[]", 0, kInvalid});
    {
        SaveBytes b = StringPayload({2}, {"ok", "abc"});
        WriteLe32(&b[b.size() - 7], 50);   // the second text's length
        c.push_back({"a text past the data", payload(2, b), "dno = 2, var = sb[]", 0, kInvalid});
    }
    c.push_back({"fewer texts than elements", payload(2, StringPayload({2}, {"ok"})),
                 "dno = 2, var = sb[]", 0, kInvalid});
    c.push_back({"group item past the end",
                 [](SaveBytes& f) {
                     // The second item's stored size runs past the record.
                     const uint32_t rec = Dir(f, 4) + 16;
                     const uint32_t first = ReadLe32(&f[rec + 4]);
                     WriteLe32(&f[rec + 12 + first + 4], 5000);
                 },
                 "dno = 4", 0, kInvalid});
    c.push_back({"group head cut",
                 [](SaveBytes& f) {
                     SaveBytes items(&f[Dir(f, 4) + 16], &f[Dir(f, 4) + 16] + ReadLe32(&f[Dir(f, 4) + 8]));
                     items.resize(items.size() + 5, 0);   // five bytes of a head
                     ReplaceStored(f, 4, items, 0);
                 },
                 "dno = 4", 0, kInvalid});
    c.push_back({"group item raw 2^32 - 1",
                 [](SaveBytes& f) { WriteLe32(&f[Dir(f, 4) + 16 + 8], 0xFFFFFFFFu); }, "dno = 4", 0, kInvalid});
    return c;
}

TEST_F(SaveGame, DamagedSavesFailCleanly)
{
    ASSERT_GT(Play(kDecls, kWriteBase), 0);
    ASSERT_EQ(Report(), "");
    const SaveBytes base = ReadSave("base.sd");
    ASSERT_EQ(Records(base).size(), 5u);
    for (const Case& c : Cases()) {
        SaveBytes f = base;
        c.mPatch(f);
        for (int32_t road = 0; road < 2; ++road) {
            const std::string what = std::string(c.mWhat) + (road ? " (slot)" : " (file)");
            NextRun();
            WriteSave("bad.sd", f);
            // The slot road reads the same bytes as a slot image.
            ReleaseMemorySlots();
            if (road == 1 && !f.empty()) {
                g_apMemSlot[5] = static_cast<uint8_t*>(std::malloc(f.size()));
                std::memcpy(g_apMemSlot[5], f.data(), f.size());
                g_anMemSlotCapacity[5] = g_anMemSlotSize[5] = static_cast<int32_t>(f.size());
            }
            const std::string from = road ? "slot = 5" : "file = \"bad\"";
            ASSERT_GT(Play(kDecls, "    g1 = 0\n    g2[] = 0\n    load " + from + ", " + c.mLoad + "\n"), 0) << what;
            if (c.mReport) {
                EXPECT_TRUE(Reported(c.mReport)) << what << ": " << Report() << AllBoxes();
            } else {
                EXPECT_EQ(Report(), "") << what;
            }
            if (c.mBox) {
                EXPECT_TRUE(BoxShown(c.mBox)) << what << ": " << AllBoxes();
            } else {
                EXPECT_EQ(AllBoxes(), "") << what;
            }
            ExpectUntouched(what);
            EXPECT_TRUE(g_bQuitRequested) << what;   // a failed load stops the game
            if (road == 1) {
                EXPECT_EQ(SlotImage(5), f) << what;
            } else if (c.mBox == kInvalid) {
                // The warning names its source.
                EXPECT_NE(AllBoxes().find("[save\\bad.sd]"), std::string::npos) << what << ": " << AllBoxes();
            }
        }
    }
}

TEST_F(SaveGame, BrokenSlotBlockChangesNoSlot)
{
    ASSERT_GT(Play("int a = 4\n", "    save_data dno = 1, var = a\n    save_data slot = 0\n"
                                  "    save_data dno = 1, var = a\n    save_data slot = 3\n"
                                  "    save_data slot = 99999\n    save_data file = \"packed\"\n"),
              0);
    const SaveBytes base = ReadSave("packed.sd");
    const SaveBytes slot0 = SlotImage(0);
    struct SlotCase {
        const char* mWhat;
        Patch mPatch;
        const char* mBox;
    };
    const SlotCase cases[] = {
        {"garbage zlib in slot 3",
         [](SaveBytes& f) {
             // Slot 0's entry, then slot 1 and 2 (empty), then slot 3's bytes.
             const uint32_t at = Dir(f, 1024) + 16;
             const uint32_t stored0 = ReadLe32(&f[at + 4]);
             const uint32_t slot3 = at + 8 + stored0 + 16;
             for (uint32_t i = 0; i < ReadLe32(&f[slot3 + 4]); ++i) f[slot3 + 8 + i] ^= 0x5A;
         },
         "Load Error."},
        {"slot raw 2^31", [](SaveBytes& f) { WriteLe32(&f[Dir(f, 1024) + 16], 0x80000000u); }, kInvalid},
        {"slot bytes past the block", [](SaveBytes& f) { WriteLe32(&f[Dir(f, 1024) + 20], 0x7FFFFFFFu); }, kInvalid},
        {"block cut", [](SaveBytes& f) { SetStored(f, 1024, 100); }, kInvalid},
        {"block past the end", [](SaveBytes& f) { SetStored(f, 1024, 0x7FFFFFFFu); }, kInvalid},
    };
    for (const SlotCase& c : cases) {
        NextRun();
        SaveBytes f = base;
        c.mPatch(f);
        WriteSave("bad.sd", f);
        ASSERT_GT(Play("int a = 0\n", "    save_data slot = 7\n    load file = \"bad\", dno = 1024\n"), 0);
        EXPECT_TRUE(BoxShown(c.mBox)) << c.mWhat << ": " << AllBoxes();
        EXPECT_EQ(SlotImage(0), slot0) << c.mWhat;
        EXPECT_EQ(g_anMemSlotSize[3], g_anMemSlotSize[0]) << c.mWhat;
        EXPECT_EQ(g_anMemSlotSize[7], 4112) << c.mWhat;
    }
}

TEST_F(SaveGame, RewriteOverADamagedFileLeavesItAsItWas)
{
    ASSERT_GT(Play(kDecls, kWriteBase), 0);
    const SaveBytes base = ReadSave("base.sd");
    struct RewriteCase {
        const char* mWhat;
        Patch mPatch;
        int32_t mDno;   // in the box
    };
    const RewriteCase cases[] = {
        {"DNO 0", [](SaveBytes& f) { WriteLe32(&f[Dir(f, 2)], 0); }, 0},
        {"DNO 1025", [](SaveBytes& f) { WriteLe32(&f[Dir(f, 2)], 1025); }, 1025},
        {"DNO twice", [](SaveBytes& f) { WriteLe32(&f[Dir(f, 3)], 1); }, 1},
        {"stored past the end", [](SaveBytes& f) { SetStored(f, 6, 1000); }, 6},
        {"three bytes behind the last record", [](SaveBytes& f) { f.insert(f.end(), {1, 0, 0}); }, 0},
    };
    for (const RewriteCase& c : cases) {
        NextRun();
        SaveBytes f = base;
        c.mPatch(f);
        WriteSave("base.sd", f);
        ASSERT_GT(Play(kDecls, "    save_data dno = 1, var = ib[]\n    save_data file = \"base\"\n"), 0);
        EXPECT_TRUE(BoxShown("( DNO = " + std::to_string(c.mDno) + " ) 不正なDNO番号を検出しました。"))
            << c.mWhat << ": " << AllBoxes();
        EXPECT_EQ(ReadSave("base.sd"), f) << c.mWhat;
        EXPECT_EQ(FolderNames(SavePath("")), std::vector<std::string>{"base.sd"}) << c.mWhat;
        EXPECT_GT(g_anDataBlockSize[0], 0) << c.mWhat;
        FreeDataBlocks(-1);
    }
    // A file shorter than its header is not a save file: untouched.
    NextRun();
    SaveBytes cut(base.begin(), base.begin() + 4000);
    WriteSave("base.sd", cut);
    ASSERT_GT(Play(kDecls, "    save_data dno = 1, var = ib[]\n    save_data file = \"base\"\n"), 0);
    EXPECT_TRUE(Reported(108030)) << Report();
    EXPECT_EQ(ReadSave("base.sd"), cut);
}

}  // namespace

namespace {

TEST_F(SaveGame, ElementOutsideTheVariableStoresNothing)
{
    // Scripts cannot name such an element; a reference that outlived a
    // smaller array could.
    ASSERT_TRUE(Start(kDecls, ""));
    SetVarInt(kG1, 0, 0);
    SetVarInt(kG2, 0, 0);
    const SaveBytes number = IntPayload({}, {99});
    const SaveBytes text = StringPayload({}, {"zz"});
    for (int64_t index : {int64_t{-1}, int64_t{4}, int64_t{0x100000000LL} + 4}) {
        EXPECT_EQ(RestoreVariable(kIb, 0, number.data(), static_cast<int64_t>(number.size()), index, "x"), 0) << index;
        EXPECT_EQ(RestoreVariable(kSb, 0, text.data(), static_cast<int64_t>(text.size()), index, "x"), 0) << index;
    }
    EXPECT_EQ(Report(), "");
    ExpectUntouched("outside");
    // The index is taken as a signed 32-bit number, as the accessors take it.
    EXPECT_EQ(RestoreVariable(kIb, 0, number.data(), static_cast<int64_t>(number.size()), 0x100000002LL, "x"), 0);
    EXPECT_EQ(Int(kIb, 2), 99);
}

}  // namespace
