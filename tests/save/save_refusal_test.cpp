// Saves that cannot be used as they stand: records whose declared sizes their
// stored bytes cannot give (refused before room is taken for them), loads
// that fail part way (the game stops; the script does not go on as if it had
// loaded), and files that hold nothing (written over by the next save).
#include <atomic>
#include <functional>
#include <random>

#include "save/save_game.h"
#include "support/own_files.h"

// The sanitizer allocators call hooks on every allocation; other builds
// have none, and measure nothing.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*))
    __attribute__((weak));

namespace {

std::atomic<size_t> g_largestAllocation{0};
void OnAllocation(const volatile void*, size_t size)
{
    size_t seen = g_largestAllocation.load();
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void OnRelease(const volatile void*) {}
// True when allocations are measured (the hooks can be installed only a few
// times in a process: once here).
bool MeasureAllocations()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease) != 0;
    return installed;
}

uint32_t Dir(const SaveBytes& f, uint32_t dno) { return ReadLe32(&f[12 + 4 * dno]); }
uint32_t Stored(const SaveBytes& f, uint32_t dno) { return ReadLe32(&f[Dir(f, dno) + 8]); }

SaveBytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    SaveBytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

const char kDecls[] = "int ia[4] = 3\nint g1 = 7 group 2\nint g2[2] = 8 group 2\nint ib[4] = 0\nint said = 0\n";
enum : int32_t { kIa = 1000, kG1, kG2, kIb, kSaid };
const char kWrite[] =
    "    save_data dno = 1, var = ia[]\n    save_data dno = 4, int_group2 = 1\n"
    "    save_data dno = 5, layer = \"pic\"\n    save_data file = \"base\"\n";
const char kInvalid[] = "※不正セーブファイルの可能性※";

TEST_F(SaveGame, DeclaredSizesAreCheckedBeforeTheirRoomIsTaken)
{
    MakeLayer("pic", 16, 16, 0x01020304u);
    ASSERT_GT(Play(kDecls, kWrite), 0);
    ASSERT_EQ(Report(), "");
    const SaveBytes base = ReadSave("base.sd");
    ASSERT_EQ(Records(base).size(), 3u);
    struct Case {
        const char* mWhat;
        std::function<void(SaveBytes&)> mPatch;
        const char* mLoad;
        const char* mBox;
        uint32_t mClaimed;   // the raw size the damaged record declares
    };
    // A Snappy stream of 1 MB that declares 20 MB: within Snappy's densest
    // ratio (64 bytes for 3), but its own header names 1 MB.
    const SaveBytes megabyte = RandomBytes(1 << 20, 5);
    const SaveBytes snappyMegabyte = Compress(kMethodSnappy, megabyte);
    const uint32_t twentyMegabytes = 20u << 20;
    const uint32_t imageClaim = static_cast<uint32_t>(kMaxZlibRatio * (Stored(base, 5) - kZlibWrapperBytes));
    const Case cases[] = {
        {"Snappy header names less than the record",
         [&](SaveBytes& f) { ReplaceStored(f, 1, snappyMegabyte, twentyMegabytes); }, "dno = 1, var = ib[]",
         "Snp Uncompress Error.", twentyMegabytes},
        {"beyond Snappy's densest ratio",
         [](SaveBytes& f) { WriteLe32(&f[Dir(f, 1) + 12], 39000000u); }, "dno = 1, var = ib[]", kInvalid,
         39000000u},
        {"zlib stream that ends long before its size",
         [&](SaveBytes& f) { WriteLe32(&f[Dir(f, 5) + 12], imageClaim); }, "dno = 5, layer = \"pic\"",
         "Uncompress Error.", imageClaim},
        {"group item whose header names less",
         [](SaveBytes& f) {
             // The second item (g2) declares 100 bytes more than it holds;
             // the first (g1) would load.
             const uint32_t rec = Dir(f, 4) + 16;
             const uint32_t second = rec + 12 + ReadLe32(&f[rec + 4]);
             WriteLe32(&f[second + 8], ReadLe32(&f[second + 8]) + 100);
         },
         "dno = 4", "Snp Uncompress Error.", 0},
    };
    const bool measured = MeasureAllocations();
    for (const Case& c : cases) {
        NextRun();
        SaveBytes f = base;
        c.mPatch(f);
        WriteSave("bad.sd", f);
        const std::vector<uint32_t> pixels = Pixels(Layer("pic"));
        ASSERT_TRUE(Start(kDecls, "    g1 = 0\n    g2[] = 0\n    load file = \"bad\", " + std::string(c.mLoad) + "\n"))
            << c.mWhat;
        g_largestAllocation = 0;
        RunFrames(20);
        const size_t largest = g_largestAllocation;
        EXPECT_EQ(Report(), "") << c.mWhat;
        EXPECT_TRUE(BoxShown(c.mBox)) << c.mWhat << ": " << AllBoxes();
        EXPECT_EQ(Int(kG1), 0) << c.mWhat;
        EXPECT_EQ(Int(kG2), 0) << c.mWhat;
        for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(Int(kIb, i), 0) << c.mWhat;
        EXPECT_EQ(Pixels(Layer("pic")), pixels) << c.mWhat;
        if (measured && c.mClaimed > 0) {
            EXPECT_LT(largest, c.mClaimed / 2) << c.mWhat;
        }
    }
    // The checks refuse nothing that the writer wrote.
    NextRun();
    ASSERT_GT(Play(kDecls, "    load file = \"base\", dno = 1, var = ib[]\n"
                           "    load file = \"base\", dno = 5, layer = \"pic\"\n    said = 1\n"),
              0);
    EXPECT_EQ(Report() + AllBoxes(), "");
    EXPECT_EQ(Int(kIb, 3), 3);
    EXPECT_EQ(Int(kSaid), 1);
}

