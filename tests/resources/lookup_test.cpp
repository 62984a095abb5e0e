#include <zlib.h>

#include <random>
#include <unordered_map>

#include "resource_fixture.h"
#include "resources/checksums.h"

namespace {

TEST(Checksums, Crc32MatchesZlibOnRandomBuffers)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> buf(9010);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    for (size_t len : {0u, 1u, 3u, 4u, 5u, 7u, 1023u, 1024u, 1025u, 4099u, 8999u}) {
        for (size_t start : {0u, 1u, 2u, 3u}) {
            uint32_t want = static_cast<uint32_t>(crc32(0, buf.data() + start, static_cast<uInt>(len)));
            EXPECT_EQ(Crc32(buf.data() + start, len), want) << "len " << len << " start " << start;
        }
    }
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);  // the published check value
}

TEST(Checksums, MurmurHash2KnownValues)
{
    EXPECT_EQ(MurmurHash2("", 0, 0), 0u);
    // Published values of the 32-bit algorithm under the seed 0x9747b28c.
    struct Case {
        const char* mText;
        int32_t mHash;
    };
    const Case cases[] = {
        {"21", -973932308},
        {"foobar", -790332482},
        {"a-little-bit-long-string", -985981536},
        {"a-little-bit-longer-string", -1486304829},
        {"lkjh234lh9fiuh90y23oiuhsafujhadof229phr9h19h89h8", -58897971},
        {"abc", 479470107},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int32_t>(MurmurHash2(c.mText, strlen(c.mText), 0x9747b28cu)), c.mHash) << c.mText;
    }
    // Tail bytes are taken unsigned.
    const uint8_t high[3] = {0x81, 0xFF, 0x90};
    EXPECT_NE(MurmurHash2(high, 3, 0), MurmurHash2("\x01\x7F\x10", 3, 0));
}

TEST(FileNames, FileTypeFromNameAndEndings)
{
    struct Case {
        const char* mName;
        int8_t mType;
    };
    const Case cases[] = {
        {"a.BMP", FileTypeBmp}, {"a.png", FileTypePng}, {"x\\a.Jpg", FileTypeJpg}, {"a.gif", FileTypeGif},
        {"a.psd", FileTypePsd}, {"a.kcg", FileTypeKcg}, {"a.psb", FileTypePsb},   {"a.webp", FileTypeWebp},
        {"a.wav", FileTypeWav}, {"a.OGG", FileTypeOgg}, {"a.txt", FileTypeOther}, {"png", FileTypeOther},
        {"", FileTypeOther},
    };
    for (const Case& c : cases) EXPECT_EQ(FileTypeFromName(c.mName), c.mType) << c.mName;
    EXPECT_EQ(EndsWithNoCase("abc", "abcd"), 0);
    EXPECT_EQ(EndsWithNoCase("ABCD", "cd"), 1);
}

// The four sources in their orders: a name held by several sources comes
// from the first in the order the switches choose.
TEST_F(ResourceTest, SourceOrder)
{
    WriteText("bg\\x.png", "loose");
    WritePack("a.kpf", {Entry("bg\\x.png", "packed")});
    ASSERT_EQ(RegisterPacks(), 0);

    struct Case {
        uint8_t mPacked, mLooseUnpacked, mLoosePacked;
        int32_t mSource;
    };
    const Case cases[] = {
        {0, 0, 0, SourcePack}, {0, 1, 0, SourceLoose}, {0, 0, 1, SourcePack},
        {1, 0, 0, SourcePack}, {1, 0, 1, SourceLoose}, {1, 1, 0, SourcePack},
    };
    for (const Case& c : cases) {
        g_bDataPacked = c.mPacked;
        g_bLooseFirstUnpacked = c.mLooseUnpacked;
        g_bLooseFirstPacked = c.mLoosePacked;
        FileLookup lookup;
        EXPECT_EQ(LocateFile(&lookup, "bg\\x.png", 1), c.mSource);
        EXPECT_EQ(lookup.mSource, c.mSource);
        EXPECT_EQ(lookup.mType, FileTypePng);
        std::string data;
        ASSERT_EQ(LoadFile("bg\\x.png", &data), 0);
        EXPECT_EQ(data, c.mSource == SourceLoose ? "loose" : "packed");
    }
    g_bDataPacked = 0;

    // The compiler's hand-over list comes before packs and loose files, the
    // cache before everything.
    static char compilerName[] = "bg\\x.png";
    static uint8_t compilerBytes[] = {'c', 'o', 'm', 'p'};
    CompilerFile cf{compilerName, 4, compilerBytes};
    CompilerFile* list[] = {&cf};
    g_apCompilerFiles = list;
    g_nCompilerFileCount = 1;
    std::string data;
    ASSERT_EQ(LoadFile("BG\\X.PNG", &data), 0);
    EXPECT_EQ(data, "comp");

    static char cacheName[] = "bg\\x.png";
    static uint8_t cacheBytes[] = {'c', 'a', 'c', 'h', 'e'};
    g_aFileCache[2][0] = CacheEntry{cacheName, 5, FileTypeGif, cacheBytes};
    g_anFileCacheCount[2] = 1;
    FileLookup lookup;
    EXPECT_EQ(LocateFile(&lookup, "bg\\x.png", 1), SourceCache);
    EXPECT_EQ(lookup.mCacheCategory, 2);
    EXPECT_EQ(lookup.mType, FileTypeGif);
    ASSERT_EQ(LoadFile("bg\\x.png", &data), 0);
    EXPECT_EQ(data, "cache");

    g_aFileCache[2][0] = CacheEntry{};
    g_anFileCacheCount[2] = 0;
    g_apCompilerFiles = nullptr;
    g_nCompilerFileCount = 0;
    EXPECT_EQ(LocateFile(&lookup, "bg\\none.png", 1), 0);
    EXPECT_EQ(lookup.mSource, 0);
}

