// Commands 20 and 21 run by scripts: every path passes the path rule first
// (inside the game, data and save folders or a path the user chose, links
// followed, at most 260 bytes), the file cache keeps preloads, and the
// queries answer into variables.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "images/image_files.h"
#include "include/engine_state.h"
#include "include/layer_record.h"
#include "include/project_config.h"
#include "include/sjis.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "pack/pack_writer.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/library.h"
#include "resources/file_cache.h"
#include "resources/file_locate.h"
#include "resources/path_rule.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "vm/data_game.h"

namespace {

namespace fs = std::filesystem;

std::string Engine(const fs::path& p) { return PlatToEnginePath(p.string().c_str()); }

// A script text: backslashes and quotes escaped.
std::string Quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

class FileCommands : public DataGame {
protected:
    void SetUp() override
    {
        DataGame::SetUp();
        PlatClearCallLog();
        ClipSjisCopy(g_szGameDir, sizeof(g_szGameDir), (Engine(mRoot / "game") + "\\").c_str());
        ClipSjisCopy(g_szDataDir, sizeof(g_szDataDir), g_szGameDir);
        ClipSjisCopy(g_szAppDataDir, sizeof(g_szAppDataDir), Engine(mRoot / "appdata").c_str());
        ClipSjisCopy(g_szDocumentsDir, sizeof(g_szDocumentsDir), Engine(mRoot / "docs").c_str());
        BuildSaveFolderPath(0);
        ClearUserChosenPaths();
        ClearFileCache();
    }
    void TearDown() override
    {
        ClearFileCache();
        ClearUserChosenPaths();
        g_szGameDir[0] = g_szDataDir[0] = '\0';
        BuildSaveFolderPath(0);
        DataGame::TearDown();
    }
    static void Put(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(FileCommands, PathRuleAcrossTheOperations)
{
    const std::string rootName = mRoot.filename().string();
    std::string deep;
    while (deep.size() < 255) deep += "d\\";
    deep += "t.txt";  // 261 bytes, naming a file inside the game folder
    ASSERT_EQ(deep.size(), 261u);
    std::string deepReal = deep;
    for (char& c : deepReal)
        if (c == '\\') c = '/';
    struct Case {
        const char* mName;
        std::string mPath;  // as the script gives it
        fs::path mReal;     // the file it names
        bool mAllowed;      // and so the queries find it
    } cases[] = {
        {"plain", "Target.TXT", mRoot / "game" / "target.txt", true},
        {"up and out", "..\\..\\" + rootName + "\\outside\\target.txt", mRoot / "outside" / "target.txt", false},
        {"absolute outside", Engine(mRoot / "outside" / "abs.txt"), mRoot / "outside" / "abs.txt", false},
        {"inside the save folder's root", Engine(mRoot / "appdata" / "dara_SaveData" / "s.txt"),
         mRoot / "appdata" / "dara_SaveData" / "s.txt", true},
        {"beside the save folder's root", Engine(mRoot / "appdata" / "s.txt"), mRoot / "appdata" / "s.txt", false},
        {"picked by the user", Engine(mRoot / "picked" / "p.txt"), mRoot / "picked" / "p.txt", true},
        {"a link pointing out", "link\\l.txt", mRoot / "outside" / "l.txt", false},
        {"261 bytes", deep, mRoot / "game" / deepReal, false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        TearDown();
        SetUp();
        g_nSaveFolderMode = 1;
        BuildSaveFolderPath(1);
        NoteUserChosenPath(Engine(mRoot / "picked").c_str());
        fs::create_directories(mRoot / "outside");
        std::error_code ec;
        fs::create_directories(mRoot / "game", ec);
        if (!fs::exists(mRoot / "game" / "link")) fs::create_directory_symlink(mRoot / "outside", mRoot / "game" / "link");
        Put(c.mReal, "hello");
        const std::string p = Quoted(c.mPath);
        const std::string sub = Quoted(c.mPath + ".d\\sub");
        ASSERT_TRUE(RunGame("int exists = -1\nint size = -1",
                            "    file_query file = " + p + ", q_exists = 1, out = exists\n"
                            "    file_query file = " + p + ", q_size = 1, out = size\n"
                            "    file_op file = " + p + ", dest = \"copied.txt\", copy = 1\n"
                            "    file_op file = " + p + ", open = 1\n"
                            "    file_op file = " + p + ", delete = 1\n"
                            "    file_op folder = " + sub + ", mkdir = 1\n"));
        EXPECT_EQ(Int(1000), c.mAllowed ? 1 : 0);
        EXPECT_EQ(Int(1001), c.mAllowed ? 5 : 0);
        EXPECT_EQ(fs::exists(mRoot / "game" / "copied.txt"), c.mAllowed);
        // The open call gets the resolved path, never a bare name.
        EXPECT_EQ(PlatCallLogHas("Spawn(xdg-open " + c.mReal.string() + ")"), c.mAllowed);
        EXPECT_EQ(PlatCallLogHas("Spawn("), c.mAllowed);
        EXPECT_EQ(fs::exists(c.mReal), !c.mAllowed);
        fs::path made = c.mReal;
        made += ".d";
        EXPECT_EQ(fs::is_directory(made / "sub"), c.mAllowed);
        fs::remove_all(mRoot / "game" / "copied.txt", ec);
    }
}

TEST_F(FileCommands, OpenSplitsTheParametersAndWaitsForTheProgram)
{
    Put(mRoot / "game" / "tool.sh", "#!/bin/sh\n");
    chmod((mRoot / "game" / "tool.sh").c_str(), 0755);
    ASSERT_TRUE(RunGame("", "    file_op file = \"tool.sh\", open = 1, args = \"-v \\\"a b\\\" c\"\n"
                            "    file_op file = \"tool.sh\", run_wait = 1, args = \"x\"\n"
                            "    file_op file = \"\", open = 1\n"));
    const std::string tool = (mRoot / "game" / "tool.sh").string();
    EXPECT_TRUE(PlatCallLogHas("Spawn(" + tool + " -v \"a b\" c)")) << ::testing::PrintToString(PlatGetCallLog());
    EXPECT_TRUE(PlatCallLogHas("Spawn(" + tool + " x)"));
    EXPECT_EQ(PlatGetCallLog().size(), 2u);  // an empty name opens nothing
}

TEST_F(FileCommands, OnlyWebAndMailAddressesGoToTheOpenerAsWritten)
{
    const std::string game = (mRoot / "game").string();
    struct Case {
        const char* mName;    // as the script gives it to "open"
        std::string mOpened;  // what the opener gets; empty: nothing opens
    } cases[] = {
        // Case, "/" and blanks kept, one argument, the parameters left out.
        {"https://example.com/Page?q=A", "https://example.com/Page?q=A"},
        {"HTTP://Example.COM/A", "HTTP://Example.COM/A"},
        {"mailto:Someone@Example.com?subject=Hi there", "\"mailto:Someone@Example.com?subject=Hi there\""},
        {"MailTo:x@example.com", "MailTo:x@example.com"},
        // Every other scheme is a path under the folder rule: the desktop
        // opener would reach local files and registered programs with it.
        {"smb://host/share/x.txt", game + "/smb:/host/share/x.txt"},
        {"sftp://localhost/etc/passwd", game + "/sftp:/localhost/etc/passwd"},
        {"trash:///", game + "/trash:"},
        {"Steam://run/1", game + "/steam:/run/1"},
        {"ssh://host", game + "/ssh:/host"},
        {"file:///etc/passwd", game + "/file:/etc/passwd"},
        {"httpx://a", game + "/httpx:/a"},
        {"http:", game + "/http:"},
        {"9p:Thing", game + "/9p:thing"},
        // A drive letter is a path outside the game's places.
        {"c:/tmp/x.txt", ""},
    };
    std::string script;
    std::vector<std::string> want;
    for (const Case& c : cases) {
        script += "    file_op file = " + Quoted(c.mName) + ", open = 1, args = \"-x\"\n";
        if (!c.mOpened.empty()) want.push_back("Spawn(xdg-open " + c.mOpened + ")");
    }
    script += "    file_op file = \"https://example.com/wait\", run_wait = 1\n";
    want.push_back("Spawn(xdg-open https://example.com/wait)");
    ASSERT_TRUE(RunGame("", script));
    EXPECT_EQ(PlatGetCallLog(), want);
}

TEST_F(FileCommands, AnAnswerOutsideItsVariableIsDroppedSilently)
{
    // A reference handed on through the indirect system variables names an
    // element the evaluator does not test: one of a text variable, one of a
    // number variable, each beyond the end or before the start.
    const char* outs[] = {"sys_ref_string[&t + 5]", "sys_ref_string[&t - 1]", "sys_ref_int[&n + 5]"};
    for (const char* out : outs) {
        for (const char* query : {"q_exists = 1", "q_size = 1"}) {
            SCOPED_TRACE(std::string(out) + " " + query);
            TearDown();
            SetUp();
            Put(mRoot / "game" / "x.txt", "x");
            ASSERT_TRUE(Start("int went_on = 0\nstring t = \"kept\"\nint n = 7",
                              std::string("    file_query file = \"x.txt\", ") + query + ", out = " + out +
                                  "\n    went_on = 1\n    wait frames = 1\n"));
            Run(1);
            // The command went on within its frame, said nothing and wrote nothing.
            EXPECT_EQ(Int(1000), 1);
            EXPECT_EQ(Report(), "");
            EXPECT_EQ(g_bQuitRequested.load(), 0);
            EXPECT_EQ(Str(1001), "kept");
            EXPECT_EQ(Int(1002), 7);
        }
    }
}

TEST_F(FileCommands, QueriesOfKindsAndAnswers)
{
    Put(mRoot / "game" / "bg" / "room.png", "png!");
    Put(mRoot / "game" / "se" / "a.ogg", "ogg");
    PackWriterEntry entry;
    entry.mName = "packed.txt";
    entry.mData = {'1', '2', '3'};
    ASSERT_TRUE(WritePackFile((mRoot / "game" / "extra.kpf").string(), {entry}));
    ASSERT_TRUE(Start("int a[8]\nreal r = -1.0\nstring s = \"\"\nstring prog = \"x\"",
                      "    file_query folder = \"bg\", q_exists = 1, out = a[0]\n"
                      "    file_query folder = \"bg\\\\room.png\", q_exists = 1, out = a[1]\n"
                      "    file_query image = \"bg/room\", q_exists = 1, out = a[2]\n"
                      "    file_query sound = \"se\\\\a\", q_exists = 1, out = a[3]\n"
                      "    file_query file = \"packed.txt\", q_exists = 1, out = a[4]\n"
                      "    file_query file = \"packed.txt\", q_size = 1, out = a[5]\n"
                      "    file_query file = \"bg\", q_size = 1, out = a[6]\n"
                      "    file_query file = \"bg\\\\room.png\", q_size = 1, out = r\n"
                      "    file_query file = \"bg\\\\room.png\", q_program = 1, out = prog\n"));
    ASSERT_EQ(RegisterPacks(), 0);
    PlatSetAssociatedProgram("\\usr\\bin\\viewer");
    ASSERT_GT(Run(), 0);
    // Folder, a file asked as a folder, an image and a sound without their
    // extension, a file only in a pack; its size (packs are not asked), a folder's size.
    const int64_t want[7] = {1, 0, 1, 1, 1, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Int(1000, i), want[i]) << i;
    EXPECT_EQ(Real(1001), 4.0);
    EXPECT_EQ(Str(1003), "\\usr\\bin\\viewer");
    EXPECT_EQ(Report(), "");
    ClearPackRegistry();
}

TEST_F(FileCommands, QueriesOfAnAbsolutePathAgreeWithTheFileThere)
{
    // Files that a copy has just made, named by their absolute paths, as
    // a script builds them from the game folder's path.
    Put(mRoot / "game" / "src" / "notes.txt", std::string(177, 'n'));
    Put(mRoot / "game" / "src" / "pic.png", "png!");
    Put(mRoot / "game" / "src" / "bgm.ogg", "ogg");
    const std::string made = Engine(mRoot / "game" / "made") + "\\";
    fs::create_directories(mRoot / "game" / "made");
    const std::string decls = "int a[8] = -1\nstring t = " + Quoted(made + "notes.txt") + "\nstring p = " + Quoted(made + "pic.png") +
            "\nstring o = " + Quoted(made + "bgm.ogg") + "\nstring pic = " + Quoted(made + "pic") +
            "\nstring bgm = " + Quoted(made + "bgm") + "\nstring none = " + Quoted(made + "none.txt") +
            "\nstring notes = " + Quoted(made + "notes") + "\nstring dir = " + Quoted(made);
    ASSERT_TRUE(RunGame(decls,
                        "    file_op file = \"src/notes.txt\", dest = t, copy = 1\n"
                        "    file_op file = \"src/pic.png\", dest = p, copy = 1\n"
                        "    file_op file = \"src/bgm.ogg\", dest = o, copy = 1\n"
                        "    file_query file = t, q_exists = 1, out = a[0]\n"
                        "    file_query file = t, q_size = 1, out = a[1]\n"
                        "    file_query image = pic, q_exists = 1, out = a[2]\n"
                        "    file_query sound = bgm, q_exists = 1, out = a[3]\n"
                        "    file_query file = none, q_exists = 1, out = a[4]\n"
                        "    file_query image = notes, q_exists = 1, out = a[5]\n"
                        "    file_query folder = dir, q_exists = 1, out = a[6]\n"));
    EXPECT_EQ(Report(), "");
    const int64_t want[7] = {1, 177, 1, 1, 0, 0, 1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Int(1000, i), want[i]) << i;
}

TEST_F(FileCommands, ExistenceIntoATextVariableIsReported)
{
    Put(mRoot / "game" / "x.txt", "x");
    ASSERT_TRUE(RunGame("string s = \"\"", "    file_query file = \"x.txt\", q_exists = 1, out = s\n"));
    EXPECT_TRUE(Reported(101140));
}

TEST_F(FileCommands, PreloadCategoriesOneToFourOnly)
{
    Put(mRoot / "game" / "a.png", "png");
    ASSERT_TRUE(RunGame("", "    file_op file = \"a\", preload_image = 0\n"
                            "    file_op file = \"a\", preload_image = 5\n"
                            "    file_op file = \"a\", preload_sound = -1\n"
                            "    file_op file = \"a\", preload_image = 4\n"));
    EXPECT_EQ(g_anFileCacheCount[0] + g_anFileCacheCount[1] + g_anFileCacheCount[2], 0);
    ASSERT_EQ(g_anFileCacheCount[3], 1);
    EXPECT_STREQ(g_aFileCache[3][0].mName, "a.png");
}

class FileCache : public FileCommands {
protected:
    void SetUp() override
    {
        FileCommands::SetUp();
        fs::create_directories(mRoot / "game");
        PlatSetCurrentDirectory(Engine(mRoot / "game").c_str());
    }
    static int32_t Preload(int32_t category, const char* name, uint8_t kind)
    {
        char buf[300];
        ClipSjisCopy(buf, sizeof(buf), name);
        const int32_t count = g_anFileCacheCount[category];
        return CacheFile(category, count, buf, kind, count >= kCacheSlots ? 1 : 0);
    }
};

TEST_F(FileCache, FullCategoryEvictsTheOldest)
{
    for (int i = 0; i < 513; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "img%03d.png", i);
        Put(mRoot / "game" / name, name);
        ASSERT_EQ(Preload(0, name, 0), 0);
    }
    EXPECT_EQ(g_anFileCacheCount[0], 512);
    EXPECT_STREQ(g_aFileCache[0][0].mName, "img001.png");
    EXPECT_STREQ(g_aFileCache[0][511].mName, "img512.png");
    FileLookup lookup;
    EXPECT_EQ(FindCachedFile(&lookup, "img000.png"), 0);
}

TEST_F(FileCache, SameFileTwiceIsOneEntryMovedToTheNewestPlace)
{
    Put(mRoot / "game" / "a.png", "first");
    Put(mRoot / "game" / "b.png", "b");
    ASSERT_EQ(Preload(0, "a", 0), 0);
    ASSERT_EQ(Preload(0, "b", 0), 0);
    const uint8_t* data = g_aFileCache[0][0].mpData;
    Put(mRoot / "game" / "a.png", "changed");
    ASSERT_EQ(Preload(0, "A.PNG", 0), 0);
    ASSERT_EQ(g_anFileCacheCount[0], 2);
    EXPECT_STREQ(g_aFileCache[0][0].mName, "b.png");
    EXPECT_STREQ(g_aFileCache[0][1].mName, "a.png");
    EXPECT_EQ(g_aFileCache[0][1].mpData, data);  // not read again
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), g_aFileCache[0][1].mSize), "first");
    // Another category takes its own copy.
    ASSERT_EQ(Preload(1, "a", 0), 0);
    EXPECT_NE(g_aFileCache[1][0].mpData, data);
    EXPECT_EQ(g_aFileCache[1][0].mSize, 5u);
}