TEST_F(SaveGame, LoadThatFailsPartWayStopsTheGame)
{
    MakeLayer("pic", 16, 16, 0x01020304u);
    ASSERT_GT(Play(kDecls, kWrite), 0);
    const SaveBytes base = ReadSave("base.sd");
    // A few bytes flipped inside the image's stored bytes.
    SaveBytes f = base;
    const uint32_t at = Dir(f, 5) + 16 + Stored(f, 5) / 2;
    for (uint32_t i = 0; i < 3; ++i) f[at + i] ^= 0xA5;
    for (int32_t road = 0; road < 2; ++road) {
        NextRun();
        ReleaseMemorySlots();
        WriteSave("bad.sd", f);
        if (road == 1) {
            g_apMemSlot[2] = static_cast<uint8_t*>(std::malloc(f.size()));
            std::memcpy(g_apMemSlot[2], f.data(), f.size());
            g_anMemSlotCapacity[2] = g_anMemSlotSize[2] = static_cast<int32_t>(f.size());
        }
        const std::string from = road ? "slot = 2" : "file = \"bad\"";
        // What a load routine does: record after record, then it says so.
        ASSERT_TRUE(Start(kDecls, "    load " + from + ", dno = 1, var = ib[]\n    load " + from +
                                      ", dno = 5, layer = \"pic\"\n    said = 1\n    wait frames = 1\n"
                                      "    said = 2\n"));
        EXPECT_GE(RunFrames(20), 0) << road;   // the game ended
        EXPECT_TRUE(BoxShown("Uncompress Error.")) << AllBoxes();
        EXPECT_TRUE(g_bQuitRequested) << road;
        EXPECT_EQ(Int(kSaid), 0) << road;      // the script did not go on
        EXPECT_EQ(Int(kIb, 0), 3) << road;     // what loaded before stays
    }
}

TEST_F(SaveGame, SaveOverAFileThatHoldsNothing)
{
    ASSERT_GT(Play(kDecls, "    save_data dno = 1, var = ia[]\n    save_data file = \"base\"\n"), 0);
    const SaveBytes good = ReadSave("base.sd");
    SaveBytes headerOnly(good.begin(), good.begin() + 4112);
    SaveBytes zeroRecords = headerOnly;
    WriteLe32(&zeroRecords[8], 0);
    WriteLe32(&zeroRecords[16], 0);
    SaveBytes oneByte(4000, 0);
    oneByte[3999] = 1;
    struct Case {
        const char* mWhat;
        SaveBytes mBefore;
        bool mWritten;       // else refused, the file as it was
        int32_t mReport;     // of a refusal
    };
    const Case cases[] = {
        {"empty", {}, true, 0},
        {"zeros", SaveBytes(9000, 0), true, 0},
        {"one zero", SaveBytes(1, 0), true, 0},
        {"zeros with a byte at the end", oneByte, false, 108030},
        {"text", SaveBytes{'s', 'a', 'v', 'e'}, false, 108030},
        {"header cut", SaveBytes(good.begin(), good.begin() + 4000), false, 108030},
        // A save without records is a save: the new record joins it.
        {"no records", zeroRecords, true, 0},
    };
    for (const Case& c : cases) {
        NextRun();
        WriteSave("base.sd", c.mBefore);
        ASSERT_GT(Play(kDecls, "    save_data dno = 3, var = ia[2]\n    save_data file = \"base\"\n    said = 1\n"),
                  0)
            << c.mWhat;
        EXPECT_EQ(OwnFilesLeft(SavePath("")), std::vector<std::string>()) << c.mWhat;
        if (!c.mWritten) {
            EXPECT_TRUE(Reported(c.mReport)) << c.mWhat << ": " << Report();
            EXPECT_EQ(ReadSave("base.sd"), c.mBefore) << c.mWhat;
            FreeDataBlocks(-1);
            continue;
        }
        EXPECT_EQ(Report() + AllBoxes(), "") << c.mWhat;
        EXPECT_EQ(Int(kSaid), 1) << c.mWhat;
        const SaveBytes after = ReadSave("base.sd");
        const auto recs = Records(after);
        ASSERT_EQ(recs.size(), 1u) << c.mWhat;
        EXPECT_EQ(recs.at(3).mPayload, IntPayload({}, {3})) << c.mWhat;
        EXPECT_EQ(ReadLe32(&after[8]), 1u) << c.mWhat;
        EXPECT_EQ(Dir(after, 3), 4112u) << c.mWhat;
    }
}

}  // namespace