// In single-file mode the pack lies inside the executable at the overlay and
// pack offsets, and the pack wins even when loose files are asked first.
TEST_F(ResourceTest, SingleFileModeReadsThePackInsideTheExecutable)
{
    std::vector<uint8_t> pack;
    ASSERT_TRUE(BuildPack({Entry("a.txt", "inside", 1)}, PackWriterOptions(), &pack));
    std::vector<uint8_t> exe(300, 0xEE);
    exe.insert(exe.end(), 20, 0x11);
    exe.insert(exe.end(), pack.begin(), pack.end());
    WriteFile("game.exe", exe);
    WriteText("a.txt", "loose");
    std::string exePath = std::string(g_szGameDir) + "game.exe";
    strcpy(g_szExePath, exePath.c_str());
    g_bSingleFile = 1;
    g_dwOverlayOffset = 300;
    g_qwPackOffset = 20;
    g_bLooseFirstUnpacked = g_bLooseFirstPacked = 1;
    ASSERT_EQ(RegisterPacks(), 0);
    EXPECT_EQ(g_nPackCount, 1);
    g_bDataPacked = 1;
    std::string data;
    ASSERT_EQ(LoadFile("a.txt", &data), 0);
    EXPECT_EQ(data, "inside");
    g_dwOverlayOffset = 0;
    g_qwPackOffset = 0;
}

TEST_F(ResourceTest, ResourceNamesAreNormalisedAndExtensionsTried)
{
    WriteText("bg\\room.png", "png");
    WriteText("bg\\room.bmp", "bmp");
    WriteText("se\\a.wav", "wav");
    WriteText("se\\a.ogg", "ogg");
    WriteText("se\\b.wav", "wav");

    char outName[kLookupNameBytes];
    FileLookup lookup;

    char name1[] = "BG\\Room.PNG";
    EXPECT_EQ(LocateResourceFile(&lookup, outName, name1, LookupImage), 0);
    EXPECT_STREQ(outName, "bg\\room.png");
    EXPECT_STREQ(name1, "BG/Room.PNG");
    EXPECT_EQ(lookup.mType, FileTypePng);

    struct Case {
        const char* mName;
        uint8_t mKind;
        uint8_t mOrder[7];
        int32_t mResult;
        const char* mOut;
    };
    const Case cases[] = {
        {"bg\\room", LookupImage, {2, 1, 0, 0, 0, 0, 0}, 0, "bg\\room.bmp"},
        {"bg\\room", LookupImage, {1, 2, 0, 0, 0, 0, 0}, 0, "bg\\room.png"},
        {"bg\\room", LookupImage, {9, 3, 0, 2, 0, 0, 0}, 0, "bg\\room.bmp"},
        {"bg\\none", LookupImage, {2, 1, 0, 0, 0, 0, 0}, 1, "bg\\none.png"},
        {":/./bg/x/../room", LookupImage, {1, 0, 0, 0, 0, 0, 0}, 0, "bg\\room.png"},
        {"bg\\room.kcg", LookupImage, {2, 0, 0, 0, 0, 0, 0}, 1, "bg\\room.kcg.bmp"},
        {"se\\a.wav", LookupSound, {}, 0, "se\\a.wav"},
        {"se\\a", LookupSound, {1, 2}, 0, "se\\a.ogg"},
        {"se\\a", LookupSound, {2, 1}, 0, "se\\a.wav"},
        {"se\\b", LookupSound, {1, 2}, 0, "se\\b.wav"},
        {"bg\\room.bmp", LookupAnyFile, {}, 0, "bg\\room.bmp"},
        {"bg\\room", LookupAnyFile, {}, 1, "bg\\room"},
    };
    for (const Case& c : cases) {
        memcpy(g_abImageExtOrder, c.mOrder, 7);
        g_abSoundExtOrder[0] = c.mOrder[0];
        g_abSoundExtOrder[1] = c.mOrder[1];
        char name[kLookupNameBytes];
        strcpy(name, c.mName);
        outName[0] = '\0';
        EXPECT_EQ(LocateResourceFile(&lookup, outName, name, c.mKind), c.mResult) << c.mName;
        EXPECT_STREQ(outName, c.mOut) << c.mName;
    }
    char name2[] = "bg\\room";
    outName[0] = '\0';
    EXPECT_EQ(LocateResourceFile(&lookup, outName, name2, 5), -1);
    EXPECT_STREQ(outName, "");
    EXPECT_TRUE(NothingReported());
}