TEST_F(FileCache, SoundIsCachedUnderTheExtensionFoundAndLookedUpThere)
{
    g_abSoundExtOrder[0] = 1;  // ".ogg" first
    g_abSoundExtOrder[1] = 2;
    Put(mRoot / "game" / "bgm01.ogg", "vorbis");
    Put(mRoot / "game" / "bgm01.wav", "wave");
    ASSERT_EQ(Preload(1, "bgm01", 1), 0);
    EXPECT_STREQ(g_aFileCache[1][0].mName, "bgm01.ogg");
    EXPECT_EQ(g_aFileCache[1][0].mType, FileTypeOgg);
    fs::remove(mRoot / "game" / "bgm01.ogg");
    FileLookup lookup;
    char found[kLookupNameBytes];
    char name[] = "bgm01";
    ASSERT_EQ(LocateResourceFile(&lookup, found, name, LookupSound), 0);
    EXPECT_EQ(lookup.mSource, SourceCache);
    // A missing file caches nothing.
    EXPECT_EQ(Preload(1, "nothing", 1), 0);
    EXPECT_EQ(g_anFileCacheCount[1], 1);
}

}  // namespace

namespace {

// Saves of a layer's image: the format switches, the extension, the quality
// range, the path rule.
class ImageSaves : public FileCommands {
protected:
    void SetUp() override
    {
        FileCommands::SetUp();
        mSavedRoot = g_pLayerRoot;
        g_pLayerRoot = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
        g_pLayerRoot->mIsGroup = 1;
        std::strcpy(mSavedPath, g_szLayerPath);
        g_szLayerPath[0] = '\0';
        ObjectNode* bg = CreateObjectNode(g_pLayerRoot, "bg", 0, 1);
        LayerRecord* layer = CreateLayerRecord(bg);
        layer->mWidth = layer->mBufferWidth = 8;
        layer->mHeight = layer->mBufferHeight = 8;
        layer->mOwnedPixels = layer->mPixels = static_cast<uint32_t*>(std::calloc(8 * 8 + 8 + 1, 4));
        for (int i = 0; i < 64; ++i) layer->mPixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 4);
        fs::create_directories(mRoot / "game" / "save");
        // The PNG writer's entry lives in the PNG companion, as start-up loads it.
        g_hPngDll = PlatLoadLibrary("KVPNG.DLL");
    }
    void TearDown() override
    {
        PlatFreeLibrary(g_hPngDll);
        g_hPngDll = nullptr;
        FreeLayerChildren(g_pLayerRoot);
        FreeObjectNode(g_pLayerRoot);
        g_pLayerRoot = mSavedRoot;
        std::strcpy(g_szLayerPath, mSavedPath);
        FileCommands::TearDown();
    }
    bool Save(const std::string& args)
    {
        if (!Start("", "    file_op " + args + "\n")) return false;
        AddMessageTableEntry(101250, "#101250 %s [%s]");
        return Run() > 0;
    }
    // The quantisation values of a JPEG file's tables.
    static std::vector<int> QuantValues(const std::string& jpeg)
    {
        std::vector<int> values;
        for (size_t at = jpeg.find("\xFF\xDB"); at != std::string::npos; at = jpeg.find("\xFF\xDB", at + 2)) {
            const size_t length = (static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]);
            for (size_t i = at + 5; i < at + 2 + length && i < jpeg.size(); ++i) {
                if ((i - at - 4) % 65 == 0) continue;  // a table's precision and number
                values.push_back(static_cast<uint8_t>(jpeg[i]));
            }
        }
        return values;
    }
    ObjectNode* mSavedRoot = nullptr;
    char mSavedPath[kObjectPathBytes] = {};
};

