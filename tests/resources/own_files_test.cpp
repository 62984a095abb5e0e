// Every file a game writes beside its name (saves, layer images, services 12
// and 15, copies) goes through a new file of the runtime's own: a link or a
// user's file at the old fixed name "<name>.tmp" or at a name like its own
// is never written through nor removed, and nothing is left behind. A folder
// that refuses new files has an existing file written in place, said once.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "codecs/codecs_calls.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/sjis.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/library.h"
#include "resources/path_rule.h"
#include "resources/zlib_link.h"
#include "save/save_calls.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/own_files.h"
#include "support/snappy_binding.h"
#include "vm/data_game.h"

namespace {

namespace fs = std::filesystem;

std::string OwnEngine(const fs::path& p) { return PlatToEnginePath(p.string().c_str()); }

std::string OwnRead(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void OwnPut(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Variables 1000 (a) and 1001 (b) come back from a save in these scripts.
const char kOwnDecls[] = "int a = 7\nint b = 0\nstring src = \"data.txt\"\nstring target = \"out/x.bin\"\n"
                         "string note = \"out/note.txt\"\nstring hello = \"hello\"\n";
// After a save: the records read back into a and b.
const char kLoadBack[] = "    a = 0\n    b = 0\n    load file = \"probe\", dno = 1, var = a\n";
const char kLoadBoth[] = "    a = 0\n    b = 0\n    load file = \"probe\", dno = 1, var = a\n"
                         "    load file = \"probe\", dno = 2, var = b\n";

class OwnFiles : public DataGame {
protected:
    void SetUp() override
    {
        DataGame::SetUp();
        PlatClearCallLog();
        ClipSjisCopy(g_szGameDir, sizeof(g_szGameDir), (OwnEngine(mRoot / "game") + "\\").c_str());
        ClipSjisCopy(g_szDataDir, sizeof(g_szDataDir), g_szGameDir);
        BuildSaveFolderPath(0);
        ClearUserChosenPaths();
        FreeDataBlocks(-1);
        LoadZlibCompanion();
        BindSnappyCompanion();
        LoadWebpDll();
        g_hPngDll = PlatLoadLibrary("KVPNG.DLL");
        mSavedRoot = g_pLayerRoot;
        g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        std::strcpy(mSavedPath, g_szLayerPath);
        g_szLayerPath[0] = '\0';
        LayerRecord* layer = CreateLayerRecord(CreateObjectNode(g_pLayerRoot, "bg", 0, 1));
        layer->mWidth = layer->mBufferWidth = 8;
        layer->mHeight = layer->mBufferHeight = 8;
        layer->mOwnedPixels = layer->mPixels = static_cast<uint32_t*>(std::calloc(8 * 8 + 8 + 1, 4));
        for (int i = 0; i < 64; ++i) layer->mPixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 4);
        PlatSetPredictableOwnNames(true);
    }
    void TearDown() override
    {
        PlatSetPredictableOwnNames(false);
        PlatSetFileCreateFailure(0);
        PlatFreeLibrary(g_hPngDll);
        g_hPngDll = nullptr;
        FreeLayerChildren(g_pLayerRoot);
        FreeObjectNode(g_pLayerRoot);
        g_pLayerRoot = mSavedRoot;
        std::strcpy(g_szLayerPath, mSavedPath);
        FreeDataBlocks(-1);
        ClearUserChosenPaths();
        g_szGameDir[0] = g_szDataDir[0] = '\0';
        BuildSaveFolderPath(0);
        DataGame::TearDown();
    }
    fs::path Game() const { return mRoot / "game"; }

    ObjectNode* mSavedRoot = nullptr;
    char mSavedPath[kObjectPathBytes] = {};
};

// One writer of the game: the script that writes, the file it writes
// (below the game folder), what that file must begin with or hold after.
struct OwnWriter {
    const char* mWhat;
    const char* mDest;
    std::string mScript;
    std::string mStarts;   // the new file begins with it
    std::string mWhole;    // or holds exactly this (when not empty)
    int64_t mA, mB;        // the saves: what a and b read back (-1: not a save)
};

std::vector<OwnWriter> OwnWriters()
{
    const std::string save1 = "    save_data dno = 1, var = a\n    save_data file = \"probe\"\n";
    const std::string save2 = "    save_data dno = 2, var = a\n    save_data file = \"probe\"\n";
    const std::string save12 = "    save_data dno = 1, var = a\n    save_data dno = 2, var = a\n    save_data file = \"probe\"\n";
    return {
        {"save, new file", "save/probe.sd", save1 + kLoadBack, "KVSD", "", 7, 0},
        {"save, appended", "save/probe.sd", save2 + "    a = 8\n" + save1 + kLoadBoth, "KVSD", "", 8, 7},
        {"save, rewritten", "save/probe.sd", save12 + "    a = 8\n" + save1 + kLoadBoth, "KVSD", "", 8, 7},
        {"BMP", "out/pic.bmp", "    file_op file = \"out/pic\", layer = \"bg\", bmp = 1\n", "BM", "", -1, -1},
        {"PNG", "out/pic.png", "    file_op file = \"out/pic\", layer = \"bg\", png = 1\n", "\x89PNG", "", -1, -1},
        {"JPEG", "out/pic.jpg", "    file_op file = \"out/pic\", layer = \"bg\", jpeg = 1\n", "\xFF\xD8", "", -1, -1},
        {"WebP", "out/pic.webp", "    file_op file = \"out/pic\", layer = \"bg\", webp = 1\n", "RIFF", "", -1, -1},
        {"service 12", "out/x.bin", "    system_service service = 12, str1 = src, str2 = target\n", "", "payload", -1, -1},
        {"service 15", "out/note.txt", "    system_service service = 15, str1 = note, str2 = hello\n", "", "hello\r\n",
         -1, -1},
        {"copy", "out/copy.txt", "    file_op file = \"data.txt\", dest = \"out/copy.txt\", copy = 1\n", "", "payload",
         -1, -1},
    };
}

TEST_F(OwnFiles, NothingThatStandsBesideAWrittenFileIsWrittenThroughOrRemoved)
{
    struct Obstacle {
        const char* mWhat;
        bool mOldNameIsLink;  // "<name>.tmp" a link leading outside, else a user's file
    };
    const fs::path outside = mRoot / "outside";
    for (const OwnWriter& w : OwnWriters()) {
        for (const Obstacle& o : {Obstacle{"a link at <name>.tmp", true}, Obstacle{"a user's <name>.tmp", false}}) {
            SCOPED_TRACE(std::string(w.mWhat) + ", " + o.mWhat);
            TearDown();
            SetUp();
            fs::remove_all(outside);
            OwnPut(outside / "a", "outside a");
            OwnPut(outside / "b", "outside b");
            OwnPut(mRoot / "game" / "data.txt", "payload");
            const fs::path dest = Game() / w.mDest;
            const fs::path folder = dest.parent_path();
            const std::string name = dest.filename().string();
            fs::create_directories(folder);
            // A file the game wrote before (the saves write their own).
            if (w.mA < 0) OwnPut(dest, "old");
            if (o.mOldNameIsLink) fs::create_symlink(outside / "a", folder / (name + ".tmp"));
            else OwnPut(folder / (name + ".tmp"), "the user's");
            // A link at the first name like the runtime's own, and a file a
            // killed run left at the second.
            fs::create_symlink(outside / "b", folder / ("." + name + ".000000000000"));
            OwnPut(folder / ("." + name + ".000000000001"), "left by a killed run");
            std::vector<std::string> expected = FolderNames(folder);
            if (w.mA >= 0) expected.push_back(name);
            std::sort(expected.begin(), expected.end());

            ASSERT_TRUE(RunGame(kOwnDecls, w.mScript));
            EXPECT_EQ(Report(), "");
            EXPECT_EQ(OwnRead(outside / "a"), "outside a");
            EXPECT_EQ(OwnRead(outside / "b"), "outside b");
            EXPECT_EQ(FolderNames(outside), (std::vector<std::string>{"a", "b"}));
            if (o.mOldNameIsLink) EXPECT_TRUE(fs::is_symlink(folder / (name + ".tmp")));
            else EXPECT_EQ(OwnRead(folder / (name + ".tmp")), "the user's");
            EXPECT_TRUE(fs::is_symlink(folder / ("." + name + ".000000000000")));
            EXPECT_EQ(OwnRead(folder / ("." + name + ".000000000001")), "left by a killed run");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest)));
            const std::string bytes = OwnRead(dest);
            if (!w.mWhole.empty()) EXPECT_EQ(bytes, w.mWhole);
            else EXPECT_EQ(bytes.substr(0, w.mStarts.size()), w.mStarts);
            if (w.mA >= 0) {
                EXPECT_EQ(Int(1000), w.mA);
                EXPECT_EQ(Int(1001), w.mB);
            }
            EXPECT_EQ(FolderNames(folder), expected);
        }
    }
}

