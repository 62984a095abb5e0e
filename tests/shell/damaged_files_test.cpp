// Damaged and odd files of a game and of its player, met as a player meets
// them: a FIFO where a pack or a settings file should be, a cut pack, a
// flipped entry, a missing companion library, a damaged picture or save.
// Each run ends by itself with the status that tells a launcher what
// happened (1 when an error message or box stopped the game), shows the
// message that says what happened, and leaves every file of the player
// (settings and saves) as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "asm/game_builder.h"
#include "images/image_files.h"
#include "include/safe_math.h"
#include "pack/pack_writer.h"
#include "resources/zlib_link.h"
#include "shell_fixture.h"

// The sound device's test controls (platform/audio.h; its result codes are
// defined again by the Direct3D header that other shell tests include).
void PlatAudioFailNextCall(const char* method);
void PlatAudioResetControls();

namespace {

namespace fs = std::filesystem;

// A game built from one script file into a pack whose layout the damage can
// use: every project file is a compressed entry, as the game builder packs it.
struct BuiltGame {
    std::vector<PackWriterEntry> mEntries;
    std::vector<uint8_t> mPack;
    PackLayout mLayout;
};

// One damaged input and what the run must do with it.
struct DamageCase {
    const char* mTag = "";
    // The game's script; null: a game that runs a few frames and ends.
    const char* mScript = nullptr;
    // The game's project settings; null: the default ones.
    const char* mProject = nullptr;
    // Damages the game folder (the pack as built is at hand).
    std::function<void(const fs::path& game, BuiltGame& built)> mDamage;
    int32_t mStatus = 0;
    // A part of the error dialog's text (UTF-8); null: no dialog at all.
    const char* mMessage = nullptr;
    // Another part of that text (a file's name), or null.
    const char* mMessageNames = nullptr;
    // A text that the dialog must not hold (a message that would point the
    // wrong way), or null.
    const char* mNotMessage = nullptr;
    // A part of a message box's text that must have been shown, or null.
    const char* mBox = nullptr;
    // A part of standard error, or null.
    const char* mStderr = nullptr;
    // A companion library (file name) left out of the runtime's folder, or null.
    const char* mWithoutLibrary = nullptr;
    // The player's files (relative paths) that this case may change; every
    // other one must keep its bytes.
    std::vector<std::string> mChanged;
    // Further checks on the game folder after the run, or null.
    std::function<void(const fs::path& game)> mCheckAfter;
    // A failure of a device injected just before the run, or null.
    std::function<void()> mInject;
};

constexpr const char kShortGame[] =
    "*SYSTEM_START\n"
    "    loop 3\n"
    "        wait frames = 1\n"
    "    endloop\n"
    "    end_program\n"
    // Never reached: it makes the script file long enough that damage in
    // its compressed bytes can make it inflate past its size.
    "*NEVER_RUN\n"
    "    loop 2\n"
    "        wait frames = 1\n"
    "        wait frames = 2\n"
    "        wait frames = 3\n"
    "        wait frames = 4\n"
    "    endloop\n"
    "    end_program\n";

// A script error while the game runs: a file it needs is not there.
constexpr const char kMissingFileGame[] =
    "string lines[2] = \"\"\n"
    "*SYSTEM_START\n"
    "    wait frames = 1\n"
    "    text_file_load file = \"missing.txt\", out = lines\n"
    "    loop\n"
    "        wait frames = 1\n"
    "    endloop\n";

void MakeFifo(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::error_code ec;
    fs::remove(p, ec);
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p;
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int32_t EntryIndex(const BuiltGame& built, const std::string& name)
{
    for (size_t i = 0; i < built.mEntries.size(); ++i)
        if (built.mEntries[i].mName == name) return static_cast<int32_t>(i);
    return -1;
}

// Flips one byte of a compressed entry's stored bytes so that the damaged
// stream inflates past the entry's size (zlib's buffer error), the damage
// that must still be named as damage. False when no such byte is found.
bool FlipSoStreamOverruns(BuiltGame& built, int32_t entry)
{
    if (LoadZlibCompanion() != 0) return false;
    const uint64_t at = built.mLayout.mDataOffset[entry];
    const uint32_t stored = built.mLayout.mStoredSize[entry];
    const uint32_t size = static_cast<uint32_t>(built.mEntries[entry].mData.size());
    std::vector<uint8_t> bytes(built.mPack.begin() + static_cast<std::ptrdiff_t>(at),
                               built.mPack.begin() + static_cast<std::ptrdiff_t>(at + stored));
    std::vector<uint8_t> out(size + 1);
    bool found = false;
    // The two-byte zlib header is left alone: damage there is refused at once.
    for (uint32_t i = 2; i < stored && !found; ++i) {
        for (int bit = 0; bit < 8 && !found; ++bit) {
            bytes[i] ^= static_cast<uint8_t>(1u << bit);
            uint32_t n = size;
            if (g_pfnZUncompress(out.data(), &n, bytes.data(), stored) == -5) {
                built.mPack[at + i] ^= static_cast<uint8_t>(1u << bit);
                found = true;
            }
            bytes[i] ^= static_cast<uint8_t>(1u << bit);
        }
    }
    FreeZlibCompanion();
    return found;
}

class DamagedFiles : public ShellTest {
protected:
    // The player's files of a fresh game folder: the two settings files and
    // a save of an earlier run in the save folder they choose ("save\").
    static void WritePlayerFiles(const fs::path& game)
    {
        WriteBytes(game / "kvcfg.dat", Options({{7, 3}, {8, 2}}));
        WriteBytes(game / "kvsfs.dat", Options({{21, 0}}));
        fs::create_directories(game / "save");
        const std::string earlier = "KVSD: a save of an earlier run";
        WriteBytes(game / "save" / "sample.sd", std::vector<uint8_t>(earlier.begin(), earlier.end()));
    }

    // Every file of the player, by relative path: its bytes, or "<fifo>".
    static std::map<std::string, std::string> PlayerFiles(const fs::path& game)
    {
        std::map<std::string, std::string> out;
        auto take = [&](const fs::path& p) {
            const std::string rel = fs::relative(p, game).generic_string();
            if (fs::is_fifo(fs::symlink_status(p))) {
                out[rel] = "<fifo>";
                return;
            }
            std::ifstream f(p, std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        };
        for (const char* name : {"kvcfg.dat", "kvsfs.dat"})
            if (fs::exists(fs::symlink_status(game / name))) take(game / name);
        std::error_code ec;
        if (fs::is_directory(game / "save"))
            for (const auto& e : fs::recursive_directory_iterator(game / "save", ec))
                if (!e.is_directory()) take(e.path());
        return out;
    }

    // Compiles the script and writes the pack itself, so that the damage
    // knows where each entry lies.
    bool BuildGame(const char* script, const char* project, BuiltGame* built)
    {
        const fs::path source = MakeTempDir("src");
        std::ofstream(source / "project.kvp") << (project != nullptr ? project : kDefaultProject);
        std::ofstream(source / "main.kvs") << script;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> kvbin;
        std::vector<AsmDiagnostic> diags;
        const bool compiled = CompileSourceFolder(source.string(), kvbin, diags);
        for (const AsmDiagnostic& d : diags) std::fprintf(stderr, "%s\n", d.Format().c_str());
        std::error_code ec;
        fs::remove_all(source, ec);
        if (!compiled) return false;
        built->mEntries.clear();
        for (const auto& [name, bytes] : kvbin) {
            PackWriterEntry e;
            e.mName = "kvbin\\" + name;
            e.mData = bytes;
            e.mMethod = 1;
            built->mEntries.push_back(e);
        }
        if (!BuildPack(built->mEntries, PackWriterOptions(), &built->mPack, &built->mLayout)) return false;
        WriteBytes(mGameDir / "data.kpf", built->mPack);
        return true;
    }

    // A runtime folder holding every companion library of the build but one.
    fs::path RuntimeWithout(const char* library)
    {
        const char* bin = std::getenv("KAVREN_TEST_BIN");
        if (bin == nullptr) return fs::path();
        const fs::path dir = MakeTempDir("runtime");
        for (const auto& e : fs::directory_iterator(bin))
            if (e.path().extension() == ".so" && e.path().filename() != library)
                fs::create_symlink(fs::canonical(e.path()), dir / e.path().filename());
        return dir;
    }

    static std::vector<std::string> LogLines(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : PlatGetCallLog())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    void RunCase(const DamageCase& c)
    {
        SCOPED_TRACE(c.mTag);
        // Standard error is taken while the run lasts: a run that never ends
        // is named here.
        std::printf("[ case     ] %s\n", c.mTag);
        std::fflush(stdout);
        // A fresh run in a fresh folder.
        ResetShellState();
        PlatClearCallLog();
        PlatClearDialogAnswers();
        std::error_code ec;
        fs::remove_all(mGameDir, ec);
        fs::create_directories(mGameDir);
        BuiltGame built;
        ASSERT_TRUE(BuildGame(c.mScript != nullptr ? c.mScript : kShortGame, c.mProject, &built));
        WritePlayerFiles(mGameDir);
        if (c.mDamage) c.mDamage(mGameDir, built);
        if (HasFatalFailure()) return;
        fs::path runtime;
        if (c.mWithoutLibrary != nullptr) {
            runtime = RuntimeWithout(c.mWithoutLibrary);
            ASSERT_FALSE(runtime.empty()) << "KAVREN_TEST_BIN is not set";
            PlatSetLibraryDir(runtime.c_str());
        }
        const std::map<std::string, std::string> before = PlayerFiles(mGameDir);

        if (c.mInject) c.mInject();
        testing::internal::CaptureStderr();
        const int32_t status = RunEntry();
        const std::string err = testing::internal::GetCapturedStderr();
        PlatAudioResetControls();
        if (!runtime.empty()) {
            PlatSetLibraryDir("");
            fs::remove_all(runtime, ec);
        }

        EXPECT_EQ(status, c.mStatus) << err;
        const std::vector<std::string> dialogs = LogLines("ErrorDialog(");
        if (c.mMessage == nullptr) {
            EXPECT_TRUE(dialogs.empty()) << (dialogs.empty() ? std::string() : dialogs.front());
        } else {
            ASSERT_FALSE(dialogs.empty()) << err;
            EXPECT_NE(dialogs.front().find(c.mMessage), std::string::npos) << dialogs.front();
            if (c.mMessageNames != nullptr) {
                EXPECT_NE(dialogs.front().find(c.mMessageNames), std::string::npos) << dialogs.front();
            }
            if (c.mNotMessage != nullptr) {
                EXPECT_EQ(dialogs.front().find(c.mNotMessage), std::string::npos) << dialogs.front();
            }
        }
        if (c.mBox != nullptr) {
            bool shown = false;
            for (const std::string& box : LogLines("MessageBox(")) shown = shown || box.find(c.mBox) != std::string::npos;
            EXPECT_TRUE(shown) << err;
        }
        if (c.mStderr != nullptr) {
            EXPECT_NE(err.find(c.mStderr), std::string::npos) << err;
        }

        // The player's files: the same names with the same bytes, apart from
        // those the case may change.
        std::map<std::string, std::string> after = PlayerFiles(mGameDir);
        std::map<std::string, std::string> kept = before;
        for (const std::string& name : c.mChanged) {
            kept.erase(name);
            after.erase(name);
        }
        EXPECT_EQ(after.size(), kept.size());
        for (const auto& [name, bytes] : kept) {
            auto it = after.find(name);
            if (it == after.end()) {
                ADD_FAILURE() << name << " is gone";
                continue;
            }
            EXPECT_TRUE(it->second == bytes) << name << " changed";
        }
        if (c.mCheckAfter) c.mCheckAfter(mGameDir);
    }
};

// Texts of the engine's messages, as the dialog shows them (UTF-8).
constexpr const char kPackNotOpened[] = "オープンできませんでした";            // 901040
constexpr const char kDamagedInPack[] = "破損ファイルが見つかりました";        // 104100
constexpr const char kPackFormatDiffers[] = "仕様が現在の仕様と一致しません";  // 104120
constexpr const char kCouldNotRead[] = "読み込めませんでした";                  // 104010
constexpr const char kDoesNotExist[] = "存在しません";                          // 104060
constexpr const char kInternalError[] = "内部エラー";                           // 900040 and the like
constexpr const char kOutOfMemory[] = "メモリ不足";                             // 104030, 106010

// The damages of one case, on the pack as built.
void CutPackAfterIndex(const fs::path& game, BuiltGame& built)
{
    const uint32_t indexSize = ReadLe32(&built.mPack[12]);
    built.mPack.resize(32 + indexSize + 8);
    WriteBytes(game / "data.kpf", built.mPack);
}

void FlipScriptEntry(const fs::path& game, BuiltGame& built)
{
    const int32_t e = EntryIndex(built, "kvbin\\kvt00000.kbn");
    ASSERT_GE(e, 0);
    built.mPack[built.mLayout.mDataOffset[e] + built.mLayout.mStoredSize[e] / 2] ^= 0x5A;
    WriteBytes(game / "data.kpf", built.mPack);
}

void FlipScriptEntryToOverrun(const fs::path& game, BuiltGame& built)
{
    const int32_t e = EntryIndex(built, "kvbin\\kvt00000.kbn");
    ASSERT_GE(e, 0);
    ASSERT_TRUE(FlipSoStreamOverruns(built, e)) << "no byte of the script entry makes it overrun";
    WriteBytes(game / "data.kpf", built.mPack);
}

void DamageIndexSize(const fs::path& game, BuiltGame& built)
{
    WriteLe32(&built.mPack[12], 0x7FFFFFF0u);  // the header is right; its index cannot be there
    WriteBytes(game / "data.kpf", built.mPack);
}

// A game that shows the picture "pic" of the pack (a kcg picture is packed
// under a name of the image order, as kvbuild packs it) and then waits: only
// a stop ends it.
constexpr const char kPictureGame[] =
    "*SYSTEM_START\n"
    "    wait frames = 1\n"
    "    layer name = \"pic\", image = \"pic\", order = 1\n"
    "    loop\n"
    "        wait frames = 1\n"
    "    endloop\n";
// A layer masked by a layer of another size.
constexpr const char kMaskGame[] =
    "*SYSTEM_START\n"
    "    wait frames = 1\n"
    "    layer name = \"m\", image = \"small\", order = 1\n"
    "    layer name = \"w\", image = \"large\", order = 2, mask = \"m\"\n"
    "    loop\n"
    "        wait frames = 1\n"
    "    endloop\n";
// A load of the player's save "sample.sd".
constexpr const char kLoadGame[] =
    "int a = 0\n"
    "*SYSTEM_START\n"
    "    wait frames = 1\n"
    "    load file = \"sample\", dno = 1, var = a\n"
    "    loop\n"
    "        wait frames = 1\n"
    "    endloop\n";
// A game that waits with sound on.
constexpr const char kWaitingGame[] =
    "*SYSTEM_START\n"
    "    loop\n"
    "        wait frames = 1\n"
    "    endloop\n";
constexpr const char kSoundProject[] = "width = 800\nheight = 600\nvisible = 1\nsound = 1\n";

// Puts a file into the game's pack (its type taken from the name unless given).
std::function<void(const fs::path&, BuiltGame&)> PackFile(const char* name, std::vector<uint8_t> bytes,
                                                          int32_t type = -1)
{
    return [name, bytes, type](const fs::path& game, BuiltGame& built) {
        PackWriterEntry e;
        e.mName = name;
        e.mData = bytes;
        e.mType = type;
        built.mEntries.push_back(e);
        ASSERT_TRUE(BuildPack(built.mEntries, PackWriterOptions(), &built.mPack, &built.mLayout));
        WriteBytes(game / "data.kpf", built.mPack);
    };
}

constexpr int32_t kKcgType = 8;

// A kcg picture of 4 x 4 whose blocks are not in the file.
std::vector<uint8_t> KcgWithoutBlocks()
{
    std::vector<uint8_t> b(80, 0);
    std::memcpy(b.data(), "KCG", 4);
    WriteLe32(&b[4], 4);
    WriteLe32(&b[8], 4);
    return b;
}

// A WebP file's frame with nothing a decoder can read in it.
std::vector<uint8_t> WebpOfNoPicture()
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'E', 'B', 'P'};
    b.resize(28, 0x5A);
    return b;
}

// A save whose header is cut short of its directory.
std::vector<uint8_t> SaveCutInItsHeader()
{
    std::vector<uint8_t> b(4111, 0);
    std::memcpy(b.data(), "KVSD", 4);
    WriteLe32(&b[4], 480);
    return b;
}

// The rows. Saves that are empty or damaged part way are rows of this table
// too: a script that saves or loads "sample.sd" (mScript), the damage that
// writes the save, and in mChanged the save when it may be written over.
// So are the boxes that stop a running game (pictures, masks, a load, the
// sound thread): each ends it with status 1.
std::vector<DamageCase> DamageCases()
{
    auto fifo = [](const char* name) {
        return [name](const fs::path& game, BuiltGame&) { MakeFifo(game / name); };
    };
    return {
        {.mTag = "a sound game"},
        {.mTag = "FIFO as the game's pack", .mDamage = fifo("data.kpf"), .mStatus = 1, .mMessage = kPackNotOpened,
         .mMessageNames = "data.kpf"},
        {.mTag = "FIFO as a pack of pac", .mDamage = fifo("pac/extra.kpf"), .mStatus = 1,
         .mMessage = kPackNotOpened, .mMessageNames = "extra.kpf"},
        // A settings file that is not a file counts as absent: the defaults.
        {.mTag = "FIFO as kvcfg.dat", .mDamage = fifo("kvcfg.dat")},
        {.mTag = "FIFO as kvsfs.dat", .mDamage = fifo("kvsfs.dat")},
        {.mTag = "pack cut after its index", .mDamage = CutPackAfterIndex, .mStatus = 1,
         .mMessage = kDamagedInPack, .mMessageNames = "data.kpf"},
        {.mTag = "pack with the right header and a damaged index", .mDamage = DamageIndexSize, .mStatus = 1,
         .mMessage = kPackFormatDiffers, .mMessageNames = "data.kpf"},
        {.mTag = "flipped compressed entry", .mDamage = FlipScriptEntry, .mStatus = 1, .mMessage = kDamagedInPack,
         .mMessageNames = "kvt00000.kbn"},
        {.mTag = "flipped compressed entry that inflates past its size", .mDamage = FlipScriptEntryToOverrun,
         .mStatus = 1, .mMessage = kDamagedInPack, .mMessageNames = "kvt00000.kbn", .mNotMessage = kInternalError},
        {.mTag = "script error: a missing file", .mScript = kMissingFileGame, .mStatus = 1,
         .mMessage = kDoesNotExist, .mMessageNames = "missing.txt"},
        // The box at start-up names the library; the first compressed file
        // then cannot be read (memory is not what is missing).
        {.mTag = "no zlib companion", .mStatus = 1, .mMessage = kCouldNotRead, .mMessageNames = "kvbin",
         .mNotMessage = kOutOfMemory, .mBox = "KVZLB.DLL", .mStderr = "kavren: KVZLB.DLL: ",
         .mWithoutLibrary = "libkvzlb.so"},
        // Without WebP only WebP images fail; the library is named on standard error.
        {.mTag = "no WebP companion", .mStderr = "kavren: KVWBP.DLL: ", .mWithoutLibrary = "libkvwbp.so"},
        // The boxes that stop a running game.
        {.mTag = "empty kcg picture", .mScript = kPictureGame, .mDamage = PackFile("pic.png", {}, kKcgType), .mStatus = 1,
         .mBox = "File Check Error."},
        {.mTag = "kcg picture without its blocks", .mScript = kPictureGame,
         .mDamage = PackFile("pic.png", KcgWithoutBlocks(), kKcgType), .mStatus = 1, .mBox = "File Check Error."},
        {.mTag = "WebP picture without the WebP companion", .mScript = kPictureGame,
         .mDamage = PackFile("pic.webp", WebpOfNoPicture()), .mStatus = 1,
         .mBox = "WebP の読込に対応していません。", .mStderr = "kavren: KVWBP.DLL: ",
         .mWithoutLibrary = "libkvwbp.so"},
        {.mTag = "damaged WebP picture", .mScript = kPictureGame,
         .mDamage = PackFile("pic.webp", WebpOfNoPicture()), .mStatus = 1, .mBox = "File Check Error."},
        {.mTag = "mask of another size", .mScript = kMaskGame,
         .mDamage =
             [](const fs::path& game, BuiltGame& built) {
                 PackFile("small.bmp", WriteBmp(2, 2, std::vector<uint32_t>(4, 0xFF0000FFu)))(game, built);
                 PackFile("large.bmp", WriteBmp(3, 3, std::vector<uint32_t>(9, 0xFFFFFFFFu)))(game, built);
             },
         .mStatus = 1, .mBox = "レイヤ画像とマスクレイヤ画像のサイズが異なります。"},
        {.mTag = "save cut in its header", .mScript = kLoadGame,
         .mDamage = [](const fs::path& game,
                       BuiltGame&) { WriteBytes(game / "save" / "sample.sd", SaveCutInItsHeader()); },
         .mStatus = 1, .mBox = "※不正セーブファイルの可能性※"},
        {.mTag = "sound buffer that cannot be written", .mScript = kWaitingGame, .mProject = kSoundProject,
         .mStatus = 1, .mBox = "エラー番号：3030", .mInject = [] { PlatAudioFailNextCall("Lock"); }},
    };
}

TEST_F(DamagedFiles, EachDamageEndsWithItsStatusAndMessageAndKeepsThePlayersFiles)
{
    for (const DamageCase& c : DamageCases()) RunCase(c);
}

}  // namespace