TEST_F(ImageSaves, JpegQualityIsClampedAndItsExtensionAdded)
{
    ASSERT_TRUE(Save("file = \"save/Shot\", layer = \"bg\", jpeg = 1, quality = 150"));
    const std::string jpeg = Read(mRoot / "game" / "save" / "shot.jpg");
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    const std::vector<int> q = QuantValues(jpeg);
    ASSERT_FALSE(q.empty());
    for (int v : q) EXPECT_EQ(v, 1);  // quality 100
}

TEST_F(ImageSaves, HighestFormatSwitchWins)
{
    struct Case {
        std::string mArgs;
        const char* mFile;
        const char* mMagic;
    } cases[] = {
        {"png = 1, jpeg = 1", "a.jpg", "\xFF\xD8"},
        {"bmp = 1", "a.bmp", "BM"},
        {"bmp = 2", "a.png", "\x89PNG"},  // a switch of another value chooses nothing
        {"", "a.png", "\x89PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mArgs);
        TearDown();
        SetUp();
        ASSERT_TRUE(Save("file = \"A\", layer = \"bg\"" + (c.mArgs.empty() ? "" : ", " + c.mArgs)));
        const std::string bytes = Read(mRoot / "game" / c.mFile);
        EXPECT_EQ(bytes.substr(0, std::strlen(c.mMagic)), c.mMagic);
        EXPECT_EQ(std::distance(fs::directory_iterator(mRoot / "game"), fs::directory_iterator()), 3)
            << "one file beside kvbin and save";
    }
    // An extension already there (in any case) is not added again.
    TearDown();
    SetUp();
    ASSERT_TRUE(Save("file = \"b.BMP\", layer = \"bg\", bmp = 1"));
    EXPECT_TRUE(fs::exists(mRoot / "game" / "b.bmp"));
}

TEST_F(ImageSaves, PathOutsideFailsAsAFileThatCannotBeCreated)
{
    const std::string outside = Engine(mRoot / "outside" / "x");
    fs::create_directories(mRoot / "outside");
    ASSERT_TRUE(Save("file = " + Quoted(outside) + ", layer = \"bg\", bmp = 1"));
    EXPECT_FALSE(fs::exists(mRoot / "outside" / "x.bmp"));
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=null, text=\"File Create Error.\""));
    TearDown();
    SetUp();
    fs::create_directories(mRoot / "outside");
    ASSERT_TRUE(Save("file = " + Quoted(outside) + ", layer = \"bg\""));
    EXPECT_FALSE(fs::exists(mRoot / "outside" / "x.png"));
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=null, text=\"[SavePNG] File Create Error.\r\n\r\n"));
}