TEST_F(OwnFiles, AFolderThatRefusesNewFilesHasItsFilesWrittenInPlaceAndSaysSoOnce)
{
    // An installed game whose folder may not be written while its files may:
    // the refusal is injected (the tests run as root).
    OwnPut(Game() / "data.txt", "payload");
    fs::create_directories(Game() / "out");
    ASSERT_TRUE(RunGame(kOwnDecls, "    save_data dno = 1, var = a\n    save_data dno = 2, var = a\n"
                                   "    save_data file = \"probe\"\n"
                                   "    file_op file = \"out/pic\", layer = \"bg\", bmp = 1\n"));
    ASSERT_EQ(Report(), "");
    OwnPut(Game() / "out" / "note.txt", std::string(3000, 'o'));
    struct stat before[3] {};
    const fs::path files[3] = {Game() / "save" / "probe.sd", Game() / "out" / "pic.bmp", Game() / "out" / "note.txt"};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(stat(files[i].c_str(), &before[i]), 0);
    const std::vector<std::string> saveNames = FolderNames(Game() / "save");
    const std::vector<std::string> outNames = FolderNames(Game() / "out");
    FreeOwnTaskTree();
    ResetProjectTables();
    ResetReportState();
    g_bQuitRequested = 0;
    ASSERT_TRUE(Start(kOwnDecls, "    a = 8\n    save_data dno = 1, var = a\n    save_data file = \"probe\"\n" +
                                     std::string(kLoadBoth) +
                                     "    file_op file = \"out/pic\", layer = \"bg\", bmp = 1\n"
                                     "    system_service service = 15, str1 = note, str2 = hello\n"
                                     "    file_op file = \"out/pic\", layer = \"bg\", png = 1\n"));
    PlatSetFileCreateFailure(EACCES);
    testing::internal::CaptureStderr();
    EXPECT_GT(Run(), 0);
    // The runtime's own lines (the headless message boxes print there too).
    std::string said;
    {
        std::istringstream all(testing::internal::GetCapturedStderr());
        for (std::string l; std::getline(all, l);)
            if (l.rfind("kavren: ", 0) == 0) said += l + "\n";
    }
    EXPECT_EQ(Report(), "");
    // The save was rewritten whole, in place.
    EXPECT_EQ(Int(1000), 8);
    EXPECT_EQ(Int(1001), 7);
    for (int i = 0; i < 3; ++i) {
        struct stat after {};
        ASSERT_EQ(stat(files[i].c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before[i].st_ino) << files[i];
    }
    EXPECT_EQ(OwnRead(Game() / "out" / "pic.bmp").substr(0, 2), "BM");
    EXPECT_EQ(OwnRead(Game() / "out" / "note.txt"), "hello\r\n");
    // A picture that was not there cannot be made.
    EXPECT_FALSE(fs::exists(Game() / "out" / "pic.png"));
    EXPECT_EQ(FolderNames(Game() / "save"), saveNames);
    EXPECT_EQ(FolderNames(Game() / "out"), outNames);
    // One line for each folder, however many files.
    const std::string line = "): files in it are written in place, and a crash while one is written may leave it "
                             "damaged\n";
    const std::string why = std::string(" refuses new files (") + std::strerror(EACCES);
    EXPECT_EQ(said, "kavren: the folder " + (Game() / "save").string() + why + line + "kavren: the folder " +
                        (Game() / "out").string() + why + line);
}

}  // namespace