// Trail bytes of two-byte characters are neither separators nor letters.
TEST_F(ResourceTest, TwoByteNamesKeepTheirTrailBytes)
{
    // "\x83\x5C" and "\x83\x41" are two-byte characters whose trail bytes are
    // "\" and "A".
    WritePack("a.kpf", {Entry("\x83\x5C\\\x83\x41.png", "kana")});
    ASSERT_EQ(RegisterPacks(), 0);
    char name[] = "\x83\x5C\\\x83\x41.PNG";
    char outName[kLookupNameBytes];
    FileLookup lookup;
    ASSERT_EQ(LocateResourceFile(&lookup, outName, name, LookupImage), 0);
    EXPECT_STREQ(outName, "\x83\x5C\\\x83\x41.png");
    EXPECT_STREQ(name, "\x83\x5C/\x83\x41.PNG");
    ASSERT_EQ(ReadFoundFile(&lookup, outName), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(lookup.mpData), lookup.mSize), "kana");
    free(lookup.mpData);
}

TEST_F(ResourceTest, OverlongNamesAreNotFound)
{
    std::string longName(400, 'a');
    std::vector<char> name(longName.begin(), longName.end());
    name.push_back('\0');
    char outName[kLookupNameBytes];
    outName[0] = '\0';
    FileLookup lookup;
    EXPECT_EQ(LocateResourceFile(&lookup, outName, name.data(), LookupImage), 1);
    // A name that fits only without its extension is not tried with it.
    std::string edge(kLookupNameBytes - 3, 'b');
    std::vector<char> name2(edge.begin(), edge.end());
    name2.push_back('\0');
    EXPECT_EQ(LocateResourceFile(&lookup, outName, name2.data(), LookupImage), 1);
    EXPECT_TRUE(NothingReported());
}

// A pack that may hold the name but cannot be opened stops the lookup: the
// lookup says -2, and the resource locator reports 901040 itself.
TEST_F(ResourceTest, UnopenablePackReports901040)
{
    WritePack("a.kpf", {Entry("bg\\x.png", "packed")});
    WriteText("bg\\x.png", "loose");
    ASSERT_EQ(RegisterPacks(), 0);
    std::filesystem::remove(RealPath("a.kpf"));
    FileLookup lookup;
    EXPECT_EQ(LocateFile(&lookup, "bg\\x.png", 1), -2);
    EXPECT_EQ(LocateFile(&lookup, "bg\\other.png", 1), 0);  // no hash match, no open
    EXPECT_TRUE(NothingReported());
    char name[] = "bg/x";
    char outName[kLookupNameBytes];
    EXPECT_EQ(LocateResourceFile(&lookup, outName, name, LookupImage), -1);
    EXPECT_TRUE(LastReportIs(901040, "bg\\x.png"));
    EXPECT_EQ(g_bQuitRequested, 1);
    // The report reaches the user: the error dialog names the file.
    bool shown = false;
    for (const std::string& line : PlatGetCallLog()) {
        if (line.rfind("ErrorDialog(", 0) == 0 && line.find("bg\\x.png") != std::string::npos) shown = true;
    }
    EXPECT_TRUE(shown);
}

// Two names whose hashes collide: each finds its own entry, and an entry
// written under another name's hash does not answer for that name.
TEST_F(ResourceTest, HashCollisionsFindTheirOwnEntries)
{
    // Find two short names with equal hashes (a birthday search).
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    for (uint32_t i = 0; second.empty(); ++i) {
        std::string name = "c" + std::to_string(i) + ".txt";
        auto [it, fresh] = seen.emplace(MurmurHash2(name.data(), name.size(), 0), name);
        if (!fresh) {
            first = it->second;
            second = name;
        }
    }
    PackWriterEntry decoy = Entry("decoy.txt", "decoy");
    decoy.mForceHash = true;
    decoy.mHash = MurmurHash2(first.data(), first.size(), 0);
    PackWriterEntry decoy2 = decoy;
    decoy2.mName = "decoy2.txt";
    WritePack("a.kpf", {decoy, Entry(first, "first"), Entry(second, "second", 1), decoy2});
    ASSERT_EQ(RegisterPacks(), 0);  // equal hashes, different names: no duplicate
    std::string data;
    ASSERT_EQ(LoadFile(first.c_str(), &data), 0);
    EXPECT_EQ(data, "first");
    ASSERT_EQ(LoadFile(second.c_str(), &data), 0);
    EXPECT_EQ(data, "second");
    EXPECT_EQ(LoadFile("decoy.txt", &data), 1);
    EXPECT_TRUE(NothingReported());
}

}  // namespace