TEST_F(ImageSaves, MissingLayerIsReported)
{
    ASSERT_TRUE(Save("file = \"x\", layer = \"bg\", layer_number = 2"));
    EXPECT_NE(Report().find("#101250 file_op [bg.2]"), std::string::npos) << Report();
    EXPECT_FALSE(fs::exists(mRoot / "game" / "x.png"));
}

}  // namespace

namespace {

// A preloaded image is decoded from the cache: the file on disk is gone.
TEST_F(ImageSaves, LayerImageComesFromThePreloadedCopy)
{
    const std::vector<uint8_t> bmp = WriteBmp(3, 2, std::vector<uint32_t>(6, 0xFF102030u));
    {
        std::ofstream out(mRoot / "game" / "pic.bmp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    }
    static const uint8_t kImageOrder[7] = {2, 1, 3, 4, 5, 6, 0};  // ".bmp" first
    std::memcpy(g_abImageExtOrder, kImageOrder, sizeof(kImageOrder));
    ASSERT_TRUE(Start("", "    file_op file = \"pic\", preload_image = 1\n"
                          "    wait frames = 1\n"
                          "    layer name = \"shown\", image = \"pic\", order = 2\n"));
    Run(1);  // the preload's frame
    fs::remove(mRoot / "game" / "pic.bmp");
    ASSERT_GT(Run(), 0);
    EXPECT_EQ(Report(), "");
    ObjectNode* shown = FindObject(g_pLayerRoot, "shown", FindLeaf);
    ASSERT_NE(shown, nullptr);
    const LayerRecord* layer = static_cast<const LayerRecord*>(shown->mPayload);
    EXPECT_EQ(layer->mWidth, 3);
    EXPECT_EQ(layer->mHeight, 2);
    EXPECT_EQ(layer->mPixels[0] & 0xFFFFFFu, 0x102030u);
}

}  // namespace
